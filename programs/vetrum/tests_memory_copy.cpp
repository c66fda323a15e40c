// The run time's byte copy for every count from 0 to 16 into a destination one byte longer.
#include "programs/vetrum/tests_memory_copy.hpp"

#include <array>
#include <cstdint>

#include "library/runtime/crtl.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Memory_Copy {

bool Memory_Copy_Test() {
    Output::Put("Memory copy test");
    std::array<std::uint8_t, 16> source;
    std::array<std::uint8_t, 17> target;
    source.fill(0xA5);
    for (long n = 0; n <= 16; ++n) {
        target.fill('Z');
        Crtl::memcpy(target.data(), source.data(), n);
        const auto count = static_cast<std::size_t>(n);
        for (std::size_t i = 0; i < count; ++i)
            if (target[i] != source[i])
                return false;
        if (target[count] != 'Z')
            return false;
    }
    return true;
}

} // namespace Vorn::Tests::Memory_Copy
