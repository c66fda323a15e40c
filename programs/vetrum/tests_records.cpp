// The records test, in a sub-bank of its own that ends the kinds and directory servers it
// starts; it stops at the first failed check.
#include "programs/vetrum/tests_records.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "library/interfaces/files/kinded_writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/records/sequence_client.hpp"
#include "library/interfaces/records/sequence_version_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"
#include "library/lists/lists_typed.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Records {

namespace {

namespace FI = Interfaces::Files;
namespace Core = Interfaces::Core::Files;
namespace Records_I = Interfaces::Records;
using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Invocation::Cap;

using Kinded_Writable_Directory =
    FI::Kinded_Writable_Directory::Client::Kinded_Writable_Directory_Client;
using Writable_File = FI::Writable_File::Client::Writable_File_Client;
using Sequence = Records_I::Sequence::Client::Sequence_Client;
using Sequence_Version = Records_I::Sequence_Version::Client::Sequence_Version_Client;
using Value_Kind = Records_I::Sequence::Value_Kind;
using Reader = Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client;
using Writer = Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;

constexpr std::uint64_t Records_Kind = Registry::Records_Kind;

// Info_Lists takes its decoder by address, as a function of a byte view alone.
Core::File_Info Decode_Info(Lists::Byte_View bytes) {
    return Core::From_Bytes(bytes);
}

// The typed record list of directory-listing records.
using Info_Lists = Lists::Typed<Core::File_Info, Core::Record_Type_Id, &Core::Field_Table,
                                &Core::Encoded_Size, &Core::Encode, &Decode_Info>;

// The three records differ in name, kind and size, so a row in the wrong place is noticed. First
// and Second go in through the list writer, Third through a version.
const Core::File_Info First{"first", Core::File_Kind::DIRECTORY, 0, 0, 0};
const Core::File_Info Second{"second", Core::File_Kind::ORDINARY_FILE, 1234, 0, 0};
const Core::File_Info Third{"third", Core::File_Kind::SPECIAL_FILE, 7, 0, 0};

// The reasons carry their own leading ": ", because this writes them unchanged right after the
// test's name.
bool Fail(std::string_view reason) {
    Output::Put(reason);
    return false;
}

Lists::Bytes Row_Of(const Core::File_Info& info) {
    return Core::To_Bytes(info);
}

// Equal names, kinds, sizes and both times.
bool Same_Info(const Core::File_Info& left, const Core::File_Info& right) {
    return left == right;
}

// Only an Invocation_Error counts as the refusal; any other exception passes through to the
// caller. A call that returns normally gives false.
template <typename Call> bool Raises(Call&& call) {
    try {
        call();
        return false;
    } catch (const Invocation_Error&) {
        return true;
    }
}

// The list writer over a writer of the file, which takes the list when it is released.
void Write_List(Writable_File& file) {
    Closing<Writer> writer(file.Rewrite().Get_Interface());
    Lists::Format::Writer_Sink<Writer> sink(writer);
    Info_Lists::Writer list(sink, 256);
    list.Append(First);
    list.Append(Second);
    // The list has to be finished while the writer is still open, because the release below hands
    // the file what was written.
    list.Finish();
    writer.Release();
}

// Fields count from 1 in the order name, kind, size, created, modified. The second is checked by
// its value kind alone, not by its name.
bool Record_Type_Is_Right(Sequence& sequence) {
    return sequence.Type_Id() == Core::Record_Type_Id && sequence.Row_Count() == 2 &&
           sequence.Field_Count() == 5 && sequence.Field_Name(1) == "name" &&
           sequence.Field_Name(3) == "size" && sequence.Field_Name(4) == "created" &&
           sequence.Field_Name(5) == "modified" &&
           sequence.Field_Kind(2) == Value_Kind::Enumeration_Value &&
           sequence.Field_Kind(3) == Value_Kind::Unsigned_Value;
}

// The file's bytes read as a list: "" when they are Third and Second, else the reason.
std::string_view Bytes_Are_The_Rows(Writable_File& file) {
    // This goes around the Sequence client and decodes the stored bytes itself, so it checks what
    // the commits left in the file and not just what the sequence reports. Has_Record is asked
    // before each Element, and a last time to show that the deleted third row is gone.
    Closing<Reader> reader(file.Open_Reader().Get_Interface());
    Lists::Format::Reader_Source<Reader> source(reader);
    Info_Lists::Cursor cursor(source, 256);
    cursor.Start_Cursor();
    if (!cursor.Has_Record() || !Same_Info(cursor.Element(), Third))
        return ": the bytes aren't the rows";
    cursor.Next();
    if (!cursor.Has_Record() || !Same_Info(cursor.Element(), Second))
        return ": the bytes aren't the rows";
    cursor.Next();
    if (cursor.Has_Record())
        return ": the bytes have too many rows";
    reader.Release();
    return "";
}

// The steps build on each other: the committed row count goes 0, 2, 3, 2, so moving or dropping
// one changes what the later checks must expect. Refusals that are expected are wrapped in Raises;
// an Invocation_Error from any other call leaves this function.
bool Records_Body(Cap bank) {
    const Files::Held_Cap kinds(Registry::Start_Kinds_Server(bank));
    if (kinds.Get() == 0)
        return Fail(": no kinds server");
    Closing<Kinded_Writable_Directory> directory(
        Registry::Start_Directory_Server(bank, kinds.Get()));
    if (directory.Get_Interface() == 0)
        return Fail(": no directory");

    // Entry 1 is this file because it is the first one made in the new directory; a file created
    // earlier would upset the check.
    Closing<Writable_File> file(
        directory.Create_File_Of_Kind("infos", Records_Kind).Get_Interface());
    if (file.Get_Interface() == 0 || directory.Entry_Kind(1) != Records_Kind)
        return Fail(": no record file");

    // The sequence is opened on the empty file and kept for the whole test, so the checks below
    // also show that it follows the file's changes. Without a list in the file its type id and row
    // count are 0.
    Closing<Sequence> sequence(Files::View_Of(file.Get_Interface(), &Writable_File::File_Cap));
    if (sequence.Type_Id() != 0 || sequence.Row_Count() != 0)
        return Fail(": an empty record file has rows");

    Write_List(file);

    if (!Record_Type_Is_Right(sequence))
        return Fail(": the file's record is wrong");

    // The arguments are the row and then the field, both from 1: (2, 3) is the size of Second,
    // 1234. An enumeration is read as its name in lower case.
    if (sequence.Get_String(1, 1) != "first" || sequence.Get_Enumeration(2, 2) != "ordinary_file" ||
        sequence.Get_Unsigned(2, 3) != 1234)
        return Fail(": a row's values are wrong");

    if (!Raises([&] { sequence.Get_Boolean(1, 1); }))
        return Fail(": a string was read as a Boolean");
    // With two rows in the file, row 3 is the first one past the end.
    if (!Raises([&] { sequence.Get_String(3, 1); }))
        return Fail(": a row that isn't there was read");

    {
        std::array<std::uint8_t, 256> row{};
        // The count is capped at the buffer's 256 bytes, so the view passed to the decoder can't
        // reach past the array.
        const std::uint64_t count = std::min<std::uint64_t>(sequence.Read_Row(2, row), row.size());
        const Core::File_Info read =
            Core::From_Bytes(Lists::Byte_View(row.data(), static_cast<std::size_t>(count)));
        if (!Same_Info(read, Second))
            return Fail(": a row doesn't decode");
    }

    // Changes gather in the version and stay out of the file until Commit: after the append the
    // version has 3 rows while the sequence still has 2.
    Closing<Sequence_Version> version(file.New_Version().Get_Interface());
    version.Append_Row(Row_Of(Third));
    if (version.Row_Count() != 3 || sequence.Row_Count() != 2)
        return Fail(": an appended row isn't in the version");

    version.Commit();
    if (sequence.Row_Count() != 3 || sequence.Get_String(3, 1) != "third")
        return Fail(": a committed row isn't in the file");

    // The same version goes on after its commit. The rows first, second, third become third,
    // second, third by the set, and third, second by the delete.
    version.Set_Row(1, Row_Of(Third));
    version.Delete_Row(3);
    version.Commit();
    if (sequence.Row_Count() != 2 || sequence.Get_String(1, 1) != "third" ||
        sequence.Get_String(2, 1) != "second")
        return Fail(": a set or deleted row is wrong");

    {
        // The row is kept in a named variable because the view of its first 6 bytes points into it
        // during the call.
        const Lists::Bytes row = Row_Of(First);
        if (!Raises([&] { version.Append_Row(Lists::Byte_View(row.data(), 6)); }))
            return Fail(": a row that isn't one record was added");
        version.Release();
    }

    {
        const std::string_view reason = Bytes_Are_The_Rows(file);
        if (!reason.empty())
            return Fail(reason);
    }

    {
        // A whole, valid row is refused here: a file with no list in it has no record type yet
        // that the row could match.
        Closing<Writable_File> empty(
            directory.Create_File_Of_Kind("empty", Records_Kind).Get_Interface());
        Closing<Sequence_Version> empty_version(empty.New_Version().Get_Interface());
        if (!Raises([&] { empty_version.Append_Row(Row_Of(First)); }))
            return Fail(": a row was added to an empty file");
        empty_version.Release();
    }

    // The records kind doesn't keep other bytes out of the file. Opening the view must still work,
    // since that happens outside Raises; the refusal is expected at Row_Count. The size of 3, for
    // "hi" and the line feed, then shows that the bytes are unchanged.
    Closing<Writable_File> text_file(
        directory.Create_File_Of_Kind("text", Records_Kind).Get_Interface());
    Files::Append_String(text_file, "hi\n");
    Closing<Sequence> text(Files::View_Of(text_file.Get_Interface(), &Writable_File::File_Cap));
    if (!Raises([&] { text.Row_Count(); }))
        return Fail(": text was read as records");
    if (text_file.Size() != 3)
        return Fail(": the bytes of text weren't kept");
    return true;
}

} // namespace

bool Records_Test() {
    Closing<Bank> sub_bank(Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Output::Put("Records test");
    const bool result = Records_Body(sub_bank.Get_Interface());
    // The bank goes last, after Records_Body has returned and its clients of the servers in this
    // bank have gone out of scope.
    sub_bank.Destroy();
    return result;
}

} // namespace Vorn::Tests::Records
