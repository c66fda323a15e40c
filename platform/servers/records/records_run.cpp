// The program "records": the file server showing its file as the rows of a record list. The
// generated main has declared Previous and Saved first and listed the launch call's caps under
// their short names.
#include "platform/servers/records/records_main.hpp"

#include "platform/servers/file/file_server.hpp"

namespace Vorn::Platform::Records {

namespace {

namespace Launch = Command_Line::Launch;

constexpr int Previous_Slot = 3;
constexpr int Saved_Slot = 4;

} // namespace

void Run(Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client&,
         Interfaces::Time::Clock::Client::Clock_Client&, std::string_view Host_File,
         bool New_Host_File, Invocation::Cap& File, Invocation::Cap& Control,
         Interfaces::Processes::Replaceable::Client::Replaceable_Client&,
         Interfaces::Streams::Reader::Client::Reader_Client&) {
    const Launch::Launch_Call& call = Program_Launch_Call();
    const File_Server::Launched launched =
        File_Server::Launch(File_Server::Flavour::RECORDS, Launch::Cap_Of(call, Previous_Slot),
                            Launch::Cap_Of(call, Saved_Slot), Host_File, New_Host_File);
    File = launched.File;
    Control = launched.Control;
}

void Serve() {
    File_Server::Serve();
}

} // namespace Vorn::Platform::Records
