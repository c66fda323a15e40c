// IPv4 addresses as the network's interfaces carry them: dotted texts of four decimal parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Vorn::Platform::Network::Addresses {

using Address = std::uint32_t;

// The address of a text of exactly four decimal parts of 0 to 255, each without a sign, blanks or
// a leading zero ("10.0.2.2"); nothing for anything else ("10.0.2", "10.0.2.256", "010.0.2.2").
std::optional<Address> Parse(std::string_view text);

// The dotted text of an address.
std::string Image(Address address);

// Whether the address lies in the prefix of the given length (0 to 32).
bool In_Prefix(Address address, Address prefix, unsigned length);

} // namespace Vorn::Platform::Network::Addresses
