// Dotted IPv4 address texts.
#include "platform/servers/network/network_addresses.hpp"

namespace Vorn::Platform::Network::Addresses {

std::optional<Address> Parse(std::string_view text) {
    Address address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.')
                return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        unsigned value = 0;
        // Taking at most four digits keeps the value below 10000, so it cannot overflow, and still
        // lets the check below see an overlong part.
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text.front() == '0'))
            return std::nullopt;
        address = address << 8 | value;
        text.remove_prefix(digits);
    }
    if (!text.empty())
        return std::nullopt;
    return address;
}

std::string Image(Address address) {
    return std::to_string(address >> 24) + '.' + std::to_string(address >> 16 & 0xFF) + '.' +
           std::to_string(address >> 8 & 0xFF) + '.' + std::to_string(address & 0xFF);
}

bool In_Prefix(Address address, Address prefix, unsigned length) {
    if (length == 0)
        return true;
    if (length > 32)
        return false;
    // Shifting by all 32 bits would be undefined, hence the separate case; for 24 the mask is
    // 0xFFFFFF00.
    const Address mask = length == 32 ? ~Address{0} : ~(~Address{0} >> length);
    return (address & mask) == (prefix & mask);
}

} // namespace Vorn::Platform::Network::Addresses
