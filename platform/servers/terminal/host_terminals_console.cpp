// The served terminal's operations over the host terminal.
#include "platform/servers/terminal/host_terminals_console.hpp"

#include <array>
#include <stdexcept>
#include <vector>

namespace Vorn::Host_Terminals {

namespace Terminal = Vorn::Interfaces::Screens::Terminal;

// Serves a terminal's reads, writes and screen operations over one host device. Output operations
// ask output_ for bytes and send them to the device. Input gathers as raw bytes in pending_; with
// line editing on it leaves as lines, with it off the decoder turns it into keys that queue in
// keys_. A terminal's own line editing bypasses that buffer. Both input paths share pending_, so
// switching modes decides what becomes of input already taken.
Console::Console(Vorn::Server::Server_Context& context, Device::Host_Device& device)
    : context_(context), device_(device) {
    if (device_.Output_Is_Terminal()) {
        auto ansi = std::make_unique<Output::Ansi_Output>(device_.Size());
        // A non-owning view of the object output_ holds, kept because Get_Size must call Resize on
        // it; it stays null for plain output.
        ansi_ = ansi.get();
        output_ = std::move(ansi);
    } else {
        output_ = std::make_unique<Output::Plain_Output>(Output::Size{});
    }
    device_.Guard();
    device_.Set_Mode(line_editing_, echo_);
}

// The four caps below differ just in interface id: all lead to this one object, so their holders
// share its modes and buffered input.
Vorn::Invocation::Cap Console::Cap_Of(std::uint64_t interface_id) {
    return Terminal::Server::Cap_Of(context_, *this, interface_id);
}

Vorn::Invocation::Cap Console::Reader_Cap() {
    return Cap_Of(Terminal::Reader_Interface);
}
Vorn::Invocation::Cap Console::Writer_Cap() {
    return Cap_Of(Terminal::Writer_Interface);
}
Vorn::Invocation::Cap Console::Stream_Cap() {
    return Cap_Of(Terminal::Stream_Interface);
}
Vorn::Invocation::Cap Console::Terminal_Cap() {
    return Cap_Of(Terminal::Terminal_Interface);
}

// False means no new bytes, whether the time ran out or the input ended. Once ended_ is set the
// device is not read again.
bool Console::Fill(int timeout_ms) {
    if (ended_)
        return false;
    std::array<std::uint8_t, 4096> bytes;
    const Device::Received got = device_.Receive(bytes, timeout_ms);
    // Noted before the count is checked, so bytes that arrive together with the end are still
    // kept.
    if (got.Ended)
        ended_ = true;
    if (got.Count == 0)
        return false;
    pending_.append(reinterpret_cast<const char*>(bytes.data()), got.Count);
    return true;
}

bool Console::Have_Key(bool wait) {
    std::vector<Keys::Key> got;
    while (keys_.empty()) {
        // Only the bytes of one key are decoded, so that the rest stays for a line read.
        std::size_t used = 0;
        while (used < pending_.size() && got.empty()) {
            decoder_.Put({reinterpret_cast<const std::uint8_t*>(pending_.data()) + used, 1}, got);
            ++used;
        }
        pending_.erase(0, used);
        if (got.empty() && pending_.empty()) {
            // A half-read sequence gets a short wait even when the caller does not want to wait.
            // If nothing follows, the flush below turns what the decoder holds into keys, which is
            // how a lone Escape gets through.
            const int timeout = decoder_.Pending() ? Escape_Wait_Ms : wait ? -1 : 0;
            if (!Fill(timeout)) {
                decoder_.Flush(got);
                if (got.empty())
                    return false;
            }
        }
        for (const Keys::Key& key : got)
            if (keys_.size() < Most_Keys)
                keys_.push_back(key);
        got.clear();
    }
    return true;
}

void Console::Echo_Typed(std::span<const std::uint8_t> typed) {
    // The output takes 8-bit codes; what was typed beyond ASCII is not shown.
    std::vector<std::uint8_t> shown;
    for (const std::uint8_t byte : typed)
        if (byte < 0x80)
            shown.push_back(byte);
    device_.Send(output_->Write(shown));
}

std::uint64_t Console::Read_Line(std::span<std::uint8_t> data) {
    if (data.empty())
        return 0;
    // The Linux terminal edits and echoes the line; a line of nothing is its end of file.
    if (device_.Input_Is_Terminal())
        return device_.Receive(data, -1).Count;
    // Ends at a line feed or when the input gives out; in the latter case what is left counts as
    // the last line.
    while (pending_.find('\n') == std::string::npos && Fill(-1)) {
    }
    const std::size_t line_end = pending_.find('\n');
    const std::size_t line = line_end == std::string::npos ? pending_.size() : line_end + 1;
    // A line longer than the room is handed out in parts: "hello\n" read with room for 4 gives
    // "hell", and "o\n" stays for the next call.
    const std::size_t count = std::min(line, data.size());
    std::copy_n(pending_.begin(), count, data.begin());
    pending_.erase(0, count);
    if (echo_)
        Echo_Typed(data.first(count));
    return count;
}

// A skipped key leaves count at 0, so the wait goes on: a special key followed by "a" returns 1
// byte, not 0.
std::uint64_t Console::Read_Typed(std::span<std::uint8_t> data) {
    std::size_t count = 0;
    // The first character is waited for, the rest only taken when typed already; special
    // keys and characters beyond ASCII are not characters of the stream.
    while (count < data.size() && Have_Key(count == 0)) {
        const Keys::Key key = keys_.front();
        keys_.pop_front();
        if (key.Code < 0x80)
            data[count++] = static_cast<std::uint8_t>(key.Code);
    }
    return count;
}

std::uint64_t Console::Read(std::span<std::uint8_t> data) {
    device_.Send(output_->Before_Input());
    return line_editing_ ? Read_Line(data) : Read_Typed(data);
}

void Console::Write(std::span<const std::uint8_t> data) {
    device_.Send(output_->Write(data));
}

Terminal::Terminal_Size Console::Get_Size() {
    // The grid follows a resized host window when the size is asked for; plain output keeps its
    // default size.
    if (ansi_ != nullptr)
        ansi_->Resize(device_.Size());
    const Output::Size size = output_->Grid();
    return {size.Columns, size.Rows};
}

void Console::Move_Cursor(Vorn::Invocation::Word column, Vorn::Invocation::Word row) {
    device_.Send(output_->Move_Cursor(column, row));
}

void Console::Clear() {
    device_.Send(output_->Clear());
}

void Console::Clear_To_End_Of_Line() {
    device_.Send(output_->Clear_To_End_Of_Line());
}

void Console::Scroll(std::int32_t lines) {
    device_.Send(output_->Scroll(lines));
}

void Console::Set_Attributes(bool bold, bool reverse) {
    device_.Send(output_->Set_Attributes(bold, reverse));
}

// Refused under line editing, where the same bytes belong to line reads.
Terminal::Terminal_Key Console::Read_Key() {
    if (line_editing_)
        throw std::runtime_error("line editing is on");
    device_.Send(output_->Before_Input());
    if (!Have_Key(true))
        throw std::runtime_error("terminal: the input has ended");
    const Keys::Key key = keys_.front();
    keys_.pop_front();
    return {key.Code, key.Modifiers};
}

void Console::Disable_Line_Editing() {
    if (!line_editing_)
        return;
    line_editing_ = false;
    device_.Set_Mode(false, echo_);
}

void Console::Enable_Line_Editing() {
    if (line_editing_)
        return;
    line_editing_ = true;
    // Keys typed ahead are dropped, as a console drops its queued keys; a pipe's bytes are
    // what is still to come, and stay.
    keys_.clear();
    std::vector<Keys::Key> dropped;
    // Empties the decoder of a half-read sequence, which would otherwise join the first bytes of a
    // later key.
    decoder_.Flush(dropped);
    // Line reads from a terminal go straight to the device, so bytes left here would turn up as
    // stale keys once line editing is off again.
    if (device_.Input_Is_Terminal())
        pending_.clear();
    device_.Set_Mode(true, echo_);
}

void Console::Enable_Echo() {
    echo_ = true;
    // The device takes both flags together, so the unchanged one is passed along. For input that
    // is not a terminal, echo_ also decides whether Read_Line echoes.
    device_.Set_Mode(line_editing_, echo_);
}

void Console::Disable_Echo() {
    echo_ = false;
    device_.Set_Mode(line_editing_, echo_);
}

} // namespace Vorn::Host_Terminals
