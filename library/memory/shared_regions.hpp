// Vorn.Shared_Regions: maps a region (a Storage.Region or Region_Access cap) into the process, so
// that two processes that map the same region share its pages. Mappings lie in pages 16#C0000# to
// 16#CFFFF# (256 MiB, just below the unsaved segments), at most 32 at a time.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "library/interfaces/storage/region_access.hpp"

namespace Vorn::Shared_Regions {

class Mapping_Error : public std::runtime_error {
  public:
    explicit Mapping_Error(const std::string& message);
    ~Mapping_Error() override;
};

constexpr std::uint32_t First_Page = 0xC0000;
constexpr std::uint32_t End_Page = 0xD0000;
constexpr std::size_t Slot_Count = 32;
constexpr std::uint64_t Max_Pages = 65536;

// Maps the region's pages, writable or read-only, and returns the mapping's address. Raises
// Mapping_Error "the region is too large to map" (an empty range too), "no room to map the
// region" or "too many shared mappings"; refusals of the region or the process object raise
// their clients' Invocation_Error and take no slot. Access to the region's pages is all it
// needs: a surface's buffer comes as a Region_Access.
std::uintptr_t Map(Interfaces::Storage::Region_Access::Region_Access_Object& region, bool writable);
// Removes the mapping that Map returned at the address; Mapping_Error "no shared mapping at
// that address" for any other.
void Unmap(std::uintptr_t address);

} // namespace Vorn::Shared_Regions
