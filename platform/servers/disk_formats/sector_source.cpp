// A disk held in memory.
#include "platform/servers/disk_formats/sector_source.hpp"

#include <algorithm>

namespace Vorn::Platform::Sector_Source {

// Copies whole sectors out of the span and refuses a range past its end; the room left is found by
// subtracting from count, since adding to a huge first could wrap.
bool Memory_Disk::Read_Sectors(std::uint64_t first, std::span<std::uint8_t> bytes) {
    const std::uint64_t count = Sector_Count();
    if (bytes.size() % Sector_Size != 0 || first > count ||
        bytes.size() / Sector_Size > count - first)
        return false;
    const auto at = bytes_.begin() + static_cast<std::ptrdiff_t>(first * Sector_Size);
    std::copy(at, at + static_cast<std::ptrdiff_t>(bytes.size()), bytes.begin());
    return true;
}

} // namespace Vorn::Platform::Sector_Source
