// Vorn.Keyboard_Driver.Server: the keyboard driver stand-in. It reads the machine's PS/2
// controller through its port caps when the keyboard's interrupt comes, decodes the scan codes
// and calls every listener added to its Devices.Event_Source with one key word for each key
// pressed. It publishes its Devices.Input_Controller, whose parent 1 is that event source.
//
// Keys come in lines (the machine's key script, or a line typed at the host's terminal). After
// each line the driver waits until the machine has been quiet for a moment before it takes the
// next one, so that a scripted line is typed once the program it is meant for has asked for it,
// as a person would type it after the prompt. (With fast time "a moment" passes as soon as every
// process waits.)
#pragma once

#include <cstdint>

#include "library/interfaces/devices/input_controller_server.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Keyboard_Driver::Server {

using Invocation::Cap;

namespace Caps {
constexpr Cap Create_Endpoint = 2;
constexpr Cap Data_Port = 3;     // 16#60#, read
constexpr Cap Status_Port = 4;   // 16#64#, read
constexpr Cap Interrupt = 5;     // vector 33, the keyboard's line
constexpr Cap Create_Signal = 6; // without it the controller is polled
} // namespace Caps

constexpr int Interrupt_Signal = 8;
constexpr std::uint64_t Line_Pause_Ns = 100'000'000;
// How often the controller is looked at when its interrupt cannot be had.
constexpr std::uint64_t Poll_Ns = 20'000'000;
constexpr std::size_t Most_Listeners = 16;

class Controller final
    : public Interfaces::Devices::Input_Controller::Server::Input_Controller_Interface {
  public:
    Cap Event_Source_Cap() override;
    Cap Input_Controller_Cap() override;
    // Keeps the listener's cap (at most 16 listeners; more are refused). The listener is
    // called only after the reply: it may be waiting for it.
    void
    Add_Listener(Interfaces::Devices::Event_Listener::Event_Listener_Object& listener) override;
};

// Publishes the controller, takes the interrupt and serves for ever.
[[noreturn]] void Start();

} // namespace Vorn::Keyboard_Driver::Server
