// Sectors over a block device's cap.
#include "platform/servers/boot_module/block_sectors.hpp"

#include <algorithm>
#include <exception>

namespace Vorn::Platform::Block_Sectors {

namespace {
using Sector_Source::Sector_Size;
// With 512-byte sectors this comes to 128 sectors, the most that one Read_Blocks call is asked
// for.
constexpr std::uint64_t Sectors_Per_Transfer = 65536 / Sector_Size;
} // namespace

bool Block_Sectors::Open() {
    try {
        const auto geometry = client_.Geometry();
        if (geometry.Block_Size != Sector_Size) {
            problem_ = "its blocks are not 512 bytes";
            return false;
        }
        sectors_ = geometry.Block_Count;
        return true;
    } catch (const std::exception&) {
        problem_ = "it does not answer";
        return false;
    }
}

bool Block_Sectors::Read_Sectors(std::uint64_t first, std::span<std::uint8_t> bytes) {
    // Whole sectors only, and the end is tested by subtraction so that a huge first cannot wrap
    // round. With 100 sectors, a read of two at 98 passes and one of three fails. Until Open has
    // succeeded sectors_ is 0, so a read of any length is refused.
    if (bytes.size() % Sector_Size != 0 || first > sectors_ ||
        bytes.size() / Sector_Size > sectors_ - first)
        return false;
    try {
        // A read of 300 sectors goes out as 128, 128 and 44. An empty span makes no call and
        // succeeds.
        for (std::uint64_t done = 0; done < bytes.size() / Sector_Size;) {
            const std::uint64_t count =
                std::min<std::uint64_t>(Sectors_Per_Transfer, bytes.size() / Sector_Size - done);
            const auto part = bytes.subspan(done * Sector_Size, count * Sector_Size);
            // A short transfer fails the whole read, though bytes may already hold the parts
            // fetched before it.
            if (client_.Read_Blocks(first + done, static_cast<Invocation::Word>(count), part) !=
                part.size())
                return false;
            done += count;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace Vorn::Platform::Block_Sectors
