// Commands.Lookup.Find: the name goes as a text in the invoke buffer. A name the buffer cannot
// hold is refused as a failed call, like the other local errors of a stub, without entering
// the kernel.
#include "library/interfaces/commands/hooks.hpp"

#ifndef VORN_BOOT_BUILD
#include <string>

#include "library/interfaces/objects.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Interfaces::Commands::Hooks {

namespace SC = System_Calls;

Processes::Launch::Client::Launch_Client Lookup_Find(const Stubs::Call& call,
                                                     std::string_view name) {
    if (SC::Have_Buffer() && name.size() > SC::Buffer_Length())
        throw Objects::Invocation_Error(
            std::string(call.Message),
            static_cast<std::uint32_t>(Invocation::Error_Kind::BUFFER_TOO_SMALL));
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, call.Method_Cap);
    SC::Send_Text(record, name);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    Stubs::Check_Reply(record, call.Message);
    return Processes::Launch::Client::Launch_Client::To_Client(Stubs::Result_Cap(record, 0));
}

} // namespace Vorn::Interfaces::Commands::Hooks
#endif
