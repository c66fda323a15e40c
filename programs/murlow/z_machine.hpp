// The story player's root unit: its one failure exception and the images of numbers and
// addresses that its messages use.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Vorn::Z_Machine {

// Every story error: a bad story file, or a story that does something the machine refuses.
// The message is a lower-case sentence that names the problem.
struct Machine_Error : std::runtime_error {
    explicit Machine_Error(const std::string& message) : std::runtime_error(message) {}
};

// The highest byte address: addresses are 19 bits.
inline constexpr std::uint32_t Last_Address = 0x7FFFF;

// "$" and the address in upper-case hexadecimal without leading zeros ("$0", "$1A2B").
std::string Hex_Image(std::uint32_t address);

// A decimal image with one leading blank when not negative (" 5", "-3").
std::string Image(std::int64_t value);

} // namespace Vorn::Z_Machine
