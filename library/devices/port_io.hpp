// Port input through an I/O port range cap: single bytes and 16-bit values, arrays of 16-bit
// values (up to 8 per invocation) and blocks read into memory (up to 4096 bytes per
// invocation). Offsets are within the cap's port range.
//
// Every operation returns the error code of the invocation that ended it (0 for success); a
// multi-invocation read stops at the first invocation that fails. In the full build a value
// wider than the operation's width is a range error; the boot build cuts it to the width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "library/kernel/invocation.hpp"

namespace Vorn::Devices::Port_IO {

using Invocation::Cap;

template <typename Value> struct Result {
    Value Value_Read{};
    std::uint32_t Error = 0; // an Invocation_Error code as it came, 0 for success

    bool Ok() const { return Error == 0; }
};

// The byte at the offset: one word sent, 16#690#.
Result<std::uint8_t> Read_Byte(Cap port, std::uint8_t offset);
// A 16-bit value of the port: nothing sent, 16#494#.
Result<std::uint16_t> Read_Word_16(Cap port);
// A 16-bit value at the offset: one word sent, 16#694#.
Result<std::uint16_t> Read_Word_16(Cap port, std::uint8_t offset);
// Fills the values, up to 8 per invocation; Value_Read is the count filled before any failure.
Result<std::size_t> Read_Words_16(Cap port, std::span<std::uint16_t> values);
// Reads the area as writable buffers of up to 4096 bytes, from its start on (16#94# with the
// buffer flags); Value_Read is the count of bytes in the pieces that succeeded.
Result<std::size_t> Read_Block(Cap port, std::span<std::uint8_t> area);

} // namespace Vorn::Devices::Port_IO
