// The unsaved memory tests: segments of the unsaved window through Vorn.Unsaved_Memory, and a
// probe run on temporary unsaved stacks. Neither needs a role.
#include "programs/vetrum/tests_unsaved_memory.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

#include "library/memory/unsaved_memory.hpp"
#include "library/memory/unsaved_memory_stacks.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Unsaved_Memory {

Probe_Failed::Probe_Failed() : std::runtime_error("tests-unsaved_memory.adb:63") {}
Probe_Failed::~Probe_Failed() = default;

namespace {

namespace Memory = Vorn::Unsaved_Memory;

constexpr std::uintptr_t Window_First = 0xD000'0000;
constexpr std::uintptr_t Window_Last = 0xD0FF'FFFF;
constexpr std::uintptr_t Segment_Size = 0x2000;
constexpr std::size_t Segment_Words = Segment_Size / 4;

// Volatile, so that each read and write really goes to memory; otherwise the compiler could answer
// a read from the value just written.
volatile std::uint32_t& At(std::uintptr_t address) {
    return *reinterpret_cast<volatile std::uint32_t*>(address);
}

// Whether a whole segment starting here fits: the highest start that passes is 0xD0FF'E000, whose
// last byte is Window_Last.
bool In_Window(std::uintptr_t address) {
    return address > Window_First - 1 && address + Segment_Size <= Window_Last + 1;
}

// Reads all 2048 words, the last at offset 0x1FFC.
bool Zeros(std::uintptr_t address) {
    for (std::size_t i = 0; i < Segment_Words; ++i)
        if (At(address + 4 * i) != 0)
            return false;
    return true;
}

// The segments the test holds, freed at its end whatever happened; a second free of one already
// freed raises the mapping error, which is ignored there.
class Held_Segments {
  public:
    void Hold(std::uintptr_t address) { held_.push_back(address); }
    // Called after each explicit free, so that the destructor doesn't free the address a second
    // time.
    void Forget(std::uintptr_t address) { std::erase(held_, address); }
    ~Held_Segments() {
        for (const std::uintptr_t address : held_) {
            // Inside the loop, so that one failed free doesn't keep the remaining segments from
            // being freed.
            try {
                Memory::Free(address);
            } catch (const Memory::Mapping_Error&) {
            }
        }
    }

  private:
    std::vector<std::uintptr_t> held_;
};

bool Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    return false;
}

bool Segment_Steps(Held_Segments& held) {
    const std::uintptr_t s1 = Memory::Allocate(0x2000);
    held.Hold(s1);
    // One byte short of a segment, yet the checks below read and write it up to 0x1FFF: the size
    // must be rounded up.
    const std::uintptr_t s2 = Memory::Allocate(0x1FFF);
    held.Hold(s2);
    if (!In_Window(s1) || !In_Window(s2))
        return Fail("a segment is outside the window");
    // Each range excludes its end, so neighbours such as 0xD000'0000 and 0xD000'2000 don't count
    // as overlapping.
    if (s1 < s2 + Segment_Size && s2 < s1 + Segment_Size)
        return Fail("the two segments overlap");
    if (!Zeros(s1) || !Zeros(s2))
        return Fail("a new segment isn't zeros");

    // Four different values in the first and last words, so that two segments sharing memory would
    // show. Those in the first segment also serve later, when its address is used again and must
    // read as zeros.
    At(s1) = 0x5EED'1132;
    At(s1 + 0x1FFC) = 0x5EED'1133;
    At(s2) = 0x5EED'1134;
    At(s2 + 0x1FFC) = 0x5EED'1135;
    if (At(s1) != 0x5EED'1132 || At(s1 + 0x1FFC) != 0x5EED'1133 || At(s2) != 0x5EED'1134 ||
        At(s2 + 0x1FFC) != 0x5EED'1135)
        return Fail("a segment doesn't keep what is written");

    Memory::Free(s1);
    held.Forget(s1);
    const std::uintptr_t s3 = Memory::Allocate(0x2000);
    held.Hold(s3);
    if (s3 != s1)
        return Fail("a released address isn't used again");
    if (!Zeros(s3))
        return Fail("a released segment's memory came back");

    Memory::Free(s3);
    held.Forget(s3);
    try {
        // The address was forgotten just before, so this is the only second free of it, and it
        // must raise.
        Memory::Free(s3);
        return Fail("releasing it twice doesn't raise");
    } catch (const Memory::Mapping_Error&) {
    }
    Memory::Free(s2);
    held.Forget(s2);
    return true;
}

// Lives on the caller's ordinary stack; the probe gets its address as a number and writes its
// results back through it.
struct Probe_Parameters {
    bool Raise = false;
    std::uintptr_t Address = 0;
    std::uint32_t Sum = 0;
};

constexpr std::uint32_t Probe_Words = 256;

// Runs on the unsaved stack: its array is a local there.
void Probe(std::uintptr_t argument) {
    auto& parameters = *reinterpret_cast<Probe_Parameters*>(argument);
    if (parameters.Raise)
        throw Probe_Failed();
    // Volatile keeps the array and its sum from being optimised away, so there is a real local
    // whose address can be checked. It takes 1024 of the stack's 0x4000 bytes.
    volatile std::uint32_t words[Probe_Words];
    for (std::uint32_t i = 0; i < Probe_Words; ++i)
        words[i] = i + 1;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < Probe_Words; ++i)
        sum += words[i];
    parameters.Address = reinterpret_cast<std::uintptr_t>(&words[0]);
    parameters.Sum = sum;
}

constexpr std::size_t Stack_Size = 0x4000;

} // namespace

bool Unsaved_Memory_Test() {
    Output::Put("Unsaved memory test");
    Held_Segments held;
    return Segment_Steps(held);
}

bool Unsaved_Stack_Test() {
    Output::Put("Unsaved stack test");
    for (int run = 0; run < 10; ++run) {
        // New for each run, so that results of an earlier run can't pass for this one's.
        Probe_Parameters parameters;
        Memory::Stacks::Run(Probe, reinterpret_cast<std::uintptr_t>(&parameters), Stack_Size);
        // The subtraction is unsigned: an address below the window wraps to a large number, so one
        // comparison covers both ends. The initial 0 fails too.
        if (parameters.Address - Window_First > 0xFF'FFFF)
            return Fail("a local isn't in the window");
        // 1 + 2 + ... + 256 = 256 * 257 / 2 = 32896, which is 0x8080.
        if (parameters.Sum != 0x8080)
            return Fail("the procedure didn't fill in its argument");
    }
    Probe_Parameters raising;
    raising.Raise = true;
    try {
        // The exception must cross from the unsaved stack to this caller with its type kept, or
        // the handler below doesn't match.
        Memory::Stacks::Run(Probe, reinterpret_cast<std::uintptr_t>(&raising), Stack_Size);
    } catch (const Probe_Failed&) {
        return true;
    }
    return Fail("an exception didn't come out of Call");
}

} // namespace Vorn::Tests::Unsaved_Memory
