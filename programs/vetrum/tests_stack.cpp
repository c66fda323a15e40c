// The stack test: 4000 bytes of the primary stack for one array.
#include "programs/vetrum/tests_stack.hpp"

#include <cstddef>

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Stack {

bool Stack_Test() {
    Output::Put("Stack test");
    constexpr std::size_t count = 1000;
    // Volatile so that the array really is laid out and walked on the stack.
    volatile int values[count];
    for (std::size_t i = 1; i <= count; ++i)
        values[i - 1] = static_cast<int>(i);
    for (std::size_t i = 1; i <= count / 2; ++i) {
        const int low = values[i - 1];
        values[i - 1] = values[count - i];
        values[count - i] = low;
    }
    long sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += values[i];
    return sum == 500500;
}

} // namespace Vorn::Tests::Stack
