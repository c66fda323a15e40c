// The direct record file test, in a sub-bank of its own. Unlike most tests it goes on after a
// failed check: each writes its reason and marks the test failed.
#include "programs/vetrum/tests_direct.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "library/interfaces/files/kinded_writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/records/sequence_client.hpp"
#include "library/interfaces/records/writable_sequence_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/lists/core_files.hpp"
#include "library/records/records.hpp"
#include "library/records/records_direct.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Direct {

namespace {

namespace FI = Interfaces::Files;
namespace Core = Interfaces::Core::Files;
namespace Records_I = Interfaces::Records;
using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Invocation::Cap;
using Vorn::Records::Type_Error;

using Kinded_Writable_Directory =
    FI::Kinded_Writable_Directory::Client::Kinded_Writable_Directory_Client;
using Writable_File = FI::Writable_File::Client::Writable_File_Client;
using Sequence = Records_I::Sequence::Client::Sequence_Client;
using Writable_Sequence = Records_I::Writable_Sequence::Client::Writable_Sequence_Client;
using Writer = Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;

// The directory-listing record under a record-type id of the instance's choosing.
template <std::uint64_t Id> struct Info_Traits {
    using Record_Type = Core::File_Info;
    static constexpr std::uint64_t Record_Type_Id = Id;
    static constexpr std::string_view Name =
        Id == Core::Record_Type_Id ? "Tests.Direct.Info_Files" : "Tests.Direct.Wrong_Files";
    static std::size_t Size(const Core::File_Info& info) { return Core::Encoded_Size(info); }
    static std::size_t Encode(const Core::File_Info& info, std::span<std::uint8_t> bytes,
                              std::size_t position) {
        return Core::Encode(info, bytes, position);
    }
    static void Decode(Lists::Byte_View bytes, std::size_t position, Core::File_Info& info) {
        Core::Decode(bytes, position, info);
    }
    static Lists::Bytes Field_Table() { return Core::Field_Table(); }
};

using Info_Files = Vorn::Records::Direct<Info_Traits<Core::Record_Type_Id>>;
// The same record under another id: its files are refused by the other instance.
using Wrong_Files = Vorn::Records::Direct<Info_Traits<0x5CC8'A3B0'E92C'239B>>;

const Core::File_Info First{"first", Core::File_Kind::DIRECTORY, 0, 0, 0};
const Core::File_Info Second{"second", Core::File_Kind::ORDINARY_FILE, 1234, 0, 0};
const Core::File_Info Third{"third", Core::File_Kind::SPECIAL_FILE, 7, 0, 0};
// Its row is longer than the first read of a row.
const Core::File_Info Long{std::string(300, 'x'), Core::File_Kind::ORDINARY_FILE, 99, 0, 0};

constexpr std::uint64_t Records_Kind = Registry::Records_Kind;

bool failed = false;
std::string step;

void Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    failed = true;
}

// The times are not compared.
bool Same(const Core::File_Info& a, const Core::File_Info& b) {
    return a.Name == b.Name && a.Kind == b.Kind && a.Size == b.Size;
}

// The record-file steps, on the file F (through the sequence view S and the writable view W).
void Record_File_Steps(Sequence& s, Writable_Sequence& w, Info_Files::File_Type& file,
                       Info_Files::Version_Type& version) {
    step = "open the empty file";
    file.Open(s);
    if (file.Row_Count() != 0)
        Fail("an empty file has rows");

    step = "open the first version";
    version.Open_Version(w);
    version.Append_Row(First);
    version.Append_Row(Long);
    if (version.Row_Count() != 2)
        Fail("appended rows aren't in the version");
    if (file.Row_Count() != 0)
        Fail("rows are in the file before a commit");

    step = "commit the first rows";
    version.Commit();
    if (file.Row_Count() != 2)
        Fail("committed rows aren't in the file");

    step = "read the rows";
    if (!Same(file.Row(1), First))
        Fail("the first row reads wrong");
    if (!Same(file.Row(2), Long))
        Fail("a long row reads wrong");

    step = "replace and delete";
    version.Set_Row(1, Second);
    version.Delete_Row(2);
    if (!Same(version.Row(1), Second))
        Fail("a replaced row isn't in the version");
    if (file.Row_Count() != 2)
        Fail("a change is in the file before a commit");

    step = "roll back";
    version.Rollback();
    if (!Same(version.Row(1), First))
        Fail("a rollback kept a change");

    step = "commit the changes";
    version.Set_Row(1, Third);
    version.Delete_Row(2);
    version.Append_Row(Second);
    version.Commit();
    if (file.Row_Count() != 2)
        Fail("committed changes have the wrong number of rows");
    if (!Same(file.Row(1), Third))
        Fail("a replaced row reads wrong");
    if (!Same(file.Row(2), Second))
        Fail("an appended row reads wrong");

    step = "close the version";
    version.Close();

    step = "the second version";
    version.Open_Version(w);
    version.Append_Row(First);
    version.Commit();
    if (file.Row_Count() != 3)
        Fail("a second version's row isn't in the file");
    if (!Same(file.Row(3), First))
        Fail("a second version's row reads wrong");

    step = "open as another record";
    Wrong_Files::File_Type wrong_file;
    try {
        wrong_file.Open(s);
        Fail("a file of another record opened");
    } catch (const Type_Error&) {
        if (wrong_file.Is_Open())
            Fail("a refused file is open");
    }
    // Not closed: an open one would delete the view that the file of step 1 shares.
    // A file has one open version at a time: the second version is closed before another is
    // asked for.
    version.Close();
    Wrong_Files::Version_Type wrong_version;
    try {
        wrong_version.Open_Version(w);
        Fail("a version of another record opened");
    } catch (const Type_Error&) {
        if (wrong_version.Is_Open())
            Fail("a refused version is open");
    }
    wrong_version.Close();
    if (file.Row_Count() != 3)
        Fail("a refused version changed the file");
}

void Text_Step(Kinded_Writable_Directory& d) {
    try {
        Closing<Writable_Sequence> t(d.Create_File_Of_Kind("text", Records_Kind).Get_Interface());
        Files::Rewrite_String(t, "not a list of records");
        Sequence text_view(Files::View_Of(t.Get_Interface(), &Writable_Sequence::Sequence_Cap));
        Info_Files::File_Type text;
        try {
            text.Open(text_view);
            Fail("bytes that aren't a list opened");
        } catch (const Type_Error&) {
        }
        // An open file owns the view it shares and deletes it; a refused one left it here.
        if (text.Is_Open())
            text.Close();
        else
            text_view.Close();
    } catch (const Invocation_Error&) {
        Fail("a call to the text file failed");
    }
}

bool Direct_Test_Body(Cap bank) {
    failed = false;
    const Files::Held_Cap k(Registry::Start_Kinds_Server(bank));
    if (k.Get() == 0) {
        Fail("no kinds server");
        return false;
    }
    Closing<Kinded_Writable_Directory> d(Registry::Start_Directory_Server(bank, k.Get()));
    if (d.Get_Interface() == 0) {
        Fail("no directory");
        return false;
    }

    Closing<Writable_Sequence> w(d.Create_File_Of_Kind("infos", Records_Kind).Get_Interface());
    if (w.Get_Interface() == 0) {
        Fail("no record file");
        return false;
    }
    // The sequence view is the file's: Info_Files' file shares it and deletes it when closed.
    Sequence s(Files::View_Of(w.Get_Interface(), &Writable_Sequence::Sequence_Cap));
    Info_Files::File_Type file;
    Info_Files::Version_Type version;
    try {
        Record_File_Steps(s, w, file, version);
    } catch (const Invocation_Error&) {
        Fail("a call to the record file failed: " + step);
    } catch (const Type_Error&) {
        Fail("a file of its own record was refused");
    }
    try {
        version.Close();
    } catch (const Invocation_Error&) {
    }
    // An open file owns the view it shares and deletes it; else the view is still here.
    if (file.Is_Open())
        file.Close();
    else
        s.Close();

    Text_Step(d);
    return !failed;
}

} // namespace

bool Direct_Test() {
    Closing<Bank> b(Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Output::Put("Direct test");
    const bool result = Direct_Test_Body(b.Get_Interface());
    b.Destroy();
    return result;
}

} // namespace Vorn::Tests::Direct
