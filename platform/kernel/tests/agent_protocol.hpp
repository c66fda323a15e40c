// The kernel tests' agent: a Vorn process that the test drives from the host. Each instruction
// is a host call on the agent's launch endpoint (cap 2, or the receive cap whose number is the
// agent's first argument); the agent carries it out with its own kernel entry and answers the
// call with what came of it.
//
// Instruction: word 0 the operation, words 1.. its arguments, caps handed over with it, and a
// buffer whose use depends on the operation.
// Answer: word 0 a status (1 when a TOUCH found its bytes), word 1 the address of the agent's
// data area; buffer: the record of the instruction as the agent received it (which shows where
// the handed caps were installed), the record after the operation, then the bytes of the
// buffer that came with the operation's outcome.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorn::Kernel_Agent {

enum class Op : std::uint32_t {
    // Nothing: the answer shows the caps handed over.
    GIVE = 0,
    // The buffer is a record and data bytes; the data are copied to the start of the data area
    // and, when word 1 has bit 0 set, the record's BUFFER_ADDRESS (an offset) is made an
    // address in the data area. Then the record goes through the kernel entry.
    INVOKE = 1,
    // The buffer is sent on fd 3 as it is (padded with zeros to word 2 bytes when that is
    // longer); the kernel's raw answer comes back as the bytes.
    RAW = 2,
    // Writes words 2 bytes from address word 1, each (word 3 + i) mod 256, and reads them back.
    TOUCH = 3,
    // Sends the caps listed in the buffer (32-bit cap numbers) to cap word 1 through the
    // system-call layer's Send_Caps, in CONTINUED parts of four.
    SEND_CAPS = 4,
    // Ends the process through the system-call layer's exit with status word 1.
    EXIT = 5,
    // The bytes are words 2 bytes of the agent's memory from address word 1.
    PEEK = 7,
    // Allocates word 1 bytes from the run time's process heap; the status is the address
    // (0 when refused).
    MALLOC = 8,
    // Sends the buffer on fd 3 as two messages (the first word 1 bytes long) without reading.
    RAW_TWICE = 6,
    // Opens a host file: a system call outside the confinement, which ends the agent.
    OPEN = 9,
    // Maps one page of descriptor word 1, shared and readable, at address word 2; the status is
    // 1 when it was mapped, and the bytes are the page's first 16.
    MAP_FD = 10,
    // The bytes are the numbers (32-bit) of the descriptors below 1024 the agent holds.
    DESCRIPTORS = 11,
    // Sends the buffer on fd 3 as it is and takes the kernel's raw answer with the descriptor it
    // carries; then maps that descriptor itself as the answer's head says, writable when word 1
    // is 1. The status is 1 when it was mapped, 0 when the host refused; the bytes the answer.
    RAW_MAP = 12,
    // Makes an endpoint with the create-endpoint cap word 1 and deletes it, word 2 times; the
    // status is how many were made before the first refusal.
    ENDPOINT_CHURN = 13,
    // Reads the kernel's time (cap word 1 asked with the word 1) until a reading is word 2
    // milliseconds past the first or word 3 readings were made, with word 4 other requests
    // between two readings (the same cap asked with the word 2); the status is the readings made,
    // the bytes the first and the last reading (64 bits each) and 1 when a reading was below the
    // one before it (32 bits).
    READ_CLOCK = 14,
    // Works word 1 million rounds of a loop without entering the kernel.
    BUSY = 15,
    // Unconfined agents only: posts the buffer on the agent's request page as it is, saying it
    // is word 1 bytes long (0: its own length), with the answer page asleep so that the kernel
    // answers on fd 3; the kernel's raw answer comes back as the bytes, and the status is the
    // request page's state after it.
    POST_RAW = 16,
};

constexpr std::size_t Data_Area_Size = 320 * 1024;

// An agent started with the argument "declare" (as init, holding only its kernel caps) takes its
// instructions on an endpoint of this id that it declares with cap 5 (two caps: a queue of its
// own); the host fetches a cap on it through the process.
constexpr std::uint64_t Instruction_Endpoint = 0x4B54'4553'0000'0001ull;

// The id the late boot module (late_module.cpp) declares once it has worked a while.
constexpr std::uint64_t Late_Module_Id = 0x4B54'4553'0000'0002ull;

} // namespace Vorn::Kernel_Agent
