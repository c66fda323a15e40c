// Port input through an I/O port range cap.
#include "library/devices/port_io.hpp"

#include <algorithm>

#include "library/kernel/system_calls.hpp"

#ifndef VORN_BOOT_BUILD
#include "library/kernel/errors.hpp"
#endif

namespace Vorn::Devices::Port_IO {

using Invocation::Invocation_Record;
using Invocation::Word;

namespace {

constexpr Word Read_Byte_Control = 0x690;
constexpr Word Read_Control = 0x494;
constexpr Word Read_At_Control = 0x694;
constexpr Word Read_Block_Control = 0x94;
constexpr std::size_t Words_Per_Read = 8;
constexpr std::size_t Block_Piece = 4096;

// A reply value cut to the operation's width; the full build refuses a wider one.
template <typename Value> Value Narrow(Word word) {
#ifndef VORN_BOOT_BUILD
    if (word > Word{static_cast<Value>(~Value{0})})
        throw Range_Error("port value out of range");
#endif
    return static_cast<Value>(word);
}

template <typename Value> Result<Value> Read_One(Cap port, Word control, const Word* offset) {
    Invocation_Record record{};
    record.Capability = port;
    record.Control = control;
    if (offset != nullptr)
        record.Data[0] = *offset;
    System_Calls::Invoke_Capability(record);
    Result<Value> result;
    result.Error = Invocation::Error_Code(record);
    if (result.Ok())
        result.Value_Read = Narrow<Value>(System_Calls::Get_Word_32(record, 0));
    return result;
}

} // namespace

Result<std::uint8_t> Read_Byte(Cap port, std::uint8_t offset) {
    Word word = offset;
    return Read_One<std::uint8_t>(port, Read_Byte_Control, &word);
}

Result<std::uint16_t> Read_Word_16(Cap port) {
    return Read_One<std::uint16_t>(port, Read_Control, nullptr);
}

Result<std::uint16_t> Read_Word_16(Cap port, std::uint8_t offset) {
    Word word = offset;
    return Read_One<std::uint16_t>(port, Read_At_Control, &word);
}

Result<std::size_t> Read_Words_16(Cap port, std::span<std::uint16_t> values) {
    Result<std::size_t> result;
    while (result.Value_Read < values.size()) {
        std::size_t count = std::min(Words_Per_Read, values.size() - result.Value_Read);
        Invocation_Record record{};
        record.Capability = port;
        record.Control = Read_Control;
        Invocation::Set_Last_Recv_Word(record, static_cast<int>(count) - 1);
        System_Calls::Invoke_Capability(record);
        result.Error = Invocation::Error_Code(record);
        if (!result.Ok())
            return result;
        for (std::size_t i = 0; i < count; ++i)
            values[result.Value_Read + i] =
                Narrow<std::uint16_t>(System_Calls::Get_Word_32(record, static_cast<int>(i)));
        result.Value_Read += count;
    }
    return result;
}

Result<std::size_t> Read_Block(Cap port, std::span<std::uint8_t> area) {
    Result<std::size_t> result;
    // One record serves every piece: only its cap, the low half of its control word and its
    // buffer are set anew.
    Invocation_Record record{};
    while (result.Value_Read < area.size()) {
        std::size_t piece = std::min(Block_Piece, area.size() - result.Value_Read);
        record.Capability = port;
        record.Control = (record.Control & 0xFFFF'8000) | Read_Block_Control;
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
