// Vorn.Shared_Regions: the table of shared mappings.
#include "library/memory/shared_regions.hpp"

#include <array>

#include "library/memory/unsaved_memory.hpp"

namespace Vorn::Shared_Regions {

Mapping_Error::Mapping_Error(const std::string& message) : std::runtime_error(message) {}
Mapping_Error::~Mapping_Error() = default;

namespace {

using Unsaved_Memory::Page_Size;
using Unsaved_Memory::Placement;
using Unsaved_Memory::Segment_Slot;

using Unsaved_Memory::Process;

constexpr Invocation::Word Writable_Rights = 67;
constexpr Invocation::Word Read_Only_Rights = 65;

// One slot per mapping, holding its first page and the page after its last. Map fills a slot and
// Unmap looks it up by address.
std::array<Segment_Slot, Slot_Count> table;

} // namespace

std::uintptr_t Map(Interfaces::Storage::Region_Access::Region_Access_Object& region,
                   bool writable) {
    const auto range = region.Get_Range();
    // An empty or reversed range is refused too, and testing that first keeps the subtraction from
    // wrapping. The limit has to be checked before the page count is narrowed to 32 bits.
    if (!(range.First < range.Past_Last) || range.Past_Last - range.First > Max_Pages)
        throw Mapping_Error("the region is too large to map");
    const auto pages = static_cast<std::uint32_t>(range.Past_Last - range.First);
    const auto place = Unsaved_Memory::Place(table, First_Page, End_Page, pages);
    if (place.Outcome == Placement::NO_ROOM)
        throw Mapping_Error("no room to map the region");
    if (place.Outcome == Placement::TOO_MANY)
        throw Mapping_Error("too many shared mappings");
    Process().Add_Segment(place.Start, place.Start + pages, region, 0,
                          writable ? Writable_Rights : Read_Only_Rights);
    // Recorded only after the segment is added, so an exception from Add_Segment leaves no entry
    // behind.
    table[place.Slot] = {place.Start, place.Start + pages};
    // The page number is widened first, so the product is computed at the width of an address.
    return std::uintptr_t{place.Start} * Page_Size;
}

void Unmap(std::uintptr_t address) {
    if (!Unsaved_Memory::Remove(table, address))
        throw Mapping_Error("no shared mapping at that address");
}

} // namespace Vorn::Shared_Regions
