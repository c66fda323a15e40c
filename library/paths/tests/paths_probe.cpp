// The probe of the path layer's end-to-end test: a Vorn program that binds the files stand-in's
// directories to its roles and the clock stand-in's clock, then uses them the way programs do,
// through the run time's text files and directory operations, settings and the clock. Its launch
// call brings the create-endpoint and create-signal caps, the files server's writable root, the
// clock server's Time.Clock, the files server's named directories and the clock server's
// Time.Timer; it answers with the number of failed checks and one line per check.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/time/timer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/paths/clock.hpp"
#include "library/paths/configuration.hpp"
#include "library/paths/paths.hpp"
#include "library/paths/timer_waits.hpp"
#include "library/runtime/clock_source.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/file_errors.hpp"
#include "library/runtime/file_streams.hpp"
#include "library/runtime/named_files.hpp"
#include "platform/servers/cap_sets/tests/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Stdio = Vorn::Crtl::Stdio;
namespace Paths = Vorn::Paths;
namespace Config = Vorn::Configuration;
using namespace Vorn::Platform::Standin_Probe;

constexpr std::uint64_t Ms = 1'000'000;

// Writes the text to the file and closes it, committing it when asked.
bool Write_File(const char* name, const char* mode, std::string_view text, bool commit) {
    const Stdio::Stream stream = Stdio::fopen(name, mode);
    if (stream == Stdio::Null_Stream)
        return false;
    const bool written = Stdio::fwrite(text.data(), 1, text.size(), stream) == text.size();
    if (commit)
        Vorn::File_Streams::Commit_On_Close(stream);
    return Stdio::fclose(stream) == 0 && written;
}

std::string Read_File(const char* name) {
    const Stdio::Stream stream = Stdio::fopen(name, "r");
    if (stream == Stdio::Null_Stream)
        return "(not opened)";
    std::string text;
    std::array<char, 256> buffer;
    for (std::size_t count; (count = Stdio::fread(buffer.data(), 1, buffer.size(), stream)) > 0;)
        text.append(buffer.data(), count);
    Stdio::fclose(stream);
    return text;
}

struct Listing final : Vorn::Named_Files::Entry_Receiver {
    bool Want(std::string_view, Vorn::Named_Files::Entry_Kind) override { return true; }
    void Add(std::string_view name, Vorn::Named_Files::Entry_Kind, std::int64_t size,
             std::uint64_t) override {
        Text += std::string(name) + "=" + std::to_string(size) + " ";
    }
    std::string Text;
};

void Check_Text_Files() {
    Check("a text file is committed when the program closes it", [](std::string& what) {
        if (!Write_File("notes.txt", "w", "first line\n", true))
            return what = "not written", false;
        what = Read_File("notes.txt");
        return what == "first line\n";
    });
    Check("a text file closed without a commit keeps its content", [](std::string& what) {
        if (!Write_File("notes.txt", "w", "lost\n", false))
            return what = "not written", false;
        what = Read_File("notes.txt");
        return what == "first line\n";
    });
    Check("appending follows the old content", [](std::string& what) {
        if (!Write_File("docs/a.txt", "a", ", beta", true))
            return what = "not written", false;
        what = Read_File("docs/a.txt");
        return what == "alpha, beta";
    });
    Check("the named directories give the other roots, read-only", [](std::string& what) {
        what = Read_File("//docs/a.txt");
        const bool refused = Vorn::Crtl::Stdio::fopen("//docs/a.txt", "w") == Stdio::Null_Stream;
        return what == "alpha, beta" && refused;
    });
    Check("a file of the library is written into the package state", [](std::string& what) {
        const std::string before = Read_File("//state/conf");
        if (!Write_File("//state/conf", "w", "mine\n", true))
            return what = "not written", false;
        what = before + "|" + Read_File("//state/conf");
        return what == "library's\n|mine\n";
    });
}

void Check_Directories() {
    auto& provider = Vorn::Named_Files::Provider();
    Check("directory operations go to the files server", [&](std::string& what) {
        provider.Create_Directory("made");
        provider.Copy_File("docs/a.txt", "made/copy.txt");
        provider.Rename("made/copy.txt", "made/moved.txt");
        Listing listing;
        provider.Search("made", listing);
        what = listing.Text;
        return listing.Text == "moved.txt=11 " && provider.Size("made/moved.txt") == 11 &&
               provider.Kind("made") == Vorn::Named_Files::Entry_Kind::DIRECTORY &&
               !provider.Exists("made/copy.txt");
    });
    Check("a directory with entries is not deleted", [&](std::string& what) {
        try {
            provider.Delete_Directory("made");
        } catch (const Vorn::File_Errors::Use_Error& error) {
            what = error.what();
        }
        provider.Delete_File("made/moved.txt");
        provider.Delete_Directory("made");
        return what == "'made' was not deleted (it may have entries)" && !provider.Exists("made");
    });
    Check("a missing directory on the way is a name error", [&](std::string& what) {
        try {
            provider.Kind("none/x");
        } catch (const Vorn::File_Errors::Name_Error& error) {
            what = error.what();
        }
        return what == "'none/x': there is no directory none";
    });
}

void Check_Settings(Paths::Writable_Directory_Client& root) {
    Check("settings are read through the directory's tree view", [&](std::string& what) {
        Config::Settings settings(root.Tree_Cap());
        const auto colour = Config::Get_Colour(settings, "settings/background/colour", 0);
        const int mode =
            Config::Get_Enumeration(settings, "settings/view/mode", "centre tile fill", 1);
        const bool missing = !Config::Contains(settings, "settings/none");
        Config::Clear(settings);
        what = std::to_string(colour) + " " + std::to_string(mode);
        return colour == 0xAB'CDEF && mode == 2 && missing;
    });
}

void Check_Time() {
    Check("the clock is the run time's time source", [](std::string& what) {
        const std::uint64_t real = Vorn::Clock::Realtime();
        const std::uint64_t source = Vorn::Clock_Source::Realtime();
        what = std::to_string(real) + " " + std::to_string(source);
        return Vorn::Clock::Has_Clock() && source >= real && source - real < 10'000 * Ms;
    });
}

// The wait ends when the clock server's timer raises the program's signal, and not before.
void Check_Timer(Vorn::Invocation::Cap timer_cap) {
    Check("a timer wait ends once its delay has passed", [&](std::string& what) {
        Vorn::Interfaces::Time::Timer::Client::Timer_Client timer(timer_cap);
        const std::uint64_t before = Vorn::Clock::Monotonic();
        Vorn::Timer_Waits::Wait(timer, 100);
        const std::uint64_t first = Vorn::Clock::Monotonic() - before;
        Vorn::Timer_Waits::Wait(timer, 20);
        const std::uint64_t second = Vorn::Clock::Monotonic() - before - first;
        what = std::to_string(first / Ms) + " ms, then " + std::to_string(second / Ms) + " ms";
        return first >= 100 * Ms && second >= 20 * Ms;
    });
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    if (call.Caps.size() < 6) {
        Result("the launch call brings six caps", false);
        Finish(call);
    }
    SC::Use_Capabilities(call.Caps[0], 0, 0, call.Caps[1]);
    Paths::Writable_Directory_Client root(call.Caps[2]);

    Check("the roles bind", [&](std::string& what) {
        Paths::Bind_Role("Files.Current_Writable_Directory", call.Caps[2]);
        const Vorn::Invocation::Cap library =
            root.Get_Directory(root.Find_Entry("lib")).Get_Interface();
        const Vorn::Invocation::Cap state =
            root.Get_Writable_Directory(root.Find_Entry("state")).Get_Interface();
        Paths::Bind_Role("files.package_library", library);
        Paths::Bind_Role("FILES.PACKAGE_STATE", state);
        Paths::Bind_Role("Files.Named_Directories", call.Caps[4]);
        Vorn::Clock::Set_Clock(call.Caps[3]);
        what = Paths::Current_Path();
        return Paths::Has_Current_Directory() && library != 0 && state != 0 &&
               Vorn::File_Streams::Has_Provider() && Vorn::Named_Files::Has_Provider();
    });
    Check_Text_Files();
    Check_Directories();
    Check_Settings(root);
    Check_Time();
    Check_Timer(call.Caps[5]);
    Finish(call);
}
