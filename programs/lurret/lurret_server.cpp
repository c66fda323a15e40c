// The page probe.
#include "programs/lurret/lurret_server.hpp"

#include <stdexcept>
#include <string>

#include "library/interfaces/common/named_server.hpp"
#include "library/interfaces/streams/writer_client.hpp"
#include "library/interfaces/streams/writer_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "programs/holder_output/holder_output.hpp"

namespace Vorn::Lurret_Server {

namespace {

namespace SC = System_Calls;
namespace Named = Interfaces::Common::Named;
namespace Writer = Interfaces::Streams::Writer;
using Holder_Output::Hex_Image;
using Holder_Output::Put_Line;

// Tests that a buffer sent with a call stays intact while the receiver fills memory and takes
// checkpoints. Asking the named object for its name sends the patterned caller buffer to the
// target's Write; the writer object here is the receiving side, which checks the buffer, fills
// pages chunk by chunk, then reads pages and buffer back. Start sets the shared state and attaches
// both objects, so it comes before the cap getters and Serve.
constexpr int Checkpoint_Attempts = 5;

// Marks a failure whose message Fail has already written, so that Write does not report it a
// second time.
struct Probe_Failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Vorn::Server::Server_Context context;
std::uint32_t pages = 0;
// Zero means no checkpoint cap: Fill then writes its chunks without taking checkpoints.
Invocation::Cap checkpoint = 0;
Invocation::Cap target = 0;
alignas(4096) std::uint8_t caller_buffer[Buffer_Size];
// The invoke buffer, large enough for the caller's whole buffer to arrive in one call.
alignas(4096) std::uint8_t invoke_buffer[Buffer_Size + 4096];
alignas(4096) std::uint32_t fill_area[Max_Pages][1024];
// Empty until the first probe ends; afterwards it holds that probe's result.
std::string answer;

[[noreturn]] void Fail(const std::string& message) {
    Put_Line("lurret: " + message);
    throw Probe_Failed(message);
}

// The arithmetic wraps at 32 bits, and the odd multiplier gives each page its own value: page 0
// gets 0x5A5A0000, page 1 gets 0xF89179B1. Page 0's value is not zero, so an untouched page is
// told from a filled one.
std::uint32_t Value(std::uint32_t page) {
    return 0x5A5A0000u + page * 0x9E3779B1u;
}

bool Take_Checkpoint() {
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, checkpoint);
    SC::Receive_Words(record, 1);
    SC::Invoke_Capability(record);
    // The reply's word is read only once the call is known to have succeeded and to have brought a
    // word; any value but 1 counts as no checkpoint.
    return !Invocation::Failed(record) && Invocation::Sent_Word_Count(record) >= 1 &&
           SC::Get_Word_32(record, 0) == 1;
}

void Fill(std::span<const std::uint8_t> data, std::uint32_t& filled) {
    // Only whole chunks are filled: with 2 * Chunk_Pages + 1 pages the last page stays untouched,
    // and with fewer than Chunk_Pages the probe fails below.
    const std::uint32_t chunks = pages / Chunk_Pages;
    Put_Line("lurret: the filler's Write has a buffer of " + std::to_string(data.size()) +
             " bytes");
    if (chunks == 0)
        Fail("no pages to fill");
    // Checked before any page is written, so that a buffer that arrived wrong is told from one
    // that changed during the fill.
    if (!Check_Buffer(data))
        Fail("the buffer was wrong when the call began; length " + std::to_string(data.size()));
    for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) {
        for (std::uint32_t page = chunk * Chunk_Pages; page < (chunk + 1) * Chunk_Pages; ++page) {
            // Three words stand for the page: the first, the last of the first half and the last
            // of all. Adding the index makes a word that turns up in another's place show as
            // wrong.
            fill_area[page][0] = Value(page);
            fill_area[page][511] = Value(page) + 511;
            fill_area[page][1023] = Value(page) + 1023;
        }
        // The checkpoint is asked for inside the handler, while the Write call is still unanswered
        // and its buffer still needed.
        if (checkpoint != 0) {
            bool taken = false;
            for (int attempt = 0; attempt < Checkpoint_Attempts && !taken; ++attempt)
                taken = Take_Checkpoint();
            if (!taken)
                Fail("no checkpoint");
        }
        // Counts a chunk only after its checkpoint; being a reference, it still tells Write how
        // far the fill came when an exception ends it.
        filled = chunk + 1;
    }
    std::uint32_t wrong = 0;
    // A separate pass after the last checkpoint, so the early chunks are read back after all the
    // later ones were written.
    for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) {
        std::uint32_t wrong_in_chunk = 0;
        for (std::uint32_t page = chunk * Chunk_Pages; page < (chunk + 1) * Chunk_Pages; ++page) {
            const std::uint32_t* words = fill_area[page];
            if (words[0] == Value(page) && words[511] == Value(page) + 511 &&
                words[1023] == Value(page) + 1023)
                continue;
            // The count rises for each wrong page, but only the first four of a chunk are written
            // out.
            if (wrong_in_chunk++ < 4)
                Put_Line("lurret: page " + std::to_string(page) + " at " +
                         Hex_Image(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(words))) +
                         " holds " + Hex_Image(words[0]) + " " + Hex_Image(words[511]) + " " +
                         Hex_Image(words[1023]) + "; expected " + Hex_Image(Value(page)));
        }
        wrong += wrong_in_chunk;
    }
    if (wrong != 0)
        Fail(std::to_string(wrong) + " of " + std::to_string(pages) + " pages were wrong");
    if (!Check_Buffer(data))
        Fail("the buffer was wrong when the call ended");
    Put_Line("lurret: filled " + std::to_string(chunks * Chunk_Pages) +
             " pages, and read them and the buffer back");
}

class Writer_Object final : public Writer::Server::Writer_Interface {
  public:
    Invocation::Cap Writer_Cap() override {
        return Writer::Server::Cap_Of(context, *this, Writer::Writer_Interface);
    }
    void Write(std::span<const std::uint8_t> data) override {
        std::uint32_t filled = 0;
        try {
            Fill(data, filled);
        } catch (const Probe_Failed&) {
            // This handler must stand before the one for std::exception, which is a base of
            // Probe_Failed and would catch it too.
            throw;
        } catch (const std::exception& failure) {
            Put_Line(std::string("lurret: the filler raised ") + failure.what() + " after " +
                     std::to_string(filled) + " chunks");
            throw;
        }
    }
};

class Named_Object final : public Named::Server::Named_Interface {
  public:
    Invocation::Cap Named_Cap() override {
        return Named::Server::Cap_Of(context, *this, Named::Named_Interface);
    }
    std::string Name() override {
        // The probe runs once: later calls get the first result, and a failure is kept as well,
        // not tried again.
        if (!answer.empty())
            return answer;
        try {
            Writer::Client::Writer_Client filler(target);
            Invocation::Invocation_Record record;
            SC::Initialize_Send(record, filler.Write_Method_Cap());
            SC::Send_Buffer(record, Buffer_Size, caller_buffer, false);
            // Room for one word, which is printed as the error word if the call fails.
            SC::Receive_Words(record, 1);
            SC::Invoke_Capability(record);
            if (Invocation::Failed(record)) {
                Put_Line("lurret: the filler's Write failed: error word " +
                         std::to_string(SC::Get_Word_32(record, 0)));
                answer = "failed";
            } else {
                answer = "passed";
            }
        } catch (const std::exception& failure) {
            Put_Line(std::string("lurret: the call to the filler failed: ") + failure.what());
            answer = "failed";
        }
        return answer;
    }
};

Writer_Object writer;
Named_Object named;

} // namespace

bool Check_Buffer(std::span<const std::uint8_t> data) {
    // The length is compared first, so a shortened buffer fails even when the bytes that came are
    // right.
    if (data.size() != Buffer_Size)
        return false;
    for (std::size_t i = 0; i < data.size(); ++i)
        if (data[i] != (10 + 7 * i) % 251)
            return false;
    return true;
}

void Start(std::uint32_t pages_asked, Invocation::Cap checkpoint_cap, Invocation::Cap target_cap) {
    SC::Use_Buffer(invoke_buffer, sizeof invoke_buffer);
    // The clamp keeps every page index inside fill_area.
    pages = std::min(pages_asked, Max_Pages);
    checkpoint = checkpoint_cap;
    target = target_cap;
    // Must stay the same formula as in Check_Buffer. Bytes 0, 1 and 35 are 10, 17 and 4 (255 %
    // 251). The pattern repeats every 251 bytes, which does not divide 4096, so a neighbouring
    // page in the wrong place is noticed.
    for (std::size_t i = 0; i < Buffer_Size; ++i)
        caller_buffer[i] = static_cast<std::uint8_t>((10 + 7 * i) % 251);
    Named::Server::Attach(context, named);
    Writer::Server::Attach(context, writer);
}

Invocation::Cap Writer_Cap() {
    return Writer::Server::Interface_Cap_Of(context, writer);
}

Invocation::Cap Probe_Cap() {
    return Named::Server::Interface_Cap_Of(context, named);
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Lurret_Server
