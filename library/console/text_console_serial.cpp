// The serial console mirror over the UART's transmit and line-status port caps.
#include "library/console/text_console_serial.hpp"

#include <algorithm>
#include <array>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Text_Console::Serial {

namespace {

namespace System_Calls = Vorn::System_Calls;
using Vorn::Invocation::Invocation_Record;

constexpr std::size_t Block_Size = 16; // the transmit queue of a 16550
constexpr std::size_t Batch_Size = 8;  // data words of one invocation
constexpr int Status_Polls = 10000;
constexpr std::uint32_t Transmitter_Empty = 0x20;

Cap Data_Port = 0;
Cap Status_Port = 0;
bool Console_On = false;
bool Trace_On = false;
Escape_Filter Filter;
std::array<std::uint8_t, Option_Buffer_Size> Option_Buffer{};

// Polls the line status until the transmitter is empty, the poll fails, or the polls run out;
// the block goes out in any case.
void Wait_For_Transmitter() {
    for (int i = 0; i < Status_Polls; ++i) {
        Invocation_Record record;
        System_Calls::Initialize_Send(record, Status_Port);
        System_Calls::Receive_Words(record, 1);
        System_Calls::Invoke_Capability(record);
        if (Vorn::Invocation::Failed(record))
            return;
        if ((System_Calls::Get_Word_32(record, 0) & Transmitter_Empty) != 0)
            return;
    }
}

// One block of at most 16 bytes: a status wait, then invocations of up to 8 bytes, one byte
// per data word. Replies are not looked at.
void Send_Block(std::span<const std::uint8_t> block) {
    Wait_For_Transmitter();
    for (std::size_t done = 0; done < block.size(); done += Batch_Size) {
        Invocation_Record record;
        System_Calls::Initialize_Send(record, Data_Port);
        for (const std::uint8_t byte :
             block.subspan(done, std::min(Batch_Size, block.size() - done)))
            System_Calls::Send_Word(record, byte);
        System_Calls::Invoke_Capability(record);
    }
}

} // namespace

void Start(Cap boot_options, Cap data_port, Cap status_port) {
    Data_Port = data_port;
    Status_Port = status_port;
    Console_On = Has_Option(boot_options, "serial-console");
    Trace_On = Has_Option(boot_options, "pointer-trace");
}

bool Has_Option(Cap boot_options, std::string_view name) {
    if (boot_options == 0)
        return false;
    Option_Buffer.fill(0);
    Invocation_Record record;
    System_Calls::Initialize_Send(record, boot_options);
    System_Calls::Send_Buffer(record, static_cast<Vorn::Invocation::Word>(Option_Buffer.size()),
                              Option_Buffer.data(), true);
    System_Calls::Receive_Words(record, 1);
    System_Calls::Invoke_Capability(record);
    if (Vorn::Invocation::Failed(record) || Vorn::Invocation::Sent_Word_Count(record) == 0)
        return false;
    return Option_Listed(Option_Buffer, System_Calls::Get_Word_32(record, 0), name);
}

void Put(std::string_view text) {
    if (!Console_On)
        return;
    // The kept bytes are gathered a block at a time: the same blocks as one Write_Raw of the
    // whole filtered text, without a buffer of the text's length.
    std::array<std::uint8_t, Block_Size> block;
    std::size_t used = 0;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (!Filter.Keep(byte))
            continue;
        block[used++] = byte;
        if (used == Block_Size) {
            Send_Block(block);
            used = 0;
        }
    }
    if (used > 0)
        Send_Block(std::span(block).first(used));
}

void Trace_Line(std::string_view message) {
    if (!Trace_On)
        return;
    // Message and line feed, blocked as one text.
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    const std::size_t whole = bytes.size() / Block_Size * Block_Size;
    Write_Raw(bytes.first(whole));
    std::array<std::uint8_t, Block_Size + 1> tail;
    const std::size_t rest = bytes.size() - whole;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(whole), rest, tail.begin());
    tail[rest] = '\n';
    Write_Raw(std::span(tail).first(rest + 1));
}

void Write_Raw(std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size(); done += Block_Size)
        Send_Block(bytes.subspan(done, std::min(Block_Size, bytes.size() - done)));
}

bool Serial_Console() {
    return Console_On;
}
bool Pointer_Trace() {
    return Trace_On;
}

} // namespace Vorn::Text_Console::Serial
