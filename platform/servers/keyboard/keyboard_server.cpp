// Vorn.Keyboard_Driver.Server: the PS/2 keyboard's bytes to its listeners.
#include "platform/servers/keyboard/keyboard_server.hpp"

#include <array>
#include <vector>

#include "library/devices/port_io.hpp"
#include "library/interfaces/devices/event_listener_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "platform/servers/keyboard/keyboard_scan_codes.hpp"

namespace Vorn::Keyboard_Driver::Server {

namespace {

namespace SC = System_Calls;
namespace Port_IO = Devices::Port_IO;
namespace Input_Controller = Interfaces::Devices::Input_Controller;
namespace Event_Listener = Interfaces::Devices::Event_Listener;
using Invocation::Invocation_Record;

constexpr std::uint8_t Output_Full = 0x01;
constexpr std::uint8_t Mouse_Byte = 0x20;
// The most bytes taken in one drain, so that a controller that never empties cannot keep the
// driver from serving.
constexpr int Most_Bytes = 4096;

struct Listener {
    Cap Interface = 0; // the listener's interface cap, as it was added
    Cap Method = 0;    // its Handle_Event method cap, fetched before the first event
};

struct Driver_State {
    Vorn::Server::Server_Context Context;
    std::array<std::uint8_t, 4096> Invoke_Buffer{};
    Controller Served;
    Scan_Codes::Decoder Decoder;
    std::vector<Listener> Listeners;
    bool Paused = false;
};

Driver_State& State() {
    static Driver_State state;
    return state;
}

// One key word to every listener, without waiting for its answer; a listener that cannot be
// reached any more is forgotten.
void Send(std::uint32_t word) {
    std::vector<Listener>& listeners = State().Listeners;
    for (auto it = listeners.begin(); it != listeners.end();) {
        if (it->Method == 0) {
            try {
                Event_Listener::Client::Event_Listener_Client client(it->Interface);
                it->Method = client.Handle_Event_Method_Cap();
            } catch (const std::exception&) {
            }
        }
        bool reached = false;
        if (it->Method != 0) {
            Invocation_Record record;
            SC::Initialize_Send(record, it->Method);
            Invocation::Clear_Flag(record, Invocation::Invocation_Flag::CREATE_REPLY_CAP);
            SC::Send_Word(record, word);
            SC::Invoke_Capability(record);
            reached = !Invocation::Failed(record);
        }
        if (reached) {
            ++it;
            continue;
        }
        SC::Delete_Cap(it->Method);
        SC::Delete_Cap(it->Interface);
        it = listeners.erase(it);
    }
}

// Takes what the controller holds, up to the end of a typed line. Nothing is taken while
// nobody listens: the keys wait in the machine.
void Drain() {
    Driver_State& state = State();
    for (int taken = 0; !state.Paused && !state.Listeners.empty() && taken < Most_Bytes; ++taken) {
        const auto status = Port_IO::In_8(Caps::Status_Port, 0);
        if (!status.Ok() || (status.Value_Read & Output_Full) == 0)
            return;
        const auto byte = Port_IO::In_8(Caps::Data_Port, 0);
        if (!byte.Ok() || (status.Value_Read & Mouse_Byte) != 0)
            continue;
        if (const auto word = state.Decoder.Put(byte.Value_Read))
            Send(*word);
        state.Paused = state.Decoder.Line_Ended();
    }
}

void On_Interrupt() {
    // The drain follows the call, in the loop.
}

} // namespace

Cap Controller::Input_Controller_Cap() {
    return Input_Controller::Server::Cap_Of(State().Context, *this,
                                            Input_Controller::Input_Controller_Interface);
}

Cap Controller::Event_Source_Cap() {
    return Input_Controller::Server::Cap_Of(State().Context, *this,
                                            Input_Controller::Event_Source_Interface);
}

void Controller::Add_Listener(Event_Listener::Event_Listener_Object& listener) {
    std::vector<Listener>& listeners = State().Listeners;
    const Cap cap = listener.Event_Listener_Cap();
    if (listeners.size() >= Most_Listeners) {
        SC::Delete_Cap(cap);
        throw Program_Error("too many listeners");
    }
    if (cap == 0)
        throw Program_Error("no listener");
    listeners.push_back({cap, 0});
}

void Start() {
    Driver_State& state = State();
    SC::Use_Capabilities(Caps::Create_Endpoint, 0, 0, Caps::Create_Signal);
    SC::Use_Buffer(state.Invoke_Buffer.data(), state.Invoke_Buffer.size());
    Input_Controller::Server::Attach_And_Publish(state.Context, state.Served);
    Vorn::Server::Set_Signal_Handler(state.Context, Interrupt_Signal, On_Interrupt);
    // The keyboard's interrupt arrives as the signal. Without a create-signal cap, or when the
    // interrupt cap refuses it, the controller is polled instead.
    const Cap signal = SC::Create_Signal_Cap(Interrupt_Signal);
    bool interrupts = false;
    if (signal != 0) {
        Invocation_Record record;
        SC::Initialize_Send(record, Caps::Interrupt);
        SC::Send_Cap(record, signal);
        SC::Invoke_Capability(record);
        interrupts = !Invocation::Failed(record);
    }
    for (;;) {
        if (state.Paused)
            state.Paused = Vorn::Server::Receive_Message_Within(state.Context, Line_Pause_Ns);
        else if (interrupts)
            Vorn::Server::Receive_Message(state.Context);
        else
            Vorn::Server::Receive_Message_Within(state.Context, Poll_Ns);
        Drain();
    }
}

} // namespace Vorn::Keyboard_Driver::Server
