// The program "directory": the directory server. The generated main has declared Previous and
// Saved first and listed the launch call's caps under their short names.
#include "platform/servers/directory/directory_main.hpp"

#include "platform/servers/directory/directory_server.hpp"

namespace Vorn::Platform::Directory {

namespace {

namespace Launch = Command_Line::Launch;

constexpr int Previous_Slot = 6;
constexpr int Saved_Slot = 7;

} // namespace

void Run(Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client&,
         Interfaces::Time::Clock::Client::Clock_Client&,
         Interfaces::Processes::Launch::Client::Launch_Client&,
         Interfaces::Processes::Launch::Client::Launch_Client&,
         Interfaces::Files::Kind_Table::Client::Kind_Table_Client&, std::string_view Host_Folder,
         Invocation::Cap& Directory, Invocation::Cap& Control, Invocation::Cap& Admin,
         Interfaces::Processes::Replaceable::Client::Replaceable_Client&,
         Interfaces::Streams::Reader::Client::Reader_Client&) {
    const Launch::Launch_Call& call = Program_Launch_Call();
    const Directory_Server::Launched launched = Directory_Server::Launch(
        Launch::Cap_Of(call, Previous_Slot), Launch::Cap_Of(call, Saved_Slot), Host_Folder);
    Directory = launched.Directory;
    Control = launched.Control;
    Admin = launched.Admin;
}

void Serve() {
    Directory_Server::Serve();
}

} // namespace Vorn::Platform::Directory
