// The console module: console 1, the Streams.Writer that init and the boot modules write their
// lines to (its Write is init's output stream), recorded in the machine's console.log and drawn
// on the VGA text page; and console 3, the switch that ends the drawing when the boot is over or
// forwards every later write to the new console restore hands over.
//
// The caps init gives, in order: the text page (a device page cap), the CRT controller's ports
// 16#3D4#-16#3D5#, COM1's data and line-status ports, boot tags 8 and 1, COM2's data and
// line-status ports. Only the text page and the CRT ports are used.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "library/interfaces/streams/writer_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"
#include "platform/servers/console/console_text_page.hpp"

namespace Vorn::Platform::Console {

using Invocation::Cap;
using Invocation::Invocation_Record;

constexpr int Module_Caps = 8;
namespace Caps {
constexpr int Text_Page = 0;
constexpr int Crt_Ports = 1;
} // namespace Caps

// The file of the machine folder the lines are recorded in ($VORN_MACHINE/console.log).
std::string Log_Path();

class Output final : public Interfaces::Streams::Writer::Server::Writer_Interface {
  public:
    // page: the mapped text page, or none; crt: the CRT controller's ports, or 0; log: the file
    // the lines are appended to, or -1.
    Output(Server::Server_Context& context, std::optional<Text_Page> page, Cap crt, int log);

    Cap Writer_Cap() override;
    // Recorded in the log, then drawn (and the cursor moved) or forwarded; answered at once. A
    // forward is sent without waiting, so that no console it goes to can hold the module up; one
    // that cannot be sent gives the new console up (the boot is over: nothing is drawn again).
    void Write(std::span<const std::uint8_t> data) override;

    // Console 3 with no cap: no more drawing. With a cap (a Streams.Writer): from now on writes
    // are forwarded there.
    void Switch(Cap console);
    // Forwarding ends: the new console cannot be sent to, or a forwarded write came back to the
    // module (the new console leads back to it).
    void Stop_Forwarding();

    bool Drawing() const { return drawing_; }
    bool Forwarding() const { return forward_ != 0; }

  private:
    void Move_Cursor();

    Server::Server_Context& context_;
    std::optional<Text_Page> page_;
    Cap crt_;
    int log_;
    bool drawing_;
    Cap forward_ = 0; // the new console's Write method cap
};

// Registers console 1 (the Writer and its Write, published under their ids) and console 3.
void Serve_Output(Server::Server_Context& context, Output& output);

} // namespace Vorn::Platform::Console
