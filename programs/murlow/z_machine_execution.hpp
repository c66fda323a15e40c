// The machine of one game and the interpreter that runs a version-3 story on it, instruction
// by instruction, until the story quits.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "programs/murlow/z_machine_io_screen.hpp"
#include "programs/murlow/z_machine_memory.hpp"
#include "programs/murlow/z_machine_random.hpp"
#include "programs/murlow/z_machine_snapshots.hpp"
#include "programs/murlow/z_machine_stacks.hpp"

namespace Vorn::Z_Machine::Execution {

inline constexpr unsigned Deepest_Stream_3 = 16;

// An instruction of static memory as it was decoded the first time it ran: static memory never
// changes, so later runs of it take its operands, store variable and branch from here.
struct Decoded_Instruction {
    std::uint8_t Form = 0; // 0 2OP, 1 1OP, 2 0OP, 3 VAR
    std::uint8_t Number = 0;
    std::uint8_t Operation = 0; // Form * 32 + Number
    std::uint8_t Count = 0;     // operands
    std::uint8_t Variables = 0; // bit i: operand i is a variable, Values[i] its number
    std::uint8_t Store = 0;     // the store variable, for an instruction that stores
    bool Condition = false;     // the branch's condition, for an instruction that branches
    std::int16_t Offset = 0;    // the branch's offset
    std::array<std::uint16_t, 4> Values{}; // 0 for an operand not given
    std::uint32_t Next = 0;                // the address after the instruction
    // Next, or where a jump by a constant that follows it goes.
    std::uint32_t Onward = 0;
    // Where its branch or its jump goes, when that is known from the instruction alone.
    std::uint32_t Target = 0;
    bool Target_Known = false;
};

// The decoded instructions of the story being played: for each address of the story the number
// of its decoded form (from 1), 0 when it has not run yet, Not_Decoded when it is not kept.
struct Decoded_Code {
    static constexpr std::uint32_t Not_Decoded = 0xFFFF'FFFF;
    std::vector<std::uint32_t> Index;
    std::vector<Decoded_Instruction> Forms;
};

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
    // Derived from static memory alone, so neither saved nor restored.
    Decoded_Code Decoded;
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
