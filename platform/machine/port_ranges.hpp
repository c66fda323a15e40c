// Port-range caps: what kernel cap 21 makes (a range of ports with an access and a width) and
// how an invocation of one moves data on the port bus. Every word comes from a process that may
// be hostile: a port outside the range, a value wider than the range's width, a block that is
// not whole transfers, a form the access does not have all get an error, and nothing moves.
//
// Access 1 and 3 write, 2 and 4 read (1 and 2 for a single port, 3 and 4 for a range; either
// may span several ports). Width 0, 1, 2: 8, 16, 32 bits. A port is named by its offset from
// the range's first port.
//
// Reading (access 2, 4), asking for reply words or offering a writable buffer:
//   words sent          each word an offset; the reply has one value per word
//   no words            the first port read as many times as the reply has room for words
//   a writable buffer   the first port read into it, one transfer per 1, 2 or 4 bytes
//                       (at most Max_Block bytes)
// Writing (access 1, 3), asking for no reply words:
//   a range of one port  each word a value; an 8- or 16-bit value may also come as an offset
//                        word for offset 0 (the value from bit 8), told apart by its width
//   a range of ports     each word an offset word: the offset in bits 0-7, the value from bit 8
//   32 bits, five words  16#FFFFFF00# + offset, then the value (the last three are not used)
//   a sent buffer        written to the first port, one transfer per 1, 2 or 4 bytes
// A read on a write cap or a write on a read cap is refused (INVALID_OPERATION), so a cap never
// does what its holder did not ask for. A batch is checked whole before the first transfer; a write
// the device refuses (the PCI command register's rule) ends the batch there with an error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "library/kernel/invocation.hpp"
#include "platform/machine/port_bus.hpp"

namespace Vorn::Machine {

using Invocation::Error_Kind;
using Invocation::Word;

// The longest block one invocation moves; the port client sends 4096 bytes at most.
constexpr std::uint32_t Max_Block = 65536;

struct Port_Range {
    Port First = 0;
    Port Last = 0;
    std::uint8_t Access = 0; // 1 to 4
    Vorn::Machine::Width Width = Width::Bits_8;

    bool Reads() const { return Access == 2 || Access == 4; }
};

// Kernel cap 21's words (access, width, first, last) as a range, or the error: an access
// outside 1..4, a width outside 0..2, a port above 16#FFFF#, or last below first.
std::optional<Port_Range> Make_Port_Range(Word access, Word width, Word first, Word last,
                                          Error_Kind& error);

// What an invocation of a port cap carries, as the kernel read it from the record.
struct Port_Request {
    std::span<const Word> Words{}; // the words sent
    int Reply_Words = 0;           // room for reply words (RECV_WORDS)
    bool Has_Buffer = false;
    bool Writable = false;
    std::span<const std::uint8_t> Sent{}; // a sent buffer's bytes
    std::uint32_t Buffer_Length = 0;      // a writable buffer's length
};

struct Port_Answer {
    Error_Kind Error = Error_Kind::OK;
    std::array<Word, Invocation::Max_Words> Words{};
    int Word_Count = 0;
    std::vector<std::uint8_t> Bytes{}; // what a block read got, for the writable buffer
};

Port_Answer Serve_Port_Request(Port_Bus& bus, const Port_Range& range, const Port_Request& request);

} // namespace Vorn::Machine
