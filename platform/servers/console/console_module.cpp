// The console module's output stream and its switch.
#include "platform/servers/console/console_module.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <vector>

#include "library/devices/port_io.hpp"
#include "library/interfaces/modules/console_switch.hpp"
#include "library/interfaces/streams/writer.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/servers/boot_module/boot_module.hpp"

namespace Vorn::Platform::Console {

namespace {

namespace SC = System_Calls;
namespace Ports = Devices::Port_IO;
namespace Writer = Interfaces::Streams::Writer;

constexpr std::uint8_t Cursor_High = 14;
constexpr std::uint8_t Cursor_Low = 15;

Output* served = nullptr;

// A forwarded write carries this word and then the token of the console module it was first
// written to; a module that forwards it again keeps that token. A write that comes back to the
// module it started from has gone round (the new console forwards back to it) and is dropped.
// A Write's words mean nothing otherwise.
constexpr Invocation::Word Forward_Mark = 0xC0A5'01E5;

// This module's token: its host process number, which no other running module has.
Invocation::Word Own_Token() {
    static const auto token = static_cast<Invocation::Word>(::getpid());
    return token;
}

// The token of the module the write being served started from.
Invocation::Word origin = 0;

// Console 3: invoked as it is, with one cap or none. Caps past the first are not kept.
void Handle_Switch(Invocation_Record& record) {
    const int caps = Invocation::Sent_Cap_Count(record);
    const Cap console = caps > 0 ? record.Caps[0] : Cap{0};
    for (int i = 1; i < caps; ++i)
        SC::Delete_Cap(record.Caps[static_cast<std::size_t>(i)]);
    if (served != nullptr)
        served->Switch(console);
    else
        SC::Delete_Cap(console);
    if (record.Reply_Cap != 0)
        SC::Initialize_Reply(record, record.Reply_Cap);
}

// Only the switch takes a cap; a cap sent with anything else is not kept. A forwarded write
// that came back is dropped here, before it is drawn or forwarded again.
void Before_Dispatch(Invocation_Record& record) {
    const bool to_switch =
        record.Endpoint() == Interfaces::Modules::Console_Switch::Console_Switch_Interface;
    Server::Drop_Sent_Caps(record, to_switch ? Invocation::Max_Caps : 0);
    if (record.Endpoint() != Writer::Write_Endpoint)
        return;
    const bool forwarded = SC::Get_Word_32(record, 0) == Forward_Mark;
    origin = forwarded ? SC::Get_Word_32(record, 1) : Own_Token();
    if (forwarded && origin == Own_Token() && served != nullptr) {
        served->Stop_Forwarding();
        record.Set_Endpoint(0);
    }
}

void Append(int fd, std::span<const std::uint8_t> data) {
    while (fd >= 0 && !data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n <= 0)
            return;
        data = data.subspan(static_cast<std::size_t>(n));
    }
}

} // namespace

std::string Log_Path() {
    const char* machine = std::getenv("VORN_MACHINE");
    if (machine == nullptr || *machine == '\0')
        return {};
    return std::string(machine) + "/console.log";
}

Output::Output(Server::Server_Context& context, std::optional<Text_Page> page, Cap crt, int log)
    : context_(context), page_(page), crt_(crt), log_(log), drawing_(page.has_value()) {
    if (page_) {
        page_->Start_Below_Text();
        Move_Cursor();
    }
}

Cap Output::Writer_Cap() {
    return Writer::Server::Cap_Of(context_, *this, Writer::Writer_Interface);
}

void Output::Write(std::span<const std::uint8_t> data) {
    Append(log_, data);
    if (forward_ != 0) {
        // The bytes lie in the invoke buffer, which the forwarded write fills anew.
        const std::vector<std::uint8_t> copy(data.begin(), data.end());
        Invocation_Record record;
        SC::Initialize_Send(record, forward_);
        SC::Send_Word(record, Forward_Mark);
        SC::Send_Word(record, origin);
        if (!copy.empty())
            SC::Send_Storage_Array(record, copy, false);
        Invocation::Clear_Flag(record, Invocation::Invocation_Flag::BLOCK);
        Invocation::Clear_Flag(record, Invocation::Invocation_Flag::CREATE_REPLY_CAP);
        SC::Invoke_Capability(record);
        if (Invocation::Failed(record))
            Stop_Forwarding();
        return;
    }
    if (!drawing_ || !page_)
        return;
    page_->Draw(data);
    Move_Cursor();
}

void Output::Switch(Cap console) {
    drawing_ = false;
    if (console == 0)
        return;
    const Cap write = SC::Get_Interface_Cap(console, Writer::Write_Slot);
    SC::Delete_Cap(console);
    if (write == 0)
        return;
    Stop_Forwarding();
    forward_ = write;
}

void Output::Stop_Forwarding() {
    SC::Delete_Cap(forward_);
    forward_ = 0;
}

void Output::Move_Cursor() {
    if (crt_ == 0 || !page_)
        return;
    const std::uint16_t offset = page_->Cursor_Offset();
    const std::array<Ports::Port_Write, 4> writes{{
        {0, Cursor_High},
        {1, static_cast<std::uint8_t>(offset >> 8)},
        {0, Cursor_Low},
        {1, static_cast<std::uint8_t>(offset & 0xFF)},
    }};
    Ports::Out_8(crt_, writes);
}

void Serve_Output(Server::Server_Context& context, Output& output) {
    served = &output;
    Writer::Server::Attach(context, output);
    Server::Register_Handler(context, Interfaces::Modules::Console_Switch::Console_Switch_Interface,
                             Handle_Switch);
    Server::Set_Receive_Hook(context, Before_Dispatch);
    for (const Invocation::Endpoint_Id id :
         {Writer::Writer_Interface, Writer::Write_Endpoint,
          Interfaces::Modules::Console_Switch::Console_Switch_Interface})
        Boot_Module::Publish(id);
}

} // namespace Vorn::Platform::Console
