// Pashel: the text-file test. It works on the file Name of the current directory and its
// companions Name.new, Name.num and Name.bin, with the run time's text files, number and
// literal text and byte files. The plain run checks them all; -f, -l and -c leave a file
// written but not closed, and check afterwards that such a file kept what it held.
#include "programs/pashel/pashel_main.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/file_errors.hpp"
#include "library/runtime/last_chance.hpp"
#include "library/runtime/stream_io.hpp"
#include "library/runtime/text_io.hpp"

namespace Vorn::Core::Pashel {

namespace {

namespace Stdio = Crtl::Stdio;
namespace Text = Text_IO;
namespace Bytes = Stream_IO;
using File_Errors::Name_Error;
using File_Errors::Use_Error;

// Number_Part picks these by position: it writes 1, GREEN, to the file and 2, BLUE, to a string.
// They are in upper case because the literal read back is compared with them exactly.
constexpr std::array<std::string_view, 3> Colours = {"RED", "GREEN", "BLUE"};

// Byte I of the data is I mod 256, for I from 1 to 300; Data[I - 1] holds it.
std::array<std::uint8_t, 300> Make_Data() {
    // Going past 256 makes the values wrap: byte 255 is 255, byte 256 is 0 and byte 300 is 44.
    std::array<std::uint8_t, 300> data{};
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>((i + 1) % 256);
    return data;
}
// Data_Part returns views into this array, not copies, so it has to outlive them all.
const std::array<std::uint8_t, 300> Data = Make_Data();

// Data (first .. last), indexes from 1 as the file's are.
std::span<const std::uint8_t> Data_Part(std::size_t first, std::size_t last) {
    // Both ends are included: (101, 110) becomes offset 100 and length 10. The caller must keep
    // first at 1 or more and last at 300 or less, since subspan does not report a range outside
    // the array.
    return std::span<const std::uint8_t>(Data).subspan(first - 1, last - first + 1);
}

// The flush sends each line out at once, so a message is written before the exception that often
// follows it.
void Put_Line(std::string_view text) {
    const std::string line = std::string(text) + "\n";
    Stdio::fwrite(line.data(), 1, line.size(), Stdio::Standard_Output_Stream);
    Stdio::fflush(Stdio::Standard_Output_Stream);
}

// A number as the system writes it in messages: a blank before one that is not negative.
std::string Image(std::int64_t value) {
    // The blank is part of the result, so callers join it straight to a word: "size" and 204 give
    // "size 204".
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

// The message goes to standard output first, then the exception ends the check, so no caller goes
// on after a mismatch.
[[noreturn]] void Fail(const std::string& message) {
    Put_Line("text file test failed: " + message);
    throw Last_Chance::Failed(message);
}

// The end is tested before the read, so that a file that is too short is reported with the line
// that was expected.
void Expect_Line(Text::File_Type& file, const std::string& expected) {
    if (Text::End_Of_File(file))
        Fail("expected '" + expected + "' but reached the end");
    const std::string line = Text::Get_Line(file, 80);
    if (line != expected)
        Fail("expected '" + expected + "' but read '" + line + "'");
}

// The file must hold exactly these four lines: a missing one fails in Expect_Line, an extra one at
// the test for the end.
void Check_Text(const std::string& name) {
    Text::File_Type file;
    Text::Open(file, Text::File_Mode::IN_FILE, name);
    for (const char* line : {"line 1", "line 2", "line 3", "line 4"})
        Expect_Line(file, line);
    if (!Text::End_Of_File(file))
        Fail("expected the end of the file");
    Text::Close(file);
}

// Only Name_Error counts as a refusal; another exception passes on to the caller. If the open
// succeeds, the file is closed and then Fail is called outside the try block.
void Expect_Refused(const std::string& name) {
    Text::File_Type file;
    try {
        Text::Open(file, Text::File_Mode::IN_FILE, name);
    } catch (const Name_Error&) {
        return;
    }
    Text::Close(file);
    Fail("opened " + name);
}

void Expect_Size(Bytes::File_Type& file, std::int64_t size, const std::string& label) {
    const std::int64_t actual = Bytes::Size(file);
    if (actual != size)
        Fail(label + " size" + Image(actual) + ", not" + Image(size));
}

// -c: Name holds the plain run's four lines, and Name.new nothing.
void Check_Mode(const std::string& name) {
    // The exact comparison is what shows that an unclosed write was not kept: "half written" or
    // "left open" in place of the four lines would fail here.
    Check_Text(name);
    Text::File_Type file;
    // Name.new has to exist and be empty. A missing file raises Name_Error on opening, as
    // Text_Part checks with Name.missing, and nothing here catches it.
    Text::Open(file, Text::File_Mode::IN_FILE, name + ".new");
    if (!Text::End_Of_File(file))
        Fail("expected the end of the file");
    Text::Close(file);
    Put_Line("text file check passed");
}

// -f: both files written, neither closed, then the failure.
[[noreturn]] void Fail_Part_Way_Mode(const std::string& name) {
    // Being static, the two files are not destroyed while the exception unwinds this function, so
    // they are still open when it leaves.
    static Text::File_Type file, new_file;
    Text::Open(file, Text::File_Mode::OUT_FILE, name);
    Text::Put_Line(file, "half written");
    // One file is opened and the other created, so the later check covers both kinds of unclosed
    // output.
    Text::Create(new_file, Text::File_Mode::OUT_FILE, name + ".new");
    Text::Put_Line(new_file, "half written");
    Put_Line("text file test failing part way");
    // Thrown directly and not through Fail, because this failure is the wanted one and must not
    // print the "text file test failed" line.
    throw Last_Chance::Failed("failing part way, as asked");
}

// -l: written and left open; the program's end releases it uncommitted.
void Leave_Open_Mode(const std::string& name) {
    // A local file would be destroyed on return; a static one stays open until the program ends.
    static Text::File_Type file;
    Text::Open(file, Text::File_Mode::OUT_FILE, name);
    Text::Put_Line(file, "left open");
    Put_Line("text file test leaving the file open");
}

void Text_Part(const std::string& name) {
    Text::File_Type file;
    Text::Create(file, Text::File_Mode::OUT_FILE, name);
    for (const char* line : {"line 1", "line 2", "line 3"})
        Text::Put_Line(file, line);
    Text::Close(file);
    // Appending has to keep the three lines already closed and go on after them; Check_Text then
    // expects all four.
    Text::Open(file, Text::File_Mode::APPEND_FILE, name);
    Text::Put_Line(file, "line 4");
    Text::Close(file);
    Check_Text(name);

    Text::Open(file, Text::File_Mode::IN_FILE, name);
    Expect_Line(file, "line 1");
    // Reset goes back to the beginning of the open file, so the same first line is read twice.
    Text::Reset(file);
    Expect_Line(file, "line 1");
    Text::Close(file);

    // The first five names are refused for their form, with a leading slash, a step to the parent,
    // a double slash or a colon; the last is well formed but names no file.
    for (const std::string& refused : {"/" + name, "../" + name, "//nosuch/" + name, name + "//x",
                                       "x:" + name, name + ".missing"})
        Expect_Refused(refused);

    Text::Open(file, Text::File_Mode::IN_FILE, name);
    try {
        // The Use_Error is the passing outcome, and its return ends the part. Fail is reached only
        // if Delete went through.
        Text::Delete(file);
    } catch (const Use_Error&) {
        return;
    }
    Fail("Delete was not refused");
}

void Number_Part(const std::string& name) {
    Text::File_Type file;
    Text::Create(file, Text::File_Mode::OUT_FILE, name);
    Text::Put_Integer(file, -42, Text::Integer_Width, 10);
    Text::New_Line(file);
    // This value is larger than 32 bits can hold, and the width of 20 puts blanks before its 11
    // digits, which the read must skip.
    Text::Put_Integer(file, 12345678901, 20, 10);
    Text::New_Line(file);
    // In base 16 the number is written with its base, as 16#FF#, and Get_Integer has to read that
    // form back as 255.
    Text::Put_Integer(file, 255, 0, 16);
    Text::New_Line(file);
    Text::Put_Enumeration(file, Colours[1], 0, Text::Type_Set::UPPER_CASE);
    // The blank separates the two literals; without it they would run together as one word.
    Text::Put(file, " ");
    Text::Put_Enumeration(file, "TRUE", 0, Text::Type_Set::LOWER_CASE);
    Text::New_Line(file);
    Text::Close(file);

    Text::Open(file, Text::File_Mode::IN_FILE, name);
    if (const std::int64_t value = Text::Get_Integer(file); value != -42)
        Fail("Integer_IO read" + Image(value) + ", not -42");
    if (const std::int64_t value = Text::Get_Integer(file); value != 12345678901)
        Fail("Integer_IO read" + Image(value) + ", not 12345678901");
    if (const std::int64_t value = Text::Get_Integer(file); value != 255)
        Fail("Integer_IO read" + Image(value) + ", not 16#FF#");
    const std::string colour = Text::Get_Enumeration(file);
    // Two different failures are kept apart: a word that is no colour raises Data_Error, while a
    // valid but wrong colour goes to Fail.
    if (colour != Colours[0] && colour != Colours[1] && colour != Colours[2])
        throw Text::Data_Error("'" + colour + "' is not a colour");
    if (colour != Colours[1])
        Fail("Enumeration_IO read " + colour + ", not GREEN");
    const std::string boolean = Text::Get_Enumeration(file);
    // The value was written in lower case, so this comparison also relies on Get_Enumeration
    // returning literals in upper case.
    if (boolean != "TRUE" && boolean != "FALSE")
        throw Text::Data_Error("'" + boolean + "' is not a Boolean");
    if (boolean != "TRUE")
        Fail("Enumeration_IO read FALSE, not true");
    Text::Close(file);

    // Writing to a string fills its whole length: the number is set to the right, as three blanks
    // and 7, and the literal further down to the left, as blue and four blanks.
    std::array<char, 4> seven{};
    Text::Put_Integer(seven, 7, 10);
    if (std::string_view(seven.data(), seven.size()) != "   7")
        Fail("Integer_IO put '" + std::string(seven.data(), seven.size()) + "', not 7");
    std::array<char, 8> blue{};
    Text::Put_Enumeration(blue, Colours[2], Text::Type_Set::LOWER_CASE);
    if (std::string_view(blue.data(), blue.size()) != "blue    ")
        Fail("Enumeration_IO put '" + std::string(blue.data(), blue.size()) + "', not blue");
}

void Byte_Part(const std::string& name) {
    Bytes::File_Type file;
    Bytes::Create(file, Bytes::File_Mode::OUT_FILE, name);
    Bytes::Write(file, Data_Part(1, 200));
    // The integer takes four bytes, so the file is 200 + 4 = 204 bytes long and appending must
    // start at index 205.
    Bytes::Write_Integer_32(file, 1425);
    Expect_Size(file, 204, "written");
    Bytes::Close(file);

    Bytes::Open(file, Bytes::File_Mode::APPEND_FILE, name);
    if (Bytes::Index(file) != 205)
        Fail("appending at" + Image(Bytes::Index(file)) + ", not 205");
    Bytes::Write(file, Data_Part(201, 300));
    Bytes::Close(file);

    Bytes::Open(file, Bytes::File_Mode::IN_FILE, name);
    Expect_Size(file, 304, "read");
    std::array<std::uint8_t, 300> buffer{};
    // The reads follow the file's layout: bytes 1 to 200 are data, 201 to 204 the integer, and 205
    // to 304 the remaining hundred data bytes. Reading in another order or split would take the
    // integer for data.
    std::size_t last = Bytes::Read(file, std::span<std::uint8_t>(buffer).first(200));
    const std::int32_t integer = Bytes::Read_Integer_32(file);
    last = 200 + Bytes::Read(file, std::span<std::uint8_t>(buffer).subspan(200));
    if (last != 300 || buffer != Data || integer != 1425)
        Fail("Stream_IO read back something else");
    if (!Bytes::End_Of_File(file))
        Fail("Stream_IO is not at the end");

    // A from of 0 reads on from the current position; any other value is the index to read at. The
    // count may not exceed the 16 bytes of part, and an empty expected means that nothing may be
    // read.
    const auto read_equals = [&](std::int64_t from, std::size_t count,
                                 std::span<const std::uint8_t> expected) {
        std::array<std::uint8_t, 16> part{};
        const std::span<std::uint8_t> item = std::span<std::uint8_t>(part).first(count);
        const std::size_t got = from == 0 ? Bytes::Read(file, item) : Bytes::Read(file, item, from);
        return got == expected.size() && std::equal(expected.begin(), expected.end(), part.begin());
    };
    Bytes::Set_Index(file, 101);
    if (!read_equals(0, 10, Data_Part(101, 110)))
        Fail("Stream_IO read the wrong part after Set_Index");
    if (!read_equals(3, 1, Data_Part(3, 3)))
        Fail("Stream_IO read the wrong part with From");
    // File bytes 300 and 301 are Data (296 .. 297): the integer's four bytes came before them.
    if (!read_equals(300, 2, Data_Part(296, 297)))
        Fail("Stream_IO read the wrong part going forward");
    // An index beyond the 304 bytes is accepted; the read there returns no bytes and the file
    // counts as at its end.
    Bytes::Set_Index(file, 400);
    if (!read_equals(0, 1, {}) || !Bytes::End_Of_File(file))
        Fail("Stream_IO read past its end");
    Bytes::Close(file);

    // Opening an existing file for output is allowed, but the first write to it must raise
    // Use_Error.
    Bytes::Open(file, Bytes::File_Mode::OUT_FILE, name);
    bool refused = false;
    try {
        Bytes::Write(file, Data_Part(1, 10));
    } catch (const Use_Error&) {
        refused = true;
    }
    if (!refused)
        Fail("Stream_IO wrote over a file opened to be written");
    Bytes::Close(file);

    // Creating the same name again starts from nothing: the 304 bytes are replaced by the ten
    // written here.
    Bytes::Create(file, Bytes::File_Mode::OUT_FILE, name);
    Bytes::Write(file, Data_Part(1, 10));
    refused = false;
    try {
        // After ten bytes the position is 11, so index 1 lies behind it and the write must be
        // refused.
        Bytes::Write(file, Data_Part(1, 1), 1);
    } catch (const Use_Error&) {
        refused = true;
    }
    if (!refused)
        Fail("Stream_IO wrote over what it had written");
    Bytes::Close(file);

    Bytes::Open(file, Bytes::File_Mode::IN_FILE, name);
    // A size of 10 shows both that the old content is gone and that the refused write added
    // nothing.
    Expect_Size(file, 10, "rewritten");
    refused = false;
    try {
        Bytes::Delete(file);
    } catch (const Use_Error&) {
        refused = true;
    }
    if (!refused)
        Fail("Stream_IO Delete was not refused");

    Bytes::File_Type temporary;
    try {
        // Here too the exception is the passing result and returns from the part; a file that does
        // get created is closed before the failure is reported.
        Bytes::Create(temporary, Bytes::File_Mode::OUT_FILE, "");
    } catch (const Use_Error&) {
        return;
    }
    Bytes::Close(temporary);
    Fail("Stream_IO made a temporary file");
}

} // namespace

// One mode runs at a time, and the order of the tests decides if several flags are set: Check
// comes before Fail_Part_Way, and that before Leave_Open. With none set, all three parts run.
void Run(Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client&,
         std::string_view Name, bool Fail_Part_Way, bool Leave_Open, bool Check) {
    const std::string name(Name);
    if (Check)
        return Check_Mode(name);
    if (Fail_Part_Way)
        Fail_Part_Way_Mode(name);
    if (Leave_Open)
        return Leave_Open_Mode(name);
    // This part leaves Name with its four lines, which a later run with Check expects. The other
    // two parts use names of their own and so do not disturb it.
    Text_Part(name);
    Number_Part(name + ".num");
    Byte_Part(name + ".bin");
    Put_Line("text file test passed");
}

} // namespace Vorn::Core::Pashel
