// Sparse disks for the fuzz targets and their seeds.
#include "platform/servers/disk_formats/sparse_disk.hpp"

#include <algorithm>
#include <cstring>

namespace Vorn::Platform::Sparse_Disk {

namespace {
using Sector_Source::Sector_Size;
}

// Builds a disk from its description, keeping the given sectors in a map by sector number. Reads
// fill in zeros for sectors the map lacks, writes add to it or replace what it holds, and Describe
// makes a description from a full image. A description under 8 bytes leaves a disk of no sectors.
Sparse_Disk::Sparse_Disk(std::span<const std::uint8_t> description) {
    if (description.size() < 8)
        return;
    std::uint64_t count = 0;
    for (int i = 7; i >= 0; --i)
        count = count << 8 | description[static_cast<std::size_t>(i)];
    // Set before the records are read, because they are checked against it.
    sectors_ = std::min(count, Max_Sectors);
    // A record is 516 bytes, so a shorter tail ends the loop.
    for (std::size_t at = 8; at + 4 + Sector_Size <= description.size(); at += 4 + Sector_Size) {
        const std::uint32_t sector =
            std::uint32_t{description[at]} | std::uint32_t{description[at + 1]} << 8 |
            std::uint32_t{description[at + 2]} << 16 | std::uint32_t{description[at + 3]} << 24;
        if (sector >= sectors_)
            continue;
        const auto bytes = description.subspan(at + 4, Sector_Size);
        // A later record for the same sector replaces the earlier one.
        given_[sector].assign(bytes.begin(), bytes.end());
    }
}

bool Sparse_Disk::Read_Sectors(std::uint64_t first, std::span<std::uint8_t> bytes) {
    // Once first is known not to pass sectors_, the subtraction cannot wrap.
    if (bytes.size() % Sector_Size != 0 || first > sectors_ ||
        bytes.size() / Sector_Size > sectors_ - first)
        return false;
    for (std::size_t i = 0; i < bytes.size() / Sector_Size; ++i) {
        const auto into = bytes.subspan(i * Sector_Size, Sector_Size);
        const auto found = given_.find(first + i);
        // The caller's buffer may hold old bytes, so missing sectors are cleared explicitly.
        if (found == given_.end())
            std::fill(into.begin(), into.end(), 0);
        else
            std::copy(found->second.begin(), found->second.end(), into.begin());
    }
    return true;
}

bool Sparse_Disk::Write_Sectors(std::uint64_t first, std::span<const std::uint8_t> bytes) {
    if (bytes.size() % Sector_Size != 0 || first > sectors_ ||
        bytes.size() / Sector_Size > sectors_ - first)
        return false;
    for (std::size_t i = 0; i < bytes.size() / Sector_Size; ++i) {
        const auto from = bytes.subspan(i * Sector_Size, Sector_Size);
        // Zeros are stored like other bytes, so they hide what the sector held before.
        given_[first + i].assign(from.begin(), from.end());
    }
    return true;
}

std::vector<std::uint8_t> Describe(std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> out(8);
    // A last part shorter than a sector is dropped.
    const std::uint64_t sectors = image.size() / Sector_Size;
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sectors >> (8 * i));
    for (std::uint64_t s = 0; s < sectors; ++s) {
        const auto bytes = image.subspan(s * Sector_Size, Sector_Size);
        // Skipped sectors still count in the size above, so they read back as zeros.
        if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
            continue;
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(s >> (8 * i)));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

} // namespace Vorn::Platform::Sparse_Disk
