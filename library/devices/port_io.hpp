// Port input and output through I/O port range caps. A program never runs port instructions:
// it invokes a port cap with a record whose control word and data words say what to move.
// The cap fixes the port range, the access and the width; a port is named by its offset from
// the range's first port.
//
// Single transfers of 8, 16 and 32 bits, batches of up to 8 transfers per invocation, and
// block transfers of up to 4096 bytes per invocation. Every operation reports the error code
// of the invocation that ended it (0 for success), and a multi-invocation transfer stops at
// the first invocation that fails; a failed read gives the value 0, never what happened to be
// left in the record. In the full build a value wider than the operation's width and a
// negative or wrapping length are range errors; the boot build cuts the value to the width and
// moves nothing for a length of 0 or less.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "library/kernel/invocation.hpp"

namespace Vorn::Devices::Port_IO {

using Invocation::Cap;

// An offset from the first port of the cap's range.
using Port_Offset = std::uint8_t;

// One byte write of a batch, to a port of the range.
struct Port_Write {
    Port_Offset Offset = 0;
    std::uint8_t Value = 0;
};
static_assert(sizeof(Port_Write) == 2);

template <typename Value> struct Result {
    Value Value_Read{};
    std::uint32_t Error = 0; // an Error_Kind code as it came, 0 for success

    bool Ok() const { return Error == 0; }
};

struct Status {
    std::uint32_t Error = 0; // an Error_Kind code as it came, 0 for success

    bool Ok() const { return Error == 0; }
};

// ---- input

// The byte at the offset: one word sent, 16#690#.
Result<std::uint8_t> In_8(Cap port, Port_Offset offset);
// A 16-bit value of the port: nothing sent, 16#494#.
Result<std::uint16_t> In_16(Cap port);
// A 16-bit value at the offset: one word sent, 16#694#.
Result<std::uint16_t> In_16(Cap port, Port_Offset offset);
// Fills the values, up to 8 per invocation (16#494#, LAST_RECV_WORD = count - 1);
// Value_Read is the count filled before any failure.
Result<std::size_t> In_16(Cap port, std::span<std::uint16_t> values);
// A 32-bit value, taken whole: 16#494#, or 16#694# with the offset.
Result<std::uint32_t> In_32(Cap port);
Result<std::uint32_t> In_32(Cap port, Port_Offset offset);
// Reads length bytes into memory at address, as fresh writable buffers of up to 4096 bytes
// (16#94#); Value_Read is the count of bytes in the pieces that succeeded.
Result<std::size_t> In_Buffer(Cap port, void* address, std::ptrdiff_t length);

// ---- output

// The value as one word, sent as System_Calls.Client.Send sends one word (16#390#).
Status Out_8(Cap port, std::uint8_t value);
// One word: the offset in bits 0-7, the value in bits 8-15 (16#290#).
Status Out_8(Cap port, Port_Offset offset, std::uint8_t value);
// Up to 8 writes per invocation, one offset word each (16#290#, LAST_SENT_WORD = count - 1).
Status Out_8(Cap port, std::span<const Port_Write> writes);
// The value as one word (16#294#).
Status Out_16(Cap port, std::uint16_t value);
// Up to 8 values per invocation, one word each (16#294#, LAST_SENT_WORD = count - 1).
Status Out_16(Cap port, std::span<const std::uint16_t> values);
// One word: the offset in bits 0-7, the value in bits 8-23 (16#294#).
Status Out_16(Cap port, Port_Offset offset, std::uint16_t value);
// The value as one word (16#290#).
Status Out_32(Cap port, std::uint32_t value);
// Five words (16#80294#): 16#FFFFFF00# + offset, the value, then three zeros.
Status Out_32(Cap port, Port_Offset offset, std::uint32_t value);
// Sends length bytes from memory at address as buffers of up to 4096 bytes (16#94#).
Status Out_Buffer(Cap port, const void* address, std::ptrdiff_t length);

// ---- the boot programs' names for the reads (restore's keyboard reads)

Result<std::uint8_t> Read_Byte(Cap port, std::uint8_t offset);                // In_8
Result<std::uint16_t> Read_Word_16(Cap port);                                 // In_16
Result<std::uint16_t> Read_Word_16(Cap port, std::uint8_t offset);            // In_16 at the offset
Result<std::size_t> Read_Words_16(Cap port, std::span<std::uint16_t> values); // In_16 array
// Reads the area in pieces of up to 4096 bytes through one record, reused from piece to
// piece: its cap and the low half of its control word (16#94#) are set anew each time.
Result<std::size_t> Read_Block(Cap port, std::span<std::uint8_t> area);

} // namespace Vorn::Devices::Port_IO
