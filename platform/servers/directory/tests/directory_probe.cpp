// The probe of the directory server's tests: a Vorn program that starts kinds and directory
// servers through their launchers, as the self tests' registry does, and drives them through the
// generated clients. Its launch call's word 0 names the scenario and its caps are those of
// directory_probe_scenarios.hpp; it answers with the number of failed checks as word 0 and a
// report of one line per check: "name: ok" or "name: FAIL what".
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/common/tree_client.hpp"
#include "library/interfaces/core/directory_client.hpp"
#include "library/interfaces/core/kinds_client.hpp"
#include "library/interfaces/files/directory_client.hpp"
#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/fixed_directory_client.hpp"
#include "library/interfaces/files/kind_registry_client.hpp"
#include "library/interfaces/files/kinded_directory_client.hpp"
#include "library/interfaces/files/kinded_writable_directory_client.hpp"
#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/modules/directory_admin_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/records/sequence_client.hpp"
#include "library/interfaces/records/sequence_version_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "library/interfaces/time/clock_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"
#include "platform/servers/directory/tests/directory_probe_scenarios.hpp"
#include "platform/servers/replacer/hand_over.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace I = Vorn::Interfaces;
namespace F = Vorn::Interfaces::Files;
namespace Core = Vorn::Interfaces::Core::Files;
namespace Scenario = Vorn::Directory_Server::Probe_Scenarios;
using namespace Vorn::Testing::Standin_Probe;

using KWD = F::Kinded_Writable_Directory::Client::Kinded_Writable_Directory_Client;
using Writable_Directory = F::Writable_Directory::Client::Writable_Directory_Client;
using Writable_File = F::Writable_File::Client::Writable_File_Client;
using Version = F::Transactional_Writable_File::Client::Transactional_Writable_File_Client;
using Reader = I::Streams::Releasable_Reader::Client::Releasable_Reader_Client;
using Writer = I::Streams::Releasable_Writer::Client::Releasable_Writer_Client;
using Launch_Client = I::Processes::Launch::Client::Launch_Client;
using Bank = I::Storage::Bank::Client::Bank_Client;
using File_Kind = F::Directory::File_Kind;
using Tree_Kind = I::Common::Tree::Tree_Entry_Kind;

constexpr std::uint64_t File_Kind_Id = 0x4ACCE8F3'FBF547EF;
constexpr std::uint64_t Records_Kind = 0x5CC8A3B0'E92C239B;
constexpr std::uint64_t Text_Kind = 0xE3CDB12A'ACF461C3;
constexpr std::uint64_t Unknown_Kind = 0x2B344FD6'610CB83B;

std::vector<Cap> caps;

std::span<const std::uint8_t> Bytes_Of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <typename R> std::string Read_Some(R& reader, std::size_t size) {
    std::vector<std::uint8_t> piece(size);
    const std::uint64_t count = reader.Read(piece);
    return std::string(reinterpret_cast<const char*>(piece.data()),
                       static_cast<std::size_t>(std::min<std::uint64_t>(count, size)));
}

void Append_String(F::Writable_File::Writable_File_Object& file, std::string_view text) {
    Writer writer = file.Append();
    writer.Write(Bytes_Of(text));
    writer.Release_And_Close();
}

void Rewrite_String(F::Writable_File::Writable_File_Object& file, std::string_view text) {
    Writer writer = file.Rewrite();
    writer.Write(Bytes_Of(text));
    writer.Release_And_Close();
}

template <typename File> std::string Holds(File& file) {
    Reader reader = file.Open_Reader();
    const std::string text = Read_Some(reader, 16);
    reader.Release_And_Close();
    return text;
}

// What the entry of that name holds, through the directory's read-only file of it.
template <typename D> std::string Holds(D& directory, std::string_view name) {
    const std::int32_t entry = directory.Find_Entry(name);
    if (entry == 0)
        return "(none)";
    F::File::Client::File_Client file = directory.Get_Ordinary_File(entry);
    const std::string text = Holds(file);
    file.Close();
    return text;
}

template <typename D> std::string Names(D& directory) {
    std::string text;
    for (std::int32_t i = 1; i <= directory.Entry_Count(); ++i)
        text += (i == 1 ? "" : ",") + directory.Entry_Name(i);
    return text;
}

struct Step {
    const char* Reason;
    std::function<bool(std::string&)> Body;
};

void Run_Steps(const std::vector<Step>& steps) {
    for (const Step& step : steps)
        Check(step.Reason, step.Body);
}

// The registry's starters ---------------------------------------------------------------------

// A sub-bank of the probe's own bank; the servers started in it end when it is destroyed.
Bank Sub_Bank() {
    Bank own(SC::Own_Bank::Cap());
    return own.Create_Sub_Bank(0, 0);
}

// A directory server in the bank, with the roles Tests.Registry.Start_Directory_Server gives.
Cap Start_Directory(Bank& bank, Cap kinds) {
    Launch_Client launcher(caps[Scenario::Directory_Launcher]);
    const Cap launch = launcher.Launch_Command(bank.Get_Interface());
    const auto results = Vorn::Core::Directory_Client::Launch(
        launch, caps[Scenario::Create_Endpoint], caps[Scenario::Cap_Sets], caps[Scenario::Clock],
        caps[Scenario::File_Launcher], caps[Scenario::Directory_Launcher], kinds, 0, 0);
    SC::Delete_Cap(results.Other);
    return results.Directory;
}

// The kinds the self tests register: files for "file", record files for "records".
void Add_Kinds(F::Kind_Registry::Client::Kind_Registry_Client& registry) {
    Launch_Client files(caps[Scenario::File_Launcher]);
    Launch_Client records(caps[Scenario::Records_Launcher]);
    registry.Add_Kind(File_Kind_Id, files);
    registry.Add_Kind(Records_Kind, records);
}

// A kinds server in the bank with the two kinds; its Kind_Table.
Cap Start_Kinds(Bank& bank) {
    Launch_Client launcher(caps[Scenario::Kinds_Launcher]);
    const Cap launch = launcher.Launch_Command(bank.Get_Interface());
    const auto results = Vorn::Core::Kinds_Client::Launch(launch, caps[Scenario::Create_Endpoint],
                                                          caps[Scenario::Cap_Sets], 0, 0);
    SC::Delete_Cap(results.Control);
    F::Kind_Registry::Client::Kind_Registry_Client registry(results.Registry);
    Add_Kinds(registry);
    return registry.Kind_Table_Cap();
}

template <typename Call> bool Refused(Call&& call) {
    return Failure(call) != "none";
}

// The directory test ------------------------------------------------------------------------------

void Directory_Test() {
    Bank bank = Sub_Bank();
    KWD d(Start_Directory(bank, 0));
    Cap held = 0;
    I::Streams::Stream::Client::Stream_Client null_stream(caps[Scenario::Null_Stream]);
    Run_Steps({
        {"no directory server", [&](std::string&) { return d.Get_Interface() != 0; }},
        {"cannot create a file",
         [&](std::string&) {
             Writable_File f = d.Create_File("notes");
             held = f.Get_Interface();
             Append_String(f, "hello");
             return held != 0;
         }},
        {"wrong entry for the file, wrong name",
         [&](std::string& what) {
             what = Names(d);
             return d.Entry_Count() == 1 && d.Find_Entry("notes") == 1 &&
                    d.Find_Entry("other") == 0 &&
                    d.Entry_File_Kind(1) == File_Kind::ORDINARY_FILE && d.Entry_Size(1) == 5 &&
                    d.Entry_Name(1) == "notes";
         }},
        {"wrong contents through Get_Ordinary_File",
         [&](std::string& what) {
             what = Holds(d, "notes");
             return what == "hello";
         }},
        {"cannot create a file in a subdirectory",
         [&](std::string&) {
             Writable_Directory s = d.Create_Directory("sub");
             Writable_File inner = s.Create_File("inner");
             const bool ok = inner.Get_Interface() != 0;
             inner.Close();
             s.Close();
             return ok;
         }},
        {"wrong entries in the subdirectory",
         [&](std::string&) {
             F::Directory::Client::Directory_Client sub = d.Get_Directory(2);
             const bool ok = sub.Entry_Count() == 1 && sub.Find_Entry("inner") == 1;
             sub.Close();
             return ok;
         }},
        {"the subdirectory is not a directory, wrong kinds through Tree",
         [&](std::string&) {
             return d.Entry_File_Kind(2) == File_Kind::DIRECTORY &&
                    d.Entry_Kind_Of(1) == Tree_Kind::Leaf &&
                    d.Entry_Kind_Of(2) == Tree_Kind::Branch;
         }},
        {"wrong contents through Get_Leaf",
         [&](std::string& what) {
             I::Streams::Readable::Client::Readable_Client leaf = d.Get_Leaf(1);
             Reader reader = leaf.Open_Reader();
             what = Read_Some(reader, 16);
             reader.Release_And_Close();
             leaf.Close();
             return what == "hello";
         }},
        {"wrong entries through Get_Branch",
         [&](std::string&) {
             I::Common::Tree::Client::Tree_Client branch = d.Get_Branch(2);
             const bool ok = branch.Entry_Count() == 1 && branch.Entry_Name(1) == "inner" &&
                             branch.Entry_Kind_Of(1) == Tree_Kind::Leaf;
             branch.Close();
             return ok;
         }},
        {"a getter of the wrong kind was not refused",
         [&](std::string&) {
             return Refused([&] { d.Get_Branch(1).Close(); }) &&
                    Refused([&] { d.Get_Leaf(2).Close(); });
         }},
        {"cannot write through a fixed directory",
         [&](std::string&) {
             F::Fixed_Directory::Client::Fixed_Directory_Client fixed = d.Get_Fixed_Directory(2);
             Writable_File inner = fixed.Get_Writable_File(1);
             Append_String(inner, "hello");
             inner.Close();
             const bool ok = fixed.Entry_Size(1) == 5;
             fixed.Close();
             return ok;
         }},
        {"an entry that isn't special was given as one",
         [&](std::string&) {
             return Refused([&] { d.Get_Special_Reader(1).Close(); }) &&
                    Refused([&] { d.Get_Special_Reader(2).Close(); });
         }},
        {"cannot add a special file",
         [&](std::string& what) {
             what = Failure([&] { d.Add_Special_File("null", null_stream); });
             return what == "none";
         }},
        {"wrong entry for the special file",
         [&](std::string&) {
             return d.Find_Entry("null") == 3 && d.Entry_File_Kind(3) == File_Kind::SPECIAL_FILE &&
                    d.Entry_Kind_Of(3) == Tree_Kind::Other && d.Entry_Size(3) == 0;
         }},
        {"a special file was given as a branch or a leaf",
         [&](std::string&) {
             return Refused([&] { d.Get_Leaf(3).Close(); }) &&
                    Refused([&] { d.Get_Branch(3).Close(); });
         }},
        {"the null stream gave data, the null stream gave back what was written",
         [&](std::string& what) {
             I::Streams::Reader::Client::Reader_Client reader = d.Get_Special_Reader(3);
             what = Read_Some(reader, 16);
             reader.Close();
             I::Streams::Stream::Client::Stream_Client stream = d.Get_Special_File(3);
             stream.Write(Bytes_Of("hello"));
             what += Read_Some(stream, 16);
             stream.Close();
             return what.empty();
         }},
        {"a special file was added twice",
         [&](std::string&) { return Refused([&] { d.Add_Special_File("null", null_stream); }); }},
        {"the special file is still there",
         [&](std::string&) {
             d.Delete_File("null");
             return d.Find_Entry("null") == 0 && d.Entry_Count() == 2;
         }},
        {"deleting the special file ended its server",
         [&](std::string& what) {
             what = Failure([&] { null_stream.Write(Bytes_Of("hello")); });
             return what == "none";
         }},
        {"wrong entries after a rename",
         [&](std::string&) {
             d.Rename("notes", "memo");
             return d.Entry_Count() == 2 && d.Find_Entry("memo") == 1 &&
                    d.Find_Entry("notes") == 0 && d.Entry_Name(1) == "memo";
         }},
        {"a held cap does not reach the renamed file",
         [&](std::string& what) {
             Writable_File f(held);
             Append_String(f, "hello");
             what = std::to_string(d.Entry_Size(1));
             return d.Entry_Size(1) == 10;
         }},
        {"a bad rename was not refused, a refused rename changed the entries",
         [&](std::string&) {
             return Refused([&] { d.Rename("notes", "other"); }) &&
                    Refused([&] { d.Rename("memo", "sub"); }) &&
                    Refused([&] { d.Rename("memo", ""); }) && d.Find_Entry("memo") == 1 &&
                    d.Find_Entry("sub") == 2;
         }},
        {"a bad delete was not refused, a refused delete changed the entries",
         [&](std::string&) {
             return Refused([&] { d.Delete_File("sub"); }) &&
                    Refused([&] { d.Delete_Directory("memo"); }) &&
                    Refused([&] { d.Delete_Directory("sub"); }) &&
                    Refused([&] { d.Delete_File("nothere"); }) && d.Entry_Count() == 2;
         }},
        {"cannot delete a file, wrong entries after deleting a file",
         [&](std::string&) {
             d.Delete_File("memo");
             return d.Entry_Count() == 1 && d.Find_Entry("memo") == 0 && d.Find_Entry("sub") == 1;
         }},
        {"a deleted file can still be written",
         [&](std::string&) {
             Writable_File f(held);
             return Refused([&] { Append_String(f, "hello"); });
         }},
        {"cannot empty and delete a directory",
         [&](std::string&) {
             Writable_Directory s = d.Get_Writable_Directory(d.Find_Entry("sub"));
             s.Delete_File("inner");
             d.Delete_Directory("sub");
             const bool gone = Refused([&] { s.Entry_Count(); });
             return d.Entry_Count() == 0 && gone;
         }},
    });
    bank.Destroy();
}

// The version test --------------------------------------------------------------------------------

void Version_Test() {
    Bank bank = Sub_Bank();
    KWD d(Start_Directory(bank, 0));
    Writable_File f = d.Create_File("draft");
    Append_String(f, "hello");
    Version v = f.New_Version();
    Run_Steps({
        {"writing a version changed its file",
         [&](std::string& what) {
             Rewrite_String(v, "llo");
             what = Holds(d, "draft");
             return what == "hello";
         }},
        {"wrong contents after committing a version",
         [&](std::string& what) {
             v.Commit();
             what = Holds(d, "draft");
             return what == "llo";
         }},
        {"releasing a version changed its file",
         [&](std::string& what) {
             Append_String(v, "hello");
             v.Release_And_Close();
             what = Holds(d, "draft");
             return what == "llo";
         }},
        {"a version of a deleted file was committed",
         [&](std::string&) {
             Writable_File g = d.Get_Writable_File(d.Find_Entry("draft"));
             Version v2 = g.New_Version();
             d.Delete_File("draft");
             return Refused([&] { v2.Commit(); });
         }},
    });
    bank.Destroy();
}

// The kind test --------------------------------------------------------------------------------

bool Kind_Refused(KWD& directory, std::string_view name, std::uint64_t kind) {
    try {
        Writable_File file = directory.Create_File_Of_Kind(name, kind);
        const bool refused = file.Get_Interface() == 0;
        file.Close();
        return refused;
    } catch (const I::Objects::Invocation_Error&) {
        return true;
    }
}

void Kind_Test() {
    Bank bank = Sub_Bank();
    const Cap kinds = Start_Kinds(bank);
    KWD d(Start_Directory(bank, kinds));
    bool over_plain = false;
    KWD s;
    Run_Steps({
        {"no kinds server, no directory",
         [&](std::string&) { return kinds != 0 && d.Get_Interface() != 0; }},
        {"an ordinary file isn't text",
         [&](std::string&) {
             d.Create_File("plain").Close();
             return d.Entry_Kind(1) == Text_Kind;
         }},
        {"made a file of an unknown kind",
         [&](std::string&) {
             return Kind_Refused(d, "odd", Unknown_Kind) && d.Entry_Count() == 1;
         }},
        {"a file of a kind isn't written",
         [&](std::string&) {
             Writable_File t = d.Create_File_Of_Kind("typed", File_Kind_Id);
             Append_String(t, "hello");
             const bool ok = t.Size() == 5 && d.Entry_Size(2) == 5;
             t.Close();
             return ok;
         }},
        {"the file has the wrong kind",
         [&](std::string&) { return d.Entry_Kind(2) == File_Kind_Id; }},
        {"a reader gets the wrong kinds",
         [&](std::string&) {
             F::Kinded_Directory::Client::Kinded_Directory_Client r(d.Directory_Cap());
             return r.Entry_Kind(1) == Text_Kind && r.Entry_Kind(2) == File_Kind_Id;
         }},
        {"a directory has a kind",
         [&](std::string&) {
             over_plain = Kind_Refused(d, "plain", File_Kind_Id);
             Writable_Directory sub = d.Create_Directory("sub");
             s.Initialize(sub.Get_Interface());
             return Refused([&] { d.Entry_Kind(3); });
         }},
        {"made a file of a kind over an ordinary one", [&](std::string&) { return over_plain; }},
        {"a subdirectory lacks the kinds",
         [&](std::string&) {
             s.Create_File_Of_Kind("inner", File_Kind_Id).Close();
             return s.Entry_Kind(1) == File_Kind_Id;
         }},
        {"a directory without kinds made one, the text kind isn't an ordinary file",
         [&](std::string&) {
             KWD d2(Start_Directory(bank, 0));
             const bool refused = Kind_Refused(d2, "x", File_Kind_Id);
             d2.Create_File_Of_Kind("y", Text_Kind).Close();
             return refused && d2.Entry_Kind(1) == Text_Kind && d2.Entry_Count() == 1;
         }},
    });
    bank.Destroy();
}

// The times test
// -----------------------------------------------------------------------------------

void Times_Test() {
    I::Time::Clock::Client::Clock_Client clock(caps[Scenario::Clock]);
    Bank bank = Sub_Bank();
    std::uint64_t tick = clock.Realtime();
    KWD d(Start_Directory(bank, 0));
    std::uint64_t now = clock.Realtime();
    std::uint64_t c0 = 0;
    Writable_File f;
    const auto within = [&](std::uint64_t t) { return t >= tick && t <= now; };
    const auto step = [&](const std::function<void()>& operation) {
        tick = clock.Realtime();
        operation();
        now = clock.Realtime();
    };
    const auto entry_is = [&](std::string_view name, std::uint64_t created,
                              std::uint64_t modified) {
        const std::int32_t entry = d.Find_Entry(name);
        return entry != 0 && d.Entry_Created(entry) == created &&
               d.Entry_Modified(entry) == modified;
    };
    Run_Steps({
        {"a new directory's Created isn't now, a new directory has changed",
         [&](std::string&) {
             c0 = d.Created();
             return within(c0) && d.Modified() == c0;
         }},
        {"a new file's Created isn't now, creating a file didn't change the directory",
         [&](std::string&) {
             step([&] { f.Initialize(d.Create_File("b").Get_Interface()); });
             return within(f.Created()) && f.Modified() == f.Created() && within(d.Modified()) &&
                    d.Created() == c0 && entry_is("b", f.Created(), f.Modified());
         }},
        {"appending changed the directory, b: wrong Entry_Modified",
         [&](std::string&) {
             const std::uint64_t before = d.Modified();
             step([&] { Append_String(f, "hello"); });
             return within(f.Modified()) && d.Modified() == before &&
                    entry_is("b", f.Created(), f.Modified());
         }},
        {"a commit changed the directory",
         [&](std::string&) {
             const std::uint64_t before = d.Modified();
             Version v = f.New_Version();
             Rewrite_String(v, "llo");
             step([&] { v.Commit(); });
             v.Release_And_Close();
             return within(f.Modified()) && d.Modified() == before &&
                    entry_is("b", f.Created(), f.Modified());
         }},
        {"renaming didn't change the directory, c: wrong Entry_Modified",
         [&](std::string&) {
             step([&] { d.Rename("b", "c"); });
             return within(d.Modified()) && entry_is("c", f.Created(), f.Modified());
         }},
        {"a new subdirectory's Created isn't now, creating a directory didn't change its parent",
         [&](std::string&) {
             Writable_Directory s;
             step([&] { s.Initialize(d.Create_Directory("sub").Get_Interface()); });
             const bool ok = within(s.Created()) && s.Modified() == s.Created() &&
                             within(d.Modified()) && entry_is("sub", s.Created(), s.Modified());
             s.Close();
             return ok;
         }},
        {"adding a special file didn't change the directory, null: wrong times",
         [&](std::string&) {
             I::Streams::Stream::Client::Stream_Client stream(caps[Scenario::Null_Stream]);
             step([&] { d.Add_Special_File("null", stream); });
             return within(d.Modified()) && entry_is("null", d.Modified(), d.Modified());
         }},
        {"deleting a file didn't change the directory",
         [&](std::string&) {
             step([&] { d.Delete_File("c"); });
             return within(d.Modified());
         }},
        {"deleting a directory didn't change its parent, the directory's Created changed",
         [&](std::string&) {
             step([&] { d.Delete_Directory("sub"); });
             return within(d.Modified()) && d.Created() == c0;
         }},
        {"an entry that isn't there has times",
         [&](std::string&) { return Refused([&] { d.Entry_Created(d.Entry_Count() + 1); }); }},
    });
    bank.Destroy();
}

// Record files through a kinded directory --------------------------------------------------------

std::vector<std::uint8_t> Listing(const std::vector<Core::File_Info>& rows) {
    std::vector<std::uint8_t> list =
        Vorn::Lists::Format::Header(Core::Record_Type_Id, Core::Field_Table());
    for (const Core::File_Info& row : rows) {
        const auto bytes = Core::To_Bytes(row);
        list.insert(list.end(), bytes.begin(), bytes.end());
    }
    return list;
}

void Records_Test() {
    Bank bank = Sub_Bank();
    const Cap kinds = Start_Kinds(bank);
    KWD d(Start_Directory(bank, kinds));
    const Core::File_Info first{"first", Core::File_Kind::DIRECTORY, 0, 0, 0};
    const Core::File_Info second{"second", Core::File_Kind::ORDINARY_FILE, 1234, 0, 0};
    Run_Steps({
        {"no record file",
         [&](std::string&) {
             Writable_File file = d.Create_File_Of_Kind("infos", Records_Kind);
             const bool ok = file.Get_Interface() != 0 && d.Entry_Kind(1) == Records_Kind;
             I::Records::Sequence::Client::Sequence_Client rows(file.File_Cap());
             const bool empty = rows.Type_Id() == 0 && rows.Row_Count() == 0;
             Writer writer = file.Rewrite();
             writer.Write(Listing({first, second}));
             writer.Release_And_Close();
             return ok && empty && rows.Row_Count() == 2 && rows.Get_String(2, 1) == "second";
         }},
        {"a record file's rows are seen through the directory",
         [&](std::string&) {
             F::File::Client::File_Client read = d.Get_Ordinary_File(1);
             I::Records::Sequence::Client::Sequence_Client rows(read.Get_Interface());
             return rows.Type_Id() == Core::Record_Type_Id && rows.Row_Count() == 2 &&
                    d.Entry_Size(1) == static_cast<std::int32_t>(Listing({first, second}).size());
         }},
        {"text was read as records",
         [&](std::string&) {
             Writable_File text = d.Create_File_Of_Kind("text", Records_Kind);
             Append_String(text, "hi\n");
             I::Records::Sequence::Client::Sequence_Client rows(text.File_Cap());
             return Refused([&] { rows.Row_Count(); }) && text.Size() == 3;
         }},
    });
    bank.Destroy();
}

// Refusals --------------------------------------------------------------------------------------

// One raw Rename whose item list says its names are longer than what was sent.
std::uint32_t Lying_Rename(KWD& d) {
    std::array<std::uint8_t, 16> items{};
    // Two items: a length of 200 bytes, then 4 bytes of name, and nothing for the second.
    items[0] = 200;
    items[4] = 'a';
    Vorn::Invocation::Invocation_Record record;
    SC::Initialize_Send(record, d.Rename_Method_Cap());
    SC::Send_Buffer(record, static_cast<Word>(items.size()), items.data(), false);
    SC::Invoke_Capability(record);
    return Vorn::Invocation::Failed(record) ? Vorn::Invocation::Error_Code(record) : 0;
}

void Refusals() {
    Bank bank = Sub_Bank();
    const Cap kinds = Start_Kinds(bank);
    KWD d(Start_Directory(bank, kinds));
    d.Create_File("file").Close();
    d.Create_Directory("dir").Close();
    I::Streams::Stream::Client::Stream_Client stream(caps[Scenario::Null_Stream]);
    d.Add_Special_File("special", stream);
    const std::string long_name(256, 'n');
    struct Refusal {
        const char* What;
        std::function<void()> Call;
        const char* Message;
    };
    const std::vector<Refusal> refusals = {
        {"an empty name", [&] { d.Create_File("").Close(); },
         "Files.Kinded_Writable_Directory.Create_File"},
        {"a name with a /", [&] { d.Create_Directory("a/b").Close(); },
         "Files.Kinded_Writable_Directory.Create_Directory"},
        {"a name with a zero byte", [&] { d.Create_File(std::string("a\0b", 3)).Close(); },
         "Files.Kinded_Writable_Directory.Create_File"},
        {"a name of 256 bytes", [&] { d.Create_File(long_name).Close(); },
         "Files.Kinded_Writable_Directory.Create_File"},
        {"..", [&] { d.Create_Directory("..").Close(); },
         "Files.Kinded_Writable_Directory.Create_Directory"},
        {"a file where there is one", [&] { d.Create_File("file").Close(); },
         "Files.Kinded_Writable_Directory.Create_File"},
        {"a directory over a file", [&] { d.Create_Directory("file").Close(); },
         "Files.Kinded_Writable_Directory.Create_Directory"},
        {"the kind 0", [&] { d.Create_File_Of_Kind("k", 0).Close(); },
         "Files.Kinded_Writable_Directory.Create_File_Of_Kind"},
        {"an unknown kind", [&] { d.Create_File_Of_Kind("k", Unknown_Kind).Close(); },
         "Files.Kinded_Writable_Directory.Create_File_Of_Kind"},
        {"an entry past the last", [&] { d.Entry_Name(4); },
         "Files.Kinded_Writable_Directory.Entry_Name"},
        {"the kind of a directory", [&] { d.Entry_Kind(2); },
         "Files.Kinded_Writable_Directory.Entry_Kind"},
        {"a directory as a file", [&] { d.Get_Writable_File(2).Close(); },
         "Files.Kinded_Writable_Directory.Get_Writable_File"},
        {"a file as a directory", [&] { d.Get_Directory(1).Close(); },
         "Files.Kinded_Writable_Directory.Get_Directory"},
        {"a special file as a file", [&] { d.Get_Ordinary_File(3).Close(); },
         "Files.Kinded_Writable_Directory.Get_Ordinary_File"},
        {"a rename onto a taken name", [&] { d.Rename("file", "dir"); },
         "Files.Kinded_Writable_Directory.Rename"},
        {"a rename to a name with a /", [&] { d.Rename("file", "x/y"); },
         "Files.Kinded_Writable_Directory.Rename"},
        {"a rename whose names overrun their items",
         [&] {
             if (Lying_Rename(d) != 0)
                 throw I::Objects::Invocation_Error("Files.Kinded_Writable_Directory.Rename");
         },
         "Files.Kinded_Writable_Directory.Rename"},
        {"Find_Entry of a path", [&] { d.Find_Entry("dir/x"); },
         "Files.Kinded_Writable_Directory.Find_Entry"},
        {"a special file added without a stream",
         [&] {
             I::Streams::Stream::Client::Stream_Client none;
             d.Add_Special_File("none", none);
         },
         "Files.Kinded_Writable_Directory.Add_Special_File"},
    };
    for (const Refusal& r : refusals)
        Check(std::string("refused: ") + r.What, [&](std::string& what) {
            what = Failure(r.Call);
            return what == r.Message;
        });
    Check("the directory goes on after refusals", [&](std::string& what) {
        what = Names(d);
        return what == "file,dir,special";
    });
    bank.Destroy();
}

// What init does with a directory: files made read-only, a stream added, directories linked in,
// the system directory and the settings fetched as its views 4 and 1.
void Init_Use() {
    Bank bank = Sub_Bank();
    Launch_Client launcher(caps[Scenario::Directory_Launcher]);
    const auto start = [&] {
        const Cap launch = launcher.Launch_Command(bank.Get_Interface());
        return Vorn::Core::Directory_Client::Launch(launch, caps[Scenario::Create_Endpoint],
                                                    caps[Scenario::Cap_Sets], caps[Scenario::Clock],
                                                    caps[Scenario::File_Launcher],
                                                    caps[Scenario::Directory_Launcher], 0, 0, 0);
    };
    const auto system = start();
    const auto library = start();
    KWD d(system.Directory);
    I::Modules::Directory_Admin::Client::Directory_Admin_Client control(system.Other);
    KWD lib(library.Directory);
    Run_Steps({
        {"a file is written and made read-only",
         [&](std::string& what) {
             Writable_File version = d.Create_File("version");
             Append_String(version, "Vorn Version 0.5.0-dev (max) [abcdef0]\n");
             version.Close();
             control.Set_Read_Only("version");
             what = Holds(d, "version");
             return what.starts_with("Vorn Version");
         }},
        {"a read-only file is given only to read",
         [&](std::string&) {
             const std::int32_t entry = d.Find_Entry("version");
             return Refused([&] { d.Get_Writable_File(entry).Close(); }) &&
                    Refused([&] { d.Delete_File("version"); }) &&
                    Refused([&] { d.Rename("version", "v"); }) && d.Entry_Count() == 1;
         }},
        {"a stream is added",
         [&](std::string&) {
             I::Streams::Stream::Client::Stream_Client stream(caps[Scenario::Null_Stream]);
             d.Add_Special_File("null", stream);
             return d.Entry_File_Kind(d.Find_Entry("null")) == File_Kind::SPECIAL_FILE;
         }},
        {"a directory linked in is read through its name",
         [&](std::string& what) {
             lib.Create_File("readme").Close();
             control.Link("library", lib.Get_Interface());
             const std::int32_t entry = d.Find_Entry("library");
             F::Directory::Client::Directory_Client linked = d.Get_Directory(entry);
             what = Names(linked);
             linked.Close();
             return what == "readme" && d.Entry_File_Kind(entry) == File_Kind::DIRECTORY &&
                    d.Entry_Kind_Of(entry) == Tree_Kind::Branch;
         }},
        {"a linked directory is only read through the link",
         [&](std::string&) {
             const std::int32_t entry = d.Find_Entry("library");
             return Refused([&] { d.Get_Writable_Directory(entry).Close(); }) &&
                    Refused([&] { d.Get_Fixed_Directory(entry).Close(); });
         }},
        {"the system directory and the settings are views 4 and 1",
         [&](std::string&) {
             F::Fixed_Directory::Client::Fixed_Directory_Client fixed(d.Fixed_Directory_Cap());
             I::Common::Tree::Client::Tree_Client tree(d.Tree_Cap());
             const bool ok =
                 fixed.Find_Entry("library") == 3 && tree.Entry_Count() == 3 && Refused([&] {
                     F::Writable_Directory::Client::Writable_Directory_Client w(
                         fixed.Get_Interface());
                     w.Create_File("x").Close();
                 });
             return ok;
         }},
        {"deleting a link ends nothing",
         [&](std::string&) {
             d.Delete_Directory("library");
             return d.Find_Entry("library") == 0 && lib.Entry_Count() == 1;
         }},
        {"a name linked or made read-only is refused when it is not right",
         [&](std::string&) {
             return Refused([&] { control.Set_Read_Only("missing"); }) &&
                    Refused([&] { control.Link("null", lib.Get_Interface()); }) &&
                    Refused([&] { control.Link("", lib.Get_Interface()); });
         }},
    });
    bank.Destroy();
}

// The replace directory test ----------------------------------------------------------------------

// The replace directory test: the directory handed over through the Replacer to a new version
// given the running one alone (which takes the kinds over too); every check after it goes
// through the caps made before.
void Replace_Test(Cap directory, Cap control) {
    KWD d(directory);
    Writable_File fa = d.Create_File_Of_Kind("a", File_Kind_Id);
    Writable_Directory s = d.Create_Directory("sub");
    F::File::Client::File_Client rf = d.Get_Ordinary_File(1);
    F::Directory::Client::Directory_Client rdir = d.Get_Directory(2);
    const std::uint64_t created = d.Created(), modified = d.Modified();
    Append_String(fa, "hello");
    const auto outcome = Vorn::Replacer_Hand_Over::Hand_Over(
        caps[Scenario::Replacer], control, caps[Scenario::Directory_Launcher], [&](Cap launch) {
            Vorn::Core::Directory_Client::Launch(launch, 0, 0, 0, 0, 0, 0, control, 0);
        });
    Run_Steps({
        {"the replacement did not commit",
         [&](std::string& what) {
             what = outcome.Failure;
             return outcome.Committed;
         }},
        {"the entries are not the old version's",
         [&](std::string& what) {
             what = Names(d);
             return d.Entry_Count() == 2 && what == "a,sub" && d.Find_Entry("sub") == 2;
         }},
        {"the file's size is wrong, the file lost its kind",
         [&](std::string&) { return d.Entry_Size(1) == 5 && d.Entry_Kind(1) == File_Kind_Id; }},
        {"the directory's times changed in the handover",
         [&](std::string&) { return d.Created() == created && d.Modified() == modified; }},
        {"the new version has no kinds",
         [&](std::string&) {
             Writable_File b = d.Create_File_Of_Kind("b", File_Kind_Id);
             const bool ok = b.Get_Interface() != 0;
             b.Close();
             d.Delete_File("b");
             return ok;
         }},
        {"the file through the directory is wrong, the subdirectory through the directory is wrong",
         [&](std::string&) {
             Writable_File f = d.Get_Writable_File(1);
             Writable_Directory sub = d.Get_Writable_Directory(2);
             const bool ok = f.Size() == 5 && sub.Entry_Count() == 0;
             f.Close();
             sub.Close();
             return ok;
         }},
        {"the read-only file from before is wrong, the read-only directory from before is wrong",
         [&](std::string&) {
             return rf.Size() == 5 && rdir.Entry_Count() == 0 && s.Entry_Count() == 0;
         }},
        {"the read-only file is wrong",
         [&](std::string&) {
             F::File::Client::File_Client again = d.Get_Ordinary_File(1);
             const bool ok = again.Size() == 5;
             again.Close();
             return ok;
         }},
        {"the deleted file still answers",
         [&](std::string&) {
             d.Delete_File("a");
             return Refused([&] { fa.Size(); });
         }},
        {"cannot create a file, the rename was lost",
         [&](std::string&) {
             Writable_File b = d.Create_File("b");
             const bool made = b.Get_Interface() != 0 && d.Entry_Count() == 2;
             b.Close();
             d.Rename("b", "c");
             const bool renamed = d.Find_Entry("c") == 2;
             d.Delete_File("c");
             return made && renamed;
         }},
        {"the entries were not deleted, the deleted directory still answers",
         [&](std::string&) {
             d.Delete_Directory("sub");
             return d.Entry_Count() == 0 && Refused([&] { rdir.Entry_Count(); });
         }},
    });
}

// A tree, saved and restored ----------------------------------------------------------------------

void Write_Tree(Cap directory) {
    KWD d(directory);
    Check("a tree is written", [&](std::string& what) {
        Writable_File notes = d.Create_File("notes");
        Append_String(notes, "hello");
        notes.Close();
        Writable_Directory sub = d.Create_Directory("sub");
        Writable_File inner = sub.Create_File("inner");
        Append_String(inner, "deep");
        inner.Close();
        sub.Close();
        Writable_File rows = d.Create_File_Of_Kind("rows", Records_Kind);
        Writer writer = rows.Rewrite();
        writer.Write(Listing({{"only", Core::File_Kind::ORDINARY_FILE, 1, 0, 0}}));
        writer.Release_And_Close();
        rows.Close();
        d.Rename("notes", "memo");
        what = Names(d);
        return what == "memo,sub,rows";
    });
}

void Read_Tree(Cap directory, const std::vector<Word>& words) {
    KWD d(directory);
    const auto word64 = [&](std::size_t i) {
        return i + 1 < words.size() ? words[i] | std::uint64_t{words[i + 1]} << 32 : 0;
    };
    Run_Steps({
        {"the entries came back in their order",
         [&](std::string& what) {
             what = Names(d);
             return what == "memo,sub,rows";
         }},
        {"the files came back with their bytes and kinds",
         [&](std::string& what) {
             what = Holds(d, "memo");
             F::Directory::Client::Directory_Client sub = d.Get_Directory(2);
             what += " " + Holds(sub, "inner");
             sub.Close();
             F::File::Client::File_Client rows = d.Get_Ordinary_File(3);
             I::Records::Sequence::Client::Sequence_Client seq(rows.Get_Interface());
             what += " " + seq.Get_String(1, 1);
             return what == "hello deep only" && d.Entry_Kind(3) == Records_Kind &&
                    d.Entry_Kind(1) == Text_Kind;
         }},
        {"the times came back",
         [&](std::string&) {
             return d.Created() == word64(1) && d.Modified() == word64(3) &&
                    d.Entry_Created(1) == word64(5);
         }},
        {"the restored directory is written and its files deleted",
         [&](std::string& what) {
             Writable_File memo = d.Get_Writable_File(1);
             Append_String(memo, " again");
             memo.Close();
             what = Holds(d, "memo");
             Writable_Directory sub = d.Get_Writable_Directory(2);
             sub.Delete_File("inner");
             sub.Close();
             d.Delete_Directory("sub");
             return what == "hello again" && Names(d) == "memo,rows";
         }},
    });
}

// A host folder ----------------------------------------------------------------------------------

template <typename F> std::string Contents(F& file) {
    Reader reader = file.Open_Reader();
    std::string text;
    for (std::string piece; !(piece = Read_Some(reader, 4096)).empty();)
        text += piece;
    reader.Release_And_Close();
    return text;
}

void Host_Tree(Cap directory) {
    KWD d(directory);
    Writable_File held;
    Run_Steps({
        {"the folder's files and subfolders are the entries, links and pipes are not",
         [&](std::string& what) {
             what = Names(d);
             return what == ".vorn-files-user,inner,listing,plain" &&
                    d.Entry_File_Kind(2) == File_Kind::DIRECTORY &&
                    d.Entry_File_Kind(4) == File_Kind::ORDINARY_FILE;
         }},
        {"a file's bytes, size and kind are the folder's",
         [&](std::string& what) {
             what = Holds(d, "plain") + " " + std::to_string(d.Entry_Size(4));
             return what == "plain bytes 11" && d.Entry_Kind(4) == Text_Kind &&
                    d.Entry_Kind(3) == Records_Kind;
         }},
        {"a record file of the folder is read row by row",
         [&](std::string& what) {
             F::File::Client::File_Client listing = d.Get_Ordinary_File(3);
             I::Records::Sequence::Client::Sequence_Client rows(listing.Get_Interface());
             what = std::to_string(rows.Row_Count()) + " " + rows.Get_String(1, 1);
             return what == "1 alpha";
         }},
        {"a file written is written in the folder",
         [&](std::string& what) {
             held.Initialize(d.Get_Writable_File(4).Get_Interface());
             Rewrite_String(held, "changed");
             what = Holds(d, "plain");
             return what == "changed";
         }},
        {"a renamed file is written under its new name",
         [&](std::string& what) {
             d.Rename("plain", "memo");
             Append_String(held, "+more");
             what = Holds(d, "memo") + " " + Names(d);
             return what == "changed+more .vorn-files-user,inner,listing,memo";
         }},
        {"a file made in a subfolder is made in the folder",
         [&](std::string& what) {
             Writable_Directory inner = d.Get_Writable_Directory(2);
             Writable_File made = inner.Create_File("made");
             Append_String(made, "new");
             made.Close();
             what = Names(inner);
             inner.Close();
             return what == "deep,made";
         }},
        {"no path leaves the folder",
         [&](std::string&) {
             return Refused([&] { d.Create_File(Scenario::Link_Out).Close(); }) &&
                    Refused([&] { d.Create_Directory(Scenario::Link_Up).Close(); }) &&
                    Refused([&] { d.Rename("memo", Scenario::Link_Out); }) &&
                    Refused([&] { d.Find_Entry("../secret"); }) &&
                    Refused([&] { d.Delete_File(Scenario::Link_Out); }) &&
                    d.Find_Entry(Scenario::Link_Out) == 0;
         }},
        {"a file deleted is gone from the folder, and its server with it",
         [&](std::string&) {
             d.Delete_File("memo");
             return d.Find_Entry("memo") == 0 && Refused([&] { held.Size(); });
         }},
        {"a subfolder with files is not deleted",
         [&](std::string&) { return Refused([&] { d.Delete_Directory("inner"); }); }},
    });
}

std::string Pattern(char letter, std::size_t size) {
    return std::string(size, letter);
}

void Commit_Loop(Cap directory, std::size_t size) {
    KWD d(directory);
    std::int32_t commits = 0;
    try {
        Writable_File file = d.Get_Writable_File(d.Find_Entry(Scenario::Big_File));
        for (;; ++commits) {
            Version version = file.New_Version();
            Writer writer = version.Rewrite();
            const std::string text = Pattern(commits % 2 == 0 ? 'B' : 'A', size);
            for (std::size_t at = 0; at < text.size(); at += 4096)
                writer.Write(Bytes_Of(std::string_view(text).substr(at, 4096)));
            writer.Release_And_Close();
            version.Commit();
            version.Release_And_Close();
        }
    } catch (const std::exception&) {
    }
    Result("commits before the server ended: " + std::to_string(commits), true);
}

void After_Kill(Cap directory, std::size_t size) {
    KWD d(directory);
    Check("after the kill the file is whole: the old bytes or the new", [&](std::string& what) {
        F::File::Client::File_Client file = d.Get_Ordinary_File(d.Find_Entry(Scenario::Big_File));
        const std::string text = Contents(file);
        what = std::to_string(text.size());
        return text == Pattern('A', size) || text == Pattern('B', size);
    });
}

void Refused_Writes(Cap directory) {
    KWD d(directory);
    const std::string too_big(100'000, 'x');
    const auto commit = [&](Writable_File& file, const std::string& text) {
        Version version = file.New_Version();
        Writer writer = version.Rewrite();
        for (std::size_t at = 0; at < text.size(); at += 4096)
            writer.Write(Bytes_Of(std::string_view(text).substr(at, 4096)));
        writer.Release_And_Close();
        try {
            version.Commit();
        } catch (...) {
            version.Release_And_Close();
            throw;
        }
        version.Release_And_Close();
    };
    Run_Steps({
        {"a new file whose first write is refused is gone",
         [&](std::string& what) {
             Writable_File file = d.Create_File("large");
             what = Failure([&] { commit(file, too_big); });
             file.Close();
             return what == "Files.Transactional_Writable_File.Commit" && d.Entry_Count() == 1 &&
                    d.Find_Entry("large") == 0;
         }},
        {"an old file whose write is refused keeps its bytes",
         [&](std::string& what) {
             Writable_File file = d.Get_Writable_File(d.Find_Entry("kept"));
             what = Failure([&] { commit(file, too_big); }) + " " + Contents(file);
             file.Close();
             return what == "Files.Transactional_Writable_File.Commit old bytes";
         }},
        {"a new file whose write fits is there",
         [&](std::string& what) {
             Writable_File file = d.Create_File("small");
             commit(file, "fits");
             what = Contents(file);
             file.Close();
             return what == "fits" && d.Find_Entry("small") != 0;
         }},
    });
}

void Setup_Kinds(Cap registry_cap) {
    F::Kind_Registry::Client::Kind_Registry_Client registry(registry_cap);
    Check("the kinds are added", [&](std::string&) {
        Add_Kinds(registry);
        return true;
    });
}

} // namespace

int main() {
    const auto call = Receive_Launch_Call();
    caps = call.Caps;
    caps.resize(std::max<std::size_t>(caps.size(), Scenario::Slot_Count));
    const std::vector<Word>& words = call.Words;
    const Word scenario = words.empty() ? 0 : words[0];
    switch (scenario) {
    case Scenario::Directory_Test:
        Directory_Test();
        break;
    case Scenario::Version_Test:
        Version_Test();
        break;
    case Scenario::Kind_Test:
        Kind_Test();
        break;
    case Scenario::Times_Test:
        Times_Test();
        break;
    case Scenario::Records_Test:
        Records_Test();
        break;
    case Scenario::Refusals:
        Refusals();
        break;
    case Scenario::Init_Use:
        Init_Use();
        break;
    case Scenario::Replace:
        Replace_Test(caps[Scenario::Directory], caps[Scenario::Control]);
        break;
    case Scenario::Write_Tree:
        Write_Tree(caps[Scenario::Directory]);
        break;
    case Scenario::Read_Tree:
        Read_Tree(caps[Scenario::Directory], words);
        break;
    case Scenario::Setup_Kinds:
        Setup_Kinds(caps[Scenario::Directory]);
        break;
    case Scenario::Host_Tree:
        Host_Tree(caps[Scenario::Directory]);
        break;
    case Scenario::Commit_Loop:
        Commit_Loop(caps[Scenario::Directory], words.size() > 1 ? words[1] : 0);
        break;
    case Scenario::Refused_Writes:
        Refused_Writes(caps[Scenario::Directory]);
        break;
    case Scenario::After_Kill:
        After_Kill(caps[Scenario::Directory], words.size() > 1 ? words[1] : 0);
        break;
    default:
        Result("a scenario", false, std::to_string(scenario));
    }
    Finish(call);
}
