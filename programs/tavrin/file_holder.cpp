// Tavrin's holder.
#include "programs/tavrin/file_holder.hpp"

#include <array>
#include <memory>
#include <string>

#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/core/file_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/restorable_server.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/server/server.hpp"
#include "programs/holder_output/holder_output.hpp"

namespace Vorn::File_Holder {

namespace {

namespace SC = System_Calls;
namespace Restorable = Interfaces::Processes::Restorable;
using Holder_Output::Put_Line;
using Interfaces::Objects::Invocation_Error;

// Longest text Check keeps for its failure line. Bytes past it are still read, so the loop ends at
// the end of the file, but they are dropped.
constexpr std::size_t Max_Text = 256;

Vorn::Server::Server_Context context;
// This client and the two below are null until Hold fills them. They live at namespace scope
// because Check uses them from a later call, after Hold has returned.
std::unique_ptr<Interfaces::Files::Writable_File::Client::Writable_File_Client> held_file;
std::unique_ptr<Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client>
    held_writer;
std::unique_ptr<Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client>
    held_reader;
// Set before Check runs, so a further restore does nothing. Check appends to the file and reads to
// its end, so a second run would start from 14 bytes, not 5.
bool restored_once = false;

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The expected values follow from Hold: "hello" is 5 bytes and the reader has taken "he".
// Appending the 9 bytes of " restored" makes 14, and the reader, going on from its place, gets
// "llo restored". A reader put back at the start would give "hello restored" and fail.
void Check() {
    const std::int32_t before = held_file->Size();
    held_writer->Write(Bytes(" restored"));
    std::string text;
    std::array<std::uint8_t, 64> buffer{};
    for (;;) {
        const std::uint64_t count = held_reader->Read(buffer);
        if (count == 0)
            break;
        // Keeps only what still fits: with 250 bytes held and 64 read, 6 are kept. The inner min
        // stops the unsigned subtraction from wrapping.
        const std::size_t kept =
            std::min<std::size_t>(count, Max_Text - std::min(Max_Text, text.size()));
        text.append(reinterpret_cast<const char*>(buffer.data()), kept);
    }
    const std::int32_t after = held_file->Size();
    if (before == 5 && text == "llo restored" && after == 14) {
        Put_Line(
            "tavrin: restored: the replaced file has its contents, and its writer and reader work");
        return;
    }
    Put_Line("tavrin: FAIL: restored: size " + std::to_string(before) + ", then read \"" + text +
             "\", then size " + std::to_string(after));
}

class Holder_Object final : public Restorable::Server::Restorable_Interface {
  public:
    Invocation::Cap Restorable_Cap() override {
        return Restorable::Server::Cap_Of(context, *this, Restorable::Restorable_Interface);
    }
    // A failed call to the file is caught here and becomes a FAIL line, so the error does not
    // leave the handler.
    void Restored() override {
        if (restored_once)
            return;
        restored_once = true;
        try {
            Check();
        } catch (const Invocation_Error&) {
            Put_Line("tavrin: FAIL: restored: a call to the file failed");
        }
    }
};

Holder_Object holder;

} // namespace

// Returns the launched file server's Control cap, which Run passes on. An Invocation_Error thrown
// here is not caught, so it reaches the caller.
Invocation::Cap Hold(Invocation::Cap find_command, Invocation::Cap cap_set_service) {
    Restorable::Server::Attach(context, holder);
    Interfaces::Commands::Lookup::Client::Lookup_Client finder(find_command);
    Interfaces::Processes::Launch::Client::Launch_Client file = finder.Find("file");
    const Invocation::Cap launch = file.Launch_Command(SC::Own_Bank::Cap());
    const auto started = Core::File_Client::Launch(launch, SC::Create_Endpoint_Capability(),
                                                   cap_set_service, 0, 0, 0);
    // The launch cap is needed for the one launch only; what is used afterwards comes from
    // started.
    SC::Delete_Cap(launch);
    file.Close();
    held_file = std::make_unique<Interfaces::Files::Writable_File::Client::Writable_File_Client>(
        started.File);
    Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client first =
        held_file->Rewrite();
    first.Write(Bytes("hello"));
    // The writer that stored "hello" is released before the appending writer and the reader are
    // opened.
    first.Release_And_Close();
    held_writer =
        std::make_unique<Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client>(
            held_file->Append().Get_Interface());
    held_reader =
        std::make_unique<Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client>(
            held_file->Open_Reader().Get_Interface());
    std::array<std::uint8_t, 2> two{};
    // Moves the reader off the first byte, so that Check can tell a kept position from a reset
    // one.
    if (held_reader->Read(two) != 2)
        throw Invocation_Error("the reader read nothing");
    Put_Line("tavrin: holding a file with a writer and a reader open");
    return started.Control;
}

// Run after Hold, which attaches holder to this context.
void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::File_Holder
