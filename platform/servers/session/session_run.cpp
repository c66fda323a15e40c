// The session: its launch is answered at once; then the start file's lines and, when
// interactive, the terminal's command lines are run as the shell runs them.
#include "platform/servers/session/session_main.hpp"

#include <optional>
#include <string>

#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/runtime/standard_streams.hpp"
#include "platform/servers/orvel/orvel_shell.hpp"

namespace Vorn::Core::Session {

namespace {

namespace Files = Interfaces::Files;
using Interfaces::Objects::Invocation_Error;

// A start file longer than this is not run.
constexpr std::size_t Max_Start_File = 64 * 1024;

// What Run leaves for Serve. The pointers are borrowed from Run's caller, so those clients must
// still exist when Serve runs; the find-command cap is kept by number and the start file's path as
// a copy.
struct Session_State {
    Invocation::Cap Find_Command = 0;
    Interfaces::Screens::Terminal::Client::Terminal_Client* Console = nullptr;
    Interfaces::Users::User::Client::User_Client* User = nullptr;
    Interfaces::Common::Resource::Client::Resource_Client* Window = nullptr;
    Files::Directory::Client::Directory_Client* System_Directory = nullptr;
    bool Interactive = false;
    std::string Startup;
};

Session_State state;

// The file's bytes; nothing when it is not a whole ordinary file of at most Max_Start_File.
std::optional<std::string> Read_File(Files::File::Client::File_Client& file) {
    auto reader = file.Open_Reader();
    std::string text;
    std::string buffer(4096, '\0');
    bool whole = true;
    try {
        for (;;) {
            const std::uint64_t count = reader.Read(
                std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
            if (count == 0)
                break;
            // A count larger than the buffer would make the append below run past its end, so it
            // is refused as well. A file of exactly 65536 bytes still passes; one more byte does
            // not.
            if (count > buffer.size() || text.size() + count > Max_Start_File) {
                whole = false;
                break;
            }
            text.append(buffer.data(), static_cast<std::size_t>(count));
        }
    } catch (const Invocation_Error&) {
        whole = false;
    }
    // Reached after success and failure alike, so the reader is given back in both cases; an error
    // from the release does not change the result.
    try {
        reader.Release();
    } catch (const Invocation_Error&) {
    }
    reader.Close();
    if (!whole)
        return std::nullopt;
    return text;
}

// The file at the path (names separated by "/") below the directory, or nothing.
std::optional<std::string> Read_Below(Files::Directory::Directory_Object& directory,
                                      std::string_view path) {
    // Takes one name off the path and calls itself for the rest: "a/b" finds directory "a" here
    // and file "b" one level down. Slashes at the front are skipped at each level, so "a//b" works
    // the same, while "a/" ends in an empty name and gives nothing.
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    const std::size_t slash = path.find('/');
    const std::string name(path.substr(0, slash));
    if (name.empty())
        return std::nullopt;
    const std::int32_t entry = directory.Find_Entry(name);
    // Only a positive entry number is taken as found.
    if (entry <= 0)
        return std::nullopt;
    if (slash == std::string_view::npos) {
        if (directory.Entry_File_Kind(entry) != Files::Directory::File_Kind::ORDINARY_FILE)
            return std::nullopt;
        auto file = directory.Get_Ordinary_File(entry);
        std::optional<std::string> text = Read_File(file);
        file.Close();
        return text;
    }
    if (directory.Entry_File_Kind(entry) != Files::Directory::File_Kind::DIRECTORY)
        return std::nullopt;
    auto below = directory.Get_Directory(entry);
    std::optional<std::string> text;
    // An error further down is caught here so that the directory client is still closed; the
    // caller then sees nothing found.
    try {
        text = Read_Below(below, path.substr(slash + 1));
    } catch (const Invocation_Error&) {
    }
    below.Close();
    return text;
}

// The user's home directory comes first and the system directory second. A file at home that is
// missing, too long or unreadable does not end the search: the system's file of the same path is
// then tried.
std::optional<std::string> Read_Start_File() {
    if (state.Startup.empty())
        return std::nullopt;
    // An interface of 0 means the session was given no user, so the home directory is skipped.
    if (state.User->Get_Interface() != 0) {
        try {
            auto home = state.User->Home_Directory();
            std::optional<std::string> text;
            // The inner try lets home be closed even when the search in it fails; the outer one
            // covers getting the home directory and closing it.
            try {
                text = Read_Below(home, state.Startup);
            } catch (const Invocation_Error&) {
            }
            home.Close();
            if (text)
                return text;
        } catch (const Invocation_Error&) {
        }
    }
    if (state.System_Directory->Get_Interface() != 0) {
        try {
            return Read_Below(*state.System_Directory, state.Startup);
        } catch (const Invocation_Error&) {
        }
    }
    return std::nullopt;
}

} // namespace

// Only stores what Serve needs and runs no command. Serve must be called after it, since the
// console, user, window and system directory pointers are null until then.
void Run(Interfaces::Caps::Cap::Client::Cap_Client&,
         Interfaces::Commands::Lookup::Client::Lookup_Client& Find_Command,
         Interfaces::Screens::Terminal::Client::Terminal_Client& Console,
         Interfaces::Time::Clock::Client::Clock_Client&,
         Interfaces::Time::Timer::Client::Timer_Client&,
         Interfaces::Users::Rights::Client::Rights_Client&,
         Files::Directory::Client::Directory_Client& System_Directory,
         Interfaces::Network::Remote_Hosts::Client::Remote_Hosts_Client&,
         Interfaces::Network::Status::Client::Status_Client&,
         Interfaces::Network::Resolver::Client::Resolver_Client&,
         Interfaces::Network::Http::Client::Http_Client&,
         Interfaces::Processes::System_Statistics::Client::System_Statistics_Client&,
         Interfaces::Processes::Observing::Client::Observing_Client&,
         Interfaces::Screens::Window_Opener::Client::Window_Opener_Client&,
         Interfaces::Users::User::Client::User_Client& User,
         Interfaces::Common::Resource::Client::Resource_Client& Window, bool Interactive,
         std::string_view Startup) {
    // The session runs after its launch is answered (Serve); the arguments are kept until then.
    state.Find_Command = Find_Command.Get_Interface();
    state.Console = &Console;
    state.User = &User;
    state.Window = &Window;
    state.System_Directory = &System_Directory;
    state.Interactive = Interactive;
    // Copied into a string because the view's characters may be gone by the time Serve reads them.
    state.Startup = std::string(Startup);
}

void Serve() {
    // The terminal's Read and Write are the session's standard streams, and its commands'.
    const bool console = state.Console->Get_Interface() != 0;
    // The streams are set before any line runs, so commands from the start file already use the
    // terminal. Without a terminal they are left as they are.
    if (console)
        Standard_Streams::Set(state.Console->Read_Method_Cap(), state.Console->Write_Method_Cap(),
                              state.Console->Write_Method_Cap());
    Interfaces::Commands::Lookup::Client::Lookup_Client finder(state.Find_Command);
    // Turns false when Run_Line returns false; that ends the start file and also keeps the
    // interactive part from starting.
    bool go_on = true;
    if (const std::optional<std::string> text = Read_Start_File()) {
        std::string_view lines = *text;
        while (go_on && !lines.empty()) {
            // With "a\nb" the first pass runs "a" and leaves "b"; the second finds no newline,
            // runs "b" and leaves an empty view, which ends the loop. An empty line between two
            // newlines is passed on as an empty line.
            const std::size_t end = lines.find('\n');
            go_on = Orvel_Shell::Run_Line(finder, lines.substr(0, end));
            lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        }
    }
    // Command lines are read only when there is a terminal to read them from, even if the session
    // was asked to be interactive.
    if (go_on && state.Interactive && console)
        Orvel_Shell::Run_Lines(state.Find_Command);
    // The window's owner learns that the session is over.
    if (state.Window->Get_Interface() != 0) {
        // The session is ending anyway, so a window that cannot be released is no reason to fail.
        try {
            state.Window->Release();
        } catch (const Invocation_Error&) {
        }
    }
}

} // namespace Vorn::Core::Session
