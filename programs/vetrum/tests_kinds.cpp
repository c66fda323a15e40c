// The kind test, in a sub-bank of its own that ends the servers it starts; it stops at the first
// failed check.
#include "programs/vetrum/tests_kinds.hpp"

#include <cstdint>
#include <string_view>

#include "library/interfaces/files/kinded_directory_client.hpp"
#include "library/interfaces/files/kinded_writable_directory_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Kinds {

namespace {

namespace FI = Interfaces::Files;
using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Invocation::Cap;

using Kinded_Writable_Directory =
    FI::Kinded_Writable_Directory::Client::Kinded_Writable_Directory_Client;
using Kinded_Directory = FI::Kinded_Directory::Client::Kinded_Directory_Client;
using Writable_File = FI::Writable_File::Client::Writable_File_Client;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;

constexpr std::uint64_t File_Kind = Registry::File_Kind;
// The kind of every ordinary file, which a directory knows without a kinds table.
constexpr std::uint64_t Text_Kind = 0xE3CD'B12A'ACF4'61C3;
// Registered nowhere.
constexpr std::uint64_t Unknown_Kind = 0x2B34'4FD6'610C'B83B;

bool Fail(std::string_view reason) {
    Output::Put(reason);
    return false;
}

// True when the directory refuses to make the file: an invocation error, or a file without a
// cap. A file it made is dropped; its entry stays.
bool Refused(Kinded_Writable_Directory& directory, std::string_view name, std::uint64_t kind) {
    try {
        Closing<Writable_File> file(directory.Create_File_Of_Kind(name, kind).Get_Interface());
        return file.Get_Interface() == 0;
    } catch (const Invocation_Error&) {
        return true;
    }
}

bool Kind_Test_Body(Cap bank) {
    const Files::Held_Cap k(Registry::Start_Kinds_Server(bank));
    if (k.Get() == 0)
        return Fail(": no kinds server");
    Closing<Kinded_Writable_Directory> d(Registry::Start_Directory_Server(bank, k.Get()));
    if (d.Get_Interface() == 0)
        return Fail(": no directory");

    d.Create_File("plain").Close();
    if (d.Entry_Kind(1) != Text_Kind)
        return Fail(": an ordinary file isn't text");

    if (!Refused(d, "odd", Unknown_Kind) || d.Entry_Count() != 1)
        return Fail(": made a file of an unknown kind");

    {
        Closing<Writable_File> t(d.Create_File_Of_Kind("typed", File_Kind).Get_Interface());
        Files::Append_String(t, "hello");
        if (t.Size() != 5 || d.Entry_Size(2) != 5)
            return Fail(": a file of a kind isn't written");
    }

    if (d.Entry_Kind(2) != File_Kind)
        return Fail(": the file has the wrong kind");

    {
        Closing<Kinded_Directory> r(
            Files::View_Of(d.Get_Interface(), &Kinded_Writable_Directory::Directory_Cap));
        if (r.Entry_Kind(1) != Text_Kind || r.Entry_Kind(2) != File_Kind)
            return Fail(": a reader gets the wrong kinds");
    }

    // A file of a kind over an existing ordinary file; the result is looked at below.
    const bool over_plain = Refused(d, "plain", File_Kind);

    Closing<Kinded_Writable_Directory> s(d.Create_Directory("sub").Get_Interface());
    try {
        d.Entry_Kind(3);
        return Fail(": a directory has a kind");
    } catch (const Invocation_Error&) {
    }

    if (!over_plain)
        return Fail(": made a file of a kind over an ordinary one");

    s.Create_File_Of_Kind("inner", File_Kind).Close();
    if (s.Entry_Kind(1) != File_Kind)
        return Fail(": a subdirectory lacks the kinds");

    Closing<Kinded_Writable_Directory> d2(Registry::Start_Directory_Server(bank, 0));
    if (!Refused(d2, "x", File_Kind))
        return Fail(": a directory without kinds made one");

    d2.Create_File_Of_Kind("y", Text_Kind).Close();
    if (d2.Entry_Kind(1) != Text_Kind)
        return Fail(": the text kind isn't an ordinary file");
    return true;
}

} // namespace

bool Kind_Test() {
    Closing<Bank> b(Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Output::Put("Kind test");
    const bool result = Kind_Test_Body(b.Get_Interface());
    b.Destroy();
    return result;
}

} // namespace Vorn::Tests::Kinds
