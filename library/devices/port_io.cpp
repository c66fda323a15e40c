// Port input and output through I/O port range caps.
#include "library/devices/port_io.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "library/kernel/system_calls.hpp"

#ifndef VORN_BOOT_BUILD
#include "library/kernel/errors.hpp"
#endif

namespace Vorn::Devices::Port_IO {

using Invocation::Invocation_Record;
using Invocation::Word;

namespace {

constexpr Word In_At_Control = 0x690;         // SEND, BLOCK, SEND_WORDS, RECV_WORDS
constexpr Word In_Control = 0x494;            // NO_TRACE, SEND, BLOCK, RECV_WORDS
constexpr Word In_16_At_Control = 0x694;      // NO_TRACE, SEND, BLOCK, SEND_WORDS, RECV_WORDS
constexpr Word Buffer_Control = 0x94;         // NO_TRACE, SEND, BLOCK; the buffer flags added
constexpr Word Out_Control = 0x290;           // SEND, BLOCK, SEND_WORDS
constexpr Word Out_Traceless_Control = 0x294; // NO_TRACE, SEND, BLOCK, SEND_WORDS
constexpr Word Offset_32_Marker = 0xFFFF'FF00;
constexpr std::size_t Words_Per_Invocation = 8;
constexpr std::size_t Buffer_Piece = 4096;

// A reply value cut to the operation's width; the full build refuses a wider one.
template <typename Value> Value Narrow(Word word) {
#ifndef VORN_BOOT_BUILD
    if (word > Word{static_cast<Value>(~Value{0})})
        throw Range_Error("port value out of range");
#endif
    return static_cast<Value>(word);
}

// A fresh record on the port: no reply cap, endpoint and identifier 0.
Invocation_Record Record(Cap port, Word control) {
    Invocation_Record record{};
    record.Capability = port;
    record.Control = control;
    return record;
}

void Put_Words(Invocation_Record& record, std::initializer_list<Word> words) {
    int count = 0;
    for (Word word : words)
        record.Data[count++] = word;
    Invocation::Set_Last_Sent_Word(record, count - 1);
}

Word Offset_Word(Port_Offset offset, Word value) {
    return Word{offset} | (value << 8);
}

// One read: data word 0 of the reply, cut to the value's width.
template <typename Value> Result<Value> Read_One(Cap port, Word control, const Word* offset) {
    Invocation_Record record = Record(port, control);
    if (offset != nullptr)
        Put_Words(record, {*offset});
    System_Calls::Invoke_Capability(record);
    Result<Value> result;
    result.Error = Invocation::Error_Code(record);
    if (result.Ok())
        result.Value_Read = Narrow<Value>(System_Calls::Get_Word_32(record, 0));
    return result;
}

Status Send(Invocation_Record record) {
    System_Calls::Invoke_Capability(record);
    return {Invocation::Error_Code(record)};
}

// Sends the elements in pieces of up to 8 words, one word each.
template <typename Element, typename To_Word>
Status Send_Batch(Cap port, Word control, std::span<const Element> elements, To_Word to_word) {
    for (std::size_t done = 0; done < elements.size();) {
        const std::size_t count = std::min(Words_Per_Invocation, elements.size() - done);
        Invocation_Record record = Record(port, control);
        for (std::size_t k = 0; k < count; ++k)
            record.Data[k] = to_word(elements[done + k]);
        Invocation::Set_Last_Sent_Word(record, static_cast<int>(count) - 1);
        const Status status = Send(record);
        if (!status.Ok())
            return status;
        done += count;
    }
    return {};
}

// The length of a block transfer, checked in the full build: not negative, and the area may
// not run past the end of the address space. The boot build moves nothing for 0 or less.
std::size_t Block_Length(const void* address, std::ptrdiff_t length) {
#ifndef VORN_BOOT_BUILD
    if (length < 0)
        throw Range_Error("negative port buffer length");
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    if (length > 0 && static_cast<std::size_t>(length) - 1 > UINTPTR_MAX - start)
        throw Range_Error("port buffer runs past the end of memory");
#else
    (void)address;
    if (length <= 0)
        return 0;
#endif
    return static_cast<std::size_t>(length);
}

// Moves the area in pieces of up to 4096 bytes, each in a fresh record; the count of bytes
// in the pieces that succeeded, and the error of the one that failed.
Result<std::size_t> Move_Block(Cap port, std::uintptr_t start, std::size_t length, bool writable) {
    Result<std::size_t> result;
    while (result.Value_Read < length) {
        const std::size_t piece = std::min(Buffer_Piece, length - result.Value_Read);
        Invocation_Record record = Record(port, Buffer_Control);
        System_Calls::Send_Buffer(record, static_cast<Word>(piece),
                                  reinterpret_cast<const void*>(start + result.Value_Read),
                                  writable);
        System_Calls::Invoke_Capability(record);
        result.Error = Invocation::Error_Code(record);
        if (!result.Ok())
            return result;
        result.Value_Read += piece;
    }
    return result;
}

} // namespace

Result<std::uint8_t> In_8(Cap port, Port_Offset offset) {
    const Word word = offset;
    return Read_One<std::uint8_t>(port, In_At_Control, &word);
}

Result<std::uint16_t> In_16(Cap port) {
    return Read_One<std::uint16_t>(port, In_Control, nullptr);
}

Result<std::uint16_t> In_16(Cap port, Port_Offset offset) {
    const Word word = offset;
    return Read_One<std::uint16_t>(port, In_16_At_Control, &word);
}

Result<std::size_t> In_16(Cap port, std::span<std::uint16_t> values) {
    Result<std::size_t> result;
    while (result.Value_Read < values.size()) {
        const std::size_t count = std::min(Words_Per_Invocation, values.size() - result.Value_Read);
        Invocation_Record record = Record(port, In_Control);
        Invocation::Set_Last_Recv_Word(record, static_cast<int>(count) - 1);
        System_Calls::Invoke_Capability(record);
        result.Error = Invocation::Error_Code(record);
        if (!result.Ok())
            return result;
        for (std::size_t k = 0; k < count; ++k)
            values[result.Value_Read + k] =
                Narrow<std::uint16_t>(System_Calls::Get_Word_32(record, static_cast<int>(k)));
        result.Value_Read += count;
    }
    return result;
}

Result<std::uint32_t> In_32(Cap port) {
    return Read_One<std::uint32_t>(port, In_Control, nullptr);
}

Result<std::uint32_t> In_32(Cap port, Port_Offset offset) {
    const Word word = offset;
    return Read_One<std::uint32_t>(port, In_16_At_Control, &word);
}

Result<std::size_t> In_Buffer(Cap port, void* address, std::ptrdiff_t length) {
    return Move_Block(port, reinterpret_cast<std::uintptr_t>(address),
                      Block_Length(address, length), true);
}

Status Out_8(Cap port, std::uint8_t value) {
    const Word word = value;
    return {Invocation::Error_Code(System_Calls::Invoke_Blocking_Send(port, {&word, 1}))};
}

Status Out_8(Cap port, Port_Offset offset, std::uint8_t value) {
    Invocation_Record record = Record(port, Out_Control);
    Put_Words(record, {Offset_Word(offset, value)});
    return Send(record);
}

Status Out_8(Cap port, std::span<const Port_Write> writes) {
    return Send_Batch(port, Out_Control, writes, [](const Port_Write& write) {
        return Offset_Word(write.Offset, write.Value);
    });
}

Status Out_16(Cap port, std::uint16_t value) {
    Invocation_Record record = Record(port, Out_Traceless_Control);
    Put_Words(record, {value});
    return Send(record);
}

Status Out_16(Cap port, std::span<const std::uint16_t> values) {
    return Send_Batch(port, Out_Traceless_Control, values,
                      [](std::uint16_t value) { return Word{value}; });
}

Status Out_16(Cap port, Port_Offset offset, std::uint16_t value) {
    Invocation_Record record = Record(port, Out_Traceless_Control);
    Put_Words(record, {Offset_Word(offset, value)});
    return Send(record);
}

Status Out_32(Cap port, std::uint32_t value) {
    Invocation_Record record = Record(port, Out_Control);
    Put_Words(record, {value});
    return Send(record);
}

Status Out_32(Cap port, Port_Offset offset, std::uint32_t value) {
    Invocation_Record record = Record(port, Out_Traceless_Control);
    Put_Words(record, {Offset_32_Marker | offset, value, 0, 0, 0});
    return Send(record);
}

Status Out_Buffer(Cap port, const void* address, std::ptrdiff_t length) {
    const auto moved = Move_Block(port, reinterpret_cast<std::uintptr_t>(address),
                                  Block_Length(address, length), false);
    return {moved.Error};
}

Result<std::uint8_t> Read_Byte(Cap port, std::uint8_t offset) {
    return In_8(port, offset);
}

Result<std::uint16_t> Read_Word_16(Cap port) {
    return In_16(port);
}

Result<std::uint16_t> Read_Word_16(Cap port, std::uint8_t offset) {
    return In_16(port, offset);
}

Result<std::size_t> Read_Words_16(Cap port, std::span<std::uint16_t> values) {
    return In_16(port, values);
}

Result<std::size_t> Read_Block(Cap port, std::span<std::uint8_t> area) {
    Result<std::size_t> result;
    // One record serves every piece: only its cap, the low half of its control word and its
    // buffer are set anew.
    Invocation_Record record{};
    while (result.Value_Read < area.size()) {
        const std::size_t piece = std::min(Buffer_Piece, area.size() - result.Value_Read);
        record.Capability = port;
        record.Control = (record.Control & 0xFFFF'8000) | Buffer_Control;
        System_Calls::Send_Buffer(record, static_cast<Word>(piece), area.data() + result.Value_Read,
                                  true);
        System_Calls::Invoke_Capability(record);
        result.Error = Invocation::Error_Code(record);
        if (!result.Ok())
            return result;
        result.Value_Read += piece;
    }
    return result;
}

} // namespace Vorn::Devices::Port_IO
