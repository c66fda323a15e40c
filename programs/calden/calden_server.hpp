// Calden_Server: the body of Calden, the server the replacement tests drive. It serves a named
// object, whose name is the name it was given and how many times Name was answered before, and
// held-call objects, whose Wait is held until Answer. Its state (the name, the count and the
// identifiers of its two objects) goes through the replacement layer, so that a new version
// can take the server over, or a saved state be restored, and clients keep talking to the same
// objects. Given a target, Calden is a helper: before it serves it waits on the target and
// takes the outcome as its name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/interfaces/caps/bank_constructor_client.hpp"
#include "library/interfaces/common/named_server.hpp"
#include "library/interfaces/held_call_client.hpp"
#include "library/interfaces/held_call_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/replacement/replacement.hpp"
#include "library/runtime/streams.hpp"
#include "library/server/server.hpp"

namespace Vorn::Calden_Server {

using Vorn::Invocation::Cap;

// The format of Calden's part of a saved state, the only one read back.
constexpr std::uint32_t State_Format = 2;

class Named_Server final : public Vorn::Interfaces::Common::Named::Server::Named_Interface {
  public:
    Cap Named_Cap() override;
    // The name, a blank and the count; a helper's name instead when it has a target.
    std::string Name() override;
};

class Held_Server final : public Vorn::Interfaces::Held_Call::Server::Held_Call_Interface {
  public:
    Cap Resource_Cap() override;
    void Release() override;
    Cap Held_Call_Cap() override;
    // Held until an Answer to this object; then the value answered.
    std::int32_t Wait() override;
    std::int32_t Wait_With(std::string_view text) override;
    // The Wait and Wait_With calls held for this object.
    std::int32_t Waiting() override;
    // Answers the object's held calls, Waits first, each in arrival order.
    void Answer(std::int32_t value) override;
    // A further object, not part of the saved state.
    Vorn::Interfaces::Held_Call::Client::Held_Call_Client Another() override;
};

struct Served_Caps {
    Cap Served = 0;
    Cap Control = 0;
    Cap Saver = 0;
    Cap Held = 0;
};

// Attaches the two objects (under the identifiers a state gave back) and makes the program
// replaceable; the name and the cap-set service are the given ones unless a state was read.
// Only the clients' interface caps are taken; no call is made.
Served_Caps Attach_Objects(
    std::string_view name,
    Vorn::Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client& cap_set_service,
    Vorn::Interfaces::Held_Call::Client::Held_Call_Client& target);

// The program's reader and writer of its part of the state (Bad_State when it refuses one).
void Read_State(Vorn::Streams::Root_Stream& stream, Vorn::Replacement::Named_Caps& caps);
void Write_State(Vorn::Streams::Root_Stream& stream, Vorn::Replacement::Named_Caps& caps);

// A helper's wait on its target, then the server loop; does not return.
[[noreturn]] void Start();

Vorn::Server::Server_Context& Context();

} // namespace Vorn::Calden_Server
