// The process heap: 2000 strings of mixed sizes, every second one freed and taken again by a
// request of another size, all checked; a 400000-character string; then one block of
// 16#6000_0000# characters, written at both ends, and a further 16#4000_0000# that must be
// refused; after that an ordinary request must still be served.
//
// The strings are plain character arrays so that a block is touched only where it is written.
#include "programs/vetrum/tests_heap.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <new>

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Heap {

namespace {

constexpr std::size_t Slot_Count = 2000;
constexpr std::size_t Large_Block = 0x6000'0000;
constexpr std::size_t Further_Block = 0x4000'0000;

// Taken with the allocation function itself, which the compiler may not leave out as it may an
// unused new-expression.
struct Release {
    void operator()(char* characters) const { ::operator delete[](characters); }
};

struct Text {
    std::unique_ptr<char[], Release> Characters;
    std::size_t Length = 0;
};

// Character K (from 1) filled with offset O is the letter at (O + K) mod 26.
char Letter(std::size_t k, std::size_t offset) {
    return static_cast<char>('A' + (offset + k) % 26);
}

Text Allocate(std::size_t length) {
    return {std::unique_ptr<char[], Release>(static_cast<char*>(::operator new[](length))), length};
}

void Fill(Text& text, std::size_t offset) {
    for (std::size_t k = 1; k <= text.Length; ++k)
        text.Characters[k - 1] = Letter(k, offset);
}

bool Holds(const Text& text, std::size_t offset) {
    for (std::size_t k = 1; k <= text.Length; ++k)
        if (text.Characters[k - 1] != Letter(k, offset))
            return false;
    return true;
}

std::array<Text, Slot_Count>& Slots() {
    static std::array<Text, Slot_Count> slots;
    return slots;
}

bool Mixed_Sizes() {
    std::array<Text, Slot_Count>& slots = Slots();
    for (std::size_t i = 1; i <= Slot_Count; ++i) {
        slots[i - 1] = Allocate(i % 128 + 1);
        Fill(slots[i - 1], i + 7);
    }
    for (std::size_t i = 2; i <= Slot_Count; i += 2)
        slots[i - 1] = {};
    for (std::size_t i = 2; i <= Slot_Count; i += 2) {
        slots[i - 1] = Allocate(7 * i % 200 + 1);
        Fill(slots[i - 1], i + 14);
    }
    bool right = true;
    for (std::size_t i = 1; i <= Slot_Count && right; ++i)
        right = Holds(slots[i - 1], i % 2 == 1 ? i + 7 : i + 14);
    for (Text& slot : slots)
        slot = {};
    return right;
}

bool One_Text(std::size_t length, std::size_t offset) {
    Text text = Allocate(length);
    Fill(text, offset);
    return Holds(text, offset);
}

} // namespace

bool Heap_Test() {
    Output::Put("Heap test");
    if (!Mixed_Sizes() || !One_Text(400000, 3))
        return false;
    // This one must be given: a refusal escapes to the driver.
    Text large = Allocate(Large_Block);
    large.Characters[0] = 'H';
    large.Characters[Large_Block - 1] = 'T';
    try {
        Text further = Allocate(Further_Block);
        return false;
    } catch (const std::bad_alloc&) {
    }
    large = {};
    return One_Text(100, 4);
}

} // namespace Vorn::Tests::Heap
