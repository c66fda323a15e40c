// Images of addresses and numbers for the story player's messages.
#include "programs/murlow/z_machine.hpp"

namespace Vorn::Z_Machine {

std::string Hex_Image(std::uint32_t address) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string reversed;
    do {
        reversed.push_back(digits[address % 16]);
        address /= 16;
    } while (address != 0);
    return "$" + std::string(reversed.rbegin(), reversed.rend());
}

std::string Image(std::int64_t value) {
    std::string text = std::to_string(value);
    if (value >= 0)
        return " " + text;
    return text;
}

} // namespace Vorn::Z_Machine
