// Glemmer_Server: one screen surface of 32-bit pixels held in a region of the program's own
// bank, served as a Screens.Test_Surface, and the surface's event stream, served as a
// Streams.Reader. A test resizes the surface and injects input events; whatever draws on it
// maps the pixels, reports damage and reads the events, 16 bytes each, oldest first.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "library/interfaces/screens/test_surface_server.hpp"
#include "library/interfaces/streams/reader_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Glemmer_Server {

using Vorn::Invocation::Cap;
using Vorn::Invocation::Word;

constexpr Word Start_Width = 320;
constexpr Word Start_Height = 200;

// A call the surface does not take: the stub answers it with EXCEPTION_RAISED.
struct Refused : std::runtime_error {
    explicit Refused(const std::string& message) : std::runtime_error(message) {}
};

class Glemmer final
    : public Vorn::Interfaces::Screens::Test_Surface::Server::Test_Surface_Interface {
  public:
    Cap Resource_Cap() override;
    // Nothing of its own: the stub detaches the surface after it.
    void Release() override;
    Cap Surface_Cap() override;
    Vorn::Interfaces::Screens::Surface::Surface_Size Get_Size() override;
    // Every caller gets the one Region_Access cap of the current buffer.
    Vorn::Interfaces::Storage::Region_Access::Client::Region_Access_Client Get_Buffer() override;
    void Damage(Word x, Word y, Word width, Word height) override;
    // Replaces the cap to signal (0: none) and signals nothing now.
    void Notify(Cap item) override;
    Vorn::Interfaces::Streams::Reader::Client::Reader_Client Events() override;
    Vorn::Interfaces::Screens::Surface::Pointer_State Get_Pointer() override;
    void Set_Cursor(Vorn::Interfaces::Screens::Surface::Cursor_Kind kind) override;
    Cap Screen_Cap() override;
    Cap Test_Surface_Cap() override;
    // Queues the event (a kind from 1 to 6), wakes the held reads and signals.
    void Inject(Word kind, Word word_1, Word word_2, Word word_3) override;
    // A new buffer of that size, then the resize event, the wake-up and the signal.
    void Set_Size(Word width, Word height) override;
};

class Event_Stream final : public Vorn::Interfaces::Streams::Reader::Server::Reader_Interface {
  public:
    Cap Reader_Cap() override;
    // Whole events into the buffer, oldest first; the call is held while there are none and
    // no notify cap is set.
    std::uint64_t Read(std::span<std::uint8_t> data) override;
};

Vorn::Server::Server_Context& Context();

// The buffer is reserved, mapped and in place before the old one is given up, so that a
// failure leaves the old size and buffer as they were.
void Allocate_Surface(Word width, Word height);

// Registers the invoke buffer, makes the 320 x 200 surface, attaches and publishes the surface
// and attaches its event stream. The create-endpoint cap must be in use already.
void Start();
// The server loop; does not return.
[[noreturn]] void Run();

} // namespace Vorn::Glemmer_Server
