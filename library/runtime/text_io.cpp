// Vorn.Text_IO: text files over the stream layer, and the text of numbers and literals.
#include "library/runtime/text_io.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include "library/runtime/crtl.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/file_errors.hpp"
#include "library/runtime/file_open.hpp"

namespace Vorn::Text_IO {

namespace {

namespace Stdio = Crtl::Stdio;
using File_Errors::Mode_Error;
using File_Errors::Use_Error;
using File_Open::Quoted;

// Names the end as the stream layer reports it. It is no byte value, so the readers below keep
// characters as int and compare with it before converting.
constexpr int End = Stdio::End_Of_File;

std::string_view Stdio_Mode(File_Mode mode) {
    switch (mode) {
    case File_Mode::IN_FILE:
        return "r";
    case File_Mode::OUT_FILE:
        return "w";
    case File_Mode::APPEND_FILE:
        return "a";
    }
    // Reached only by a value outside the enumeration.
    return "r";
}

// Opening over an open file would lose its stream, which nothing could then close.
void Check_Closed(const File_Type& file) {
    if (file.Is_Open())
        throw Use_Error(Quoted(file.Name()) + " is open already");
}

// All output goes through here. The stream is looked up even for an empty text, so a closed file
// or one open for input is reported whatever the text.
void Write(File_Type& file, std::string_view text) {
    const File_Streams::Stream stream = Stream_Of(file, true);
    // A short count means failure, and the reason is then in errno.
    if (!text.empty() && Stdio::fwrite(text.data(), 1, text.size(), stream) != text.size())
        File_Open::Raise(file.Name(), Crtl::Errno(), "can't be written");
}

bool Is_Blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The next character that is not a blank or a line end, left unread; End at the end.
int Skip_Blanks(File_Streams::Stream stream) {
    // The first character past the blanks has to be read to be recognised and is then given back.
    // One byte is all a stream takes back, and it is enough because each ungetc follows its own
    // fgetc.
    int c = Stdio::fgetc(stream);
    while (c != End && Is_Blank(c))
        c = Stdio::fgetc(stream);
    if (c != End)
        Stdio::ungetc(c, stream);
    return c;
}

// The next character if the predicate takes it, consumed; End otherwise (it stays unread).
template <typename Predicate> int Take_If(File_Streams::Stream stream, Predicate wanted) {
    const int c = Stdio::fgetc(stream);
    if (c == End)
        return End;
    // The end was handled above, so the predicate sees only real bytes, which is also what isalpha
    // and its like require.
    if (!wanted(c)) {
        Stdio::ungetc(c, stream);
        return End;
    }
    return c;
}

// Anything that is no hexadecimal digit gives 99, which is above every base up to 16 and so fails
// the test against the base.
int Digit_Value(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// value * base + digit, unless it passes the 64-bit range.
bool Add_Digit(std::uint64_t& value, int base, int digit) {
    // Both steps are checked, since either can overflow. On false the value has been overwritten
    // with a wrapped result and must not be used.
    return !__builtin_mul_overflow(value, static_cast<std::uint64_t>(base), &value) &&
           !__builtin_add_overflow(value, static_cast<std::uint64_t>(digit), &value);
}

// Digits of the base (underscores between them allowed); false when there is none or one is
// out of range.
bool Read_Digits(File_Streams::Stream stream, int base, std::uint64_t& value, std::string& text) {
    // An underscore alone does not count as a digit, so "_" gives false.
    bool any = false;
    for (;;) {
        const int c = Take_If(stream, [base](int c) { return Digit_Value(c) < base || c == '_'; });
        if (c == End)
            return any;
        // The text collects what was taken, underscores included, so that messages quote the
        // number as it stands in the file. It goes on from what the caller already put there.
        text += static_cast<char>(c);
        if (c == '_')
            continue;
        if (!Add_Digit(value, base, Digit_Value(c)))
            throw Data_Error("the number " + text + " is too large");
        any = true;
    }
}

std::string Digits(std::uint64_t magnitude, int base) {
    std::string digits;
    // The loop runs at least once, so 0 gives "0". Digits come out lowest first: 26 in base 16
    // gives "A1", which is reversed to "1A". The base must already be known to lie from 2 to 16,
    // as the table has 16 digits.
    do {
        digits += "0123456789ABCDEF"[magnitude % static_cast<std::uint64_t>(base)];
        magnitude /= static_cast<std::uint64_t>(base);
    } while (magnitude != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string Cased(std::string_view literal, Type_Set set) {
    std::string text(literal);
    // The cast to unsigned char is needed because tolower and toupper are undefined for negative
    // values.
    for (char& c : text)
        c = static_cast<char>(set == Type_Set::LOWER_CASE
                                  ? std::tolower(static_cast<unsigned char>(c))
                                  : std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Files --------------------------------------------------------------------------------------

void Create(File_Type& file, File_Mode mode, std::string_view name) {
    Check_Closed(file);
    if (mode == File_Mode::IN_FILE)
        throw Use_Error(Quoted(name) + ": a new file is made for output");
    // A new file is opened with "w" even for appending. The mode is still kept as given, so a
    // later Reset of an appending file reopens it with "a".
    file.stream_ = File_Open::Open(name, "w");
    file.mode_ = mode;
    file.name_ = name;
}

void Open(File_Type& file, File_Mode mode, std::string_view name) {
    Check_Closed(file);
    // Opening for output replaces an existing file; it makes none.
    if (mode == File_Mode::OUT_FILE && !Stdio::file_exists(name))
        File_Open::Raise(name, Crtl::Errno_Codes::No_Such_File, "can't be opened");
    // The fields are set only once the open has returned. If it throws, the file object stays
    // closed with its old name and mode.
    file.stream_ = File_Open::Open(name, Stdio_Mode(mode));
    file.mode_ = mode;
    file.name_ = name;
}

void Close(File_Type& file) {
    if (!file.Is_Open())
        throw Use_Error("the file is not open");
    const File_Streams::Stream stream = file.stream_;
    // Cleared before the close, so the file counts as closed even when the close throws. The name
    // is kept because the error message needs it.
    file.stream_ = 0;
    File_Open::Close(stream, file.name_, true);
}

void Delete(File_Type& file) {
    if (!file.Is_Open())
        throw Use_Error("the file is not open");
    const File_Streams::Stream stream = file.stream_;
    file.stream_ = 0;
    Stdio::fclose(stream);
    throw Use_Error(Quoted(file.name_) + " can't be deleted through an open file");
}

void Reset(File_Type& file) {
    // The direction asked for follows from the file's own mode, so the only error this can raise
    // is that the file is not open.
    const File_Streams::Stream stream = Stream_Of(file, file.mode_ != File_Mode::IN_FILE);
    if (file.mode_ == File_Mode::IN_FILE) {
        // rewind returns no result, so the error mark is the only way to learn that it failed.
        Stdio::rewind(stream);
        if (Stdio::ferror(stream))
            File_Open::Raise(file.name_, Crtl::Errno_Codes::Input_Output, "can't be read again");
        return;
    }
    if (Stdio::freopen(file.name_, Stdio_Mode(file.mode_), stream) == 0)
        File_Open::Raise(file.name_, Crtl::Errno(), "can't be written again");
}

// Every transfer gets its stream here, which is where the direction is checked. Appending counts
// as output: only IN_FILE may be read, and the other two modes only written.
File_Streams::Stream Stream_Of(const File_Type& file, bool output) {
    if (!file.Is_Open())
        throw Use_Error("the file is not open");
    if (output != (file.mode_ != File_Mode::IN_FILE))
        throw Mode_Error(Quoted(file.name_) +
                         (output ? " is open for input" : " is open for output"));
    return file.stream_;
}

void Put(File_Type& file, std::string_view text) {
    Write(file, text);
}

void New_Line(File_Type& file) {
    Write(file, "\n");
}

void Put_Line(File_Type& file, std::string_view text) {
    Write(file, text);
    Write(file, "\n");
}

std::string Get_Line(File_Type& file, std::size_t max_length) {
    const File_Streams::Stream stream = Stream_Of(file, false);
    int c = Stdio::fgetc(stream);
    // The end is an error only when nothing was read. A last line without a line end is returned
    // like any other.
    if (c == End)
        throw End_Error(Quoted(file.Name()) + " is at its end");
    std::string line;
    while (c != End && c != '\n') {
        line += static_cast<char>(c);
        // The rest of a longer line stays unread. With a limit of 3, "abc" and a line end gives
        // "abc", and the next call meets the line end and returns an empty text.
        if (line.size() == max_length)
            break;
        c = Stdio::fgetc(stream);
    }
    return line;
}

bool End_Of_File(File_Type& file) {
    const File_Streams::Stream stream = Stream_Of(file, false);
    // The only way to know is to read a character and give it back, so this may itself fetch
    // input.
    const int c = Stdio::fgetc(stream);
    if (c == End)
        return true;
    Stdio::ungetc(c, stream);
    return false;
}

// Numbers ------------------------------------------------------------------------------------

std::string Integer_Text(std::int64_t value, int width, int base) {
    // Checked before Digits is called, which relies on it.
    if (base < 2 || base > 16)
        throw Use_Error("a number's base is from 2 to 16, not " + std::to_string(base));
    // Negated as an unsigned number, because the lowest 64-bit value has no positive counterpart
    // in the signed type.
    const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                              : static_cast<std::uint64_t>(value);
    // For -26 in base 16 with width 8: "1A", then "16#1A#", then "-16#1A#", then one blank in
    // front. The sign stands before the base, where Get_Integer expects it. A text wider than the
    // width is not cut.
    std::string text = Digits(magnitude, base);
    if (base != 10)
        text = std::to_string(base) + "#" + text + "#";
    if (value < 0)
        text = "-" + text;
    if (width > 0 && text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

void Put_Integer(File_Type& file, std::int64_t value, int width, int base) {
    Write(file, Integer_Text(value, width, base));
}

// Reads what Integer_Text writes. For "-16#1A#" it takes the sign, then 16 as a decimal number,
// and at the # makes that the base and reads 1A as 26, giving -26. When it fails, the characters
// already taken stay consumed.
std::int64_t Get_Integer(File_Type& file) {
    const File_Streams::Stream stream = Stream_Of(file, false);
    if (Skip_Blanks(stream) == End)
        throw End_Error(Quoted(file.Name()) + " is at its end");
    std::string text;
    bool negative = false;
    if (const int sign = Take_If(stream, [](int c) { return c == '-' || c == '+'; }); sign != End) {
        negative = sign == '-';
        text += static_cast<char>(sign);
    }
    std::uint64_t value = 0;
    if (!Read_Digits(stream, 10, value, text))
        throw Data_Error("no number at '" + text + "' in " + Quoted(file.Name()));
    if (Take_If(stream, [](int c) { return c == '#'; }) != End) {
        text += '#';
        // Tested while the value is still 64 bits wide, so a huge base cannot be cut to a valid
        // one by the cast below.
        if (value < 2 || value > 16)
            throw Data_Error("the base of " + text + " is not from 2 to 16");
        const int base = static_cast<int>(value);
        value = 0;
        if (!Read_Digits(stream, base, value, text) ||
            Take_If(stream, [](int c) { return c == '#'; }) == End)
            throw Data_Error("the based number " + text + " is not closed with #");
        text += '#';
    }
    // Negative numbers reach one further than positive ones: 9223372036854775808 is accepted only
    // after a minus sign.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (value > limit)
        throw Data_Error("the number " + text + " is too large");
    // Negated before the conversion, so that the lowest value comes out without a signed overflow.
    return negative ? static_cast<std::int64_t>(std::uint64_t{0} - value)
                    : static_cast<std::int64_t>(value);
}

void Put_Integer(std::span<char> to, std::int64_t value, int base) {
    const std::string text = Integer_Text(value, 0, base);
    // Checked before the fill, so a text that does not fit leaves the target unchanged.
    if (text.size() > to.size())
        throw Layout_Error(text + " does not fit in " + std::to_string(to.size()) + " characters");
    std::fill(to.begin(), to.end(), ' ');
    // Numbers are set to the right: -42 in six characters gives three blanks and then "-42".
    std::copy(text.begin(), text.end(), to.end() - static_cast<std::ptrdiff_t>(text.size()));
}

// Enumeration literals -----------------------------------------------------------------------

std::string Enumeration_Text(std::string_view literal, int width, Type_Set set) {
    std::string text = Cased(literal, set);
    // Literals are padded after the text, unlike numbers, which are padded before it. A literal
    // longer than the width is kept whole.
    if (width > 0 && text.size() < static_cast<std::size_t>(width))
        text.append(static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

void Put_Enumeration(File_Type& file, std::string_view literal, int width, Type_Set set) {
    Write(file, Enumeration_Text(literal, width, set));
}

std::string Get_Enumeration(File_Type& file) {
    const File_Streams::Stream stream = Stream_Of(file, false);
    if (Skip_Blanks(stream) == End)
        throw End_Error(Quoted(file.Name()) + " is at its end");
    const auto letter = [](int c) { return std::isalpha(c) != 0; };
    const auto rest = [](int c) { return std::isalnum(c) != 0 || c == '_'; };
    std::string identifier;
    // The first character must be a letter, while digits and underscores may follow. From "red_2,"
    // this takes RED_2 and leaves the comma unread.
    int c = Take_If(stream, letter);
    if (c == End)
        throw Data_Error("no enumeration literal in " + Quoted(file.Name()));
    while (c != End) {
        // The result is in upper case however the literal was written, so the caller can compare
        // it with names in one form.
        identifier += static_cast<char>(std::toupper(c));
        c = Take_If(stream, rest);
    }
    return identifier;
}

void Put_Enumeration(std::span<char> to, std::string_view literal, Type_Set set) {
    const std::string text = Cased(literal, set);
    if (text.size() > to.size())
        throw Layout_Error(text + " does not fit in " + std::to_string(to.size()) + " characters");
    std::fill(to.begin(), to.end(), ' ');
    // Copied to the front, so the blanks from the fill remain behind the literal.
    std::copy(text.begin(), text.end(), to.begin());
}

} // namespace Vorn::Text_IO
