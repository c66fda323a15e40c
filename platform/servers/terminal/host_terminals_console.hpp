// The served terminal: a Vorn Screens.Terminal over the Linux terminal of the stand-in. With
// line editing on, Read gives whole lines (edited by the Linux terminal itself, or taken line by
// line from a pipe and echoed here); with it off, Read_Key gives keys one by one, unechoed.
//
// Reads wait in the call for input: the stand-in serves one terminal to one program at a time,
// so a held read keeps the terminal's other callers waiting until a key comes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>

#include "library/interfaces/screens/terminal_server.hpp"
#include "platform/servers/terminal/host_terminals_device.hpp"
#include "platform/servers/terminal/host_terminals_keys.hpp"
#include "platform/servers/terminal/host_terminals_output.hpp"

namespace Vorn::Host_Terminals {

// The keys kept unread, as many as a console's key ring holds; more are dropped.
inline constexpr std::size_t Most_Keys = 256;
// How long the rest of an escape sequence is waited for before a lone Escape is a key.
inline constexpr int Escape_Wait_Ms = 30;

class Console final : public Vorn::Interfaces::Screens::Terminal::Server::Terminal_Interface {
  public:
    Console(Vorn::Server::Server_Context& context, Device::Host_Device& device);

    Vorn::Invocation::Cap Reader_Cap() override;
    Vorn::Invocation::Cap Writer_Cap() override;
    Vorn::Invocation::Cap Stream_Cap() override;
    Vorn::Invocation::Cap Terminal_Cap() override;
    std::uint64_t Read(std::span<std::uint8_t> data) override;
    void Write(std::span<const std::uint8_t> data) override;
    Vorn::Interfaces::Screens::Terminal::Terminal_Size Get_Size() override;
    void Move_Cursor(Vorn::Invocation::Word column, Vorn::Invocation::Word row) override;
    void Clear() override;
    void Clear_To_End_Of_Line() override;
    void Scroll(std::int32_t lines) override;
    void Set_Attributes(bool bold, bool reverse) override;
    Vorn::Interfaces::Screens::Terminal::Terminal_Key Read_Key() override;
    void Disable_Line_Editing() override;
    void Enable_Line_Editing() override;
    void Enable_Echo() override;
    void Disable_Echo() override;

  private:
    Vorn::Invocation::Cap Cap_Of(std::uint64_t interface_id);
    // Reads more input into pending_, waiting at most timeout_ms; false when none came.
    bool Fill(int timeout_ms);
    // Decodes pending bytes until a key is there, reading more as needed; false at the end of
    // the input. With wait false, only what is there already.
    bool Have_Key(bool wait);
    std::uint64_t Read_Line(std::span<std::uint8_t> data);
    std::uint64_t Read_Typed(std::span<std::uint8_t> data);
    void Echo_Typed(std::span<const std::uint8_t> typed);

    Vorn::Server::Server_Context& context_;
    Device::Host_Device& device_;
    std::unique_ptr<Output::Screen_Output> output_;
    Output::Ansi_Output* ansi_ = nullptr;
    bool line_editing_ = true;
    bool echo_ = true;
    // Input read but not yet taken, and the keys decoded from it.
    std::string pending_;
    Keys::Decoder decoder_;
    std::deque<Keys::Key> keys_;
    bool ended_ = false;
};

} // namespace Vorn::Host_Terminals
