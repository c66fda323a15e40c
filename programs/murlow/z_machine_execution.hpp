// The machine of one game and the interpreter that runs a version-3 story on it, instruction
// by instruction, until the story quits.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "programs/murlow/z_machine_io_screen.hpp"
#include "programs/murlow/z_machine_memory.hpp"
#include "programs/murlow/z_machine_random.hpp"
#include "programs/murlow/z_machine_snapshots.hpp"
#include "programs/murlow/z_machine_stacks.hpp"

namespace Vorn::Z_Machine::Execution {

inline constexpr unsigned Deepest_Stream_3 = 16;

// The whole state of a game: one block of process memory, so a running game survives a
// restart of the system with the process.
struct Machine {
    Z_Machine::Memory::Story_Memory Memory;
    Z_Machine::Stacks::Routine_Stacks Stacks;
    // The next byte to read, and the first byte of the instruction being executed.
    std::uint32_t PC = 0;
    std::uint32_t Instruction = 0;
    Z_Machine::Random::Generator Random;
    Z_Machine::Snapshots::Snapshot Snapshot;
    // Output stream 3: tables 1 .. 16; while the depth is above 0 all output goes to the
    // table at that depth.
    std::array<std::uint32_t, Deepest_Stream_3 + 1> Stream_3_Tables{};
    unsigned Stream_3_Depth = 0;
    bool Screen_Output = false;
    bool Running = false;
};

// Loads the story and makes the machine ready to run from its first instruction; seed at
// least 1.
void Start(Machine& machine, std::span<const std::uint8_t> story, std::uint32_t seed);

// Runs until the story quits. A story error raises Machine_Error with the place of the
// failing instruction appended.
void Run(Machine& machine, Io::Screen& screen);

// Executes one instruction (Run is this until the machine stops).
void Step(Machine& machine, Io::Screen& screen);

bool Is_Running(const Machine& machine);

} // namespace Vorn::Z_Machine::Execution
