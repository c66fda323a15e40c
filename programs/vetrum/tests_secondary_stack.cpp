// Results of 6000, 16000 and 30000 characters built by functions into an arena whose first
// chunk is small, so that it grows; the arena is released between passes and the next results
// are built in the same place.
#include "programs/vetrum/tests_secondary_stack.hpp"

#include <cstddef>
#include <memory_resource>
#include <string>

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Secondary_Stack {

namespace {

char Letter(std::size_t k, int offset) {
    return static_cast<char>('a' + (k + static_cast<std::size_t>(offset)) % 26);
}

// A string of the length, character K (from 1) the letter at (K + Offset) mod 26.
std::pmr::string Build(std::size_t length, int offset, std::pmr::memory_resource& arena) {
    std::pmr::string text(&arena);
    text.reserve(length);
    for (std::size_t k = 1; k <= length; ++k)
        text.push_back(Letter(k, offset));
    return text;
}

bool Check(const std::pmr::string& text, std::size_t length, int offset) {
    if (text.size() != length)
        return false;
    for (std::size_t k = 1; k <= length; ++k)
        if (text[k - 1] != Letter(k, offset))
            return false;
    return true;
}

} // namespace

bool Secondary_Stack_Test() {
    Output::Put("Secondary stack test");
    std::pmr::monotonic_buffer_resource arena(1024);
    for (int pass = 1; pass <= 2; ++pass) {
        {
            const std::pmr::string first = Build(6000, pass, arena);
            const std::pmr::string second = Build(16000, pass + 1, arena);
            if (!Check(first, 6000, pass) || !Check(second, 16000, pass + 1))
                return false;
        }
        arena.release();
    }
    const std::pmr::string last = Build(30000, 3, arena);
    const bool right = Check(last, 30000, 3);
    return right;
}

} // namespace Vorn::Tests::Secondary_Stack
