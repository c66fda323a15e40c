// Vorn.Unsaved_Memory: segments of fresh memory that a checkpoint does not save, for buffers
// whose content must not outlive a restart. They lie in pages 16#D0000# to 16#D0FFF# of the
// address space (16 MiB), at most 8 at a time, placed through the process object (cap 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "library/interfaces/processes/process_client.hpp"

namespace Vorn::Unsaved_Memory {

class Mapping_Error : public std::runtime_error {
  public:
    explicit Mapping_Error(const std::string& message);
    ~Mapping_Error() override;
};

constexpr std::size_t Page_Size = 4096;
constexpr std::uint32_t First_Page = 0xD0000;
constexpr std::uint32_t End_Page = 0xD1000;
constexpr std::size_t Slot_Count = 8;
constexpr std::size_t Max_Size = 0x100'0000;

// The address of a new readable and writable segment of size bytes (1 to 16 MiB) rounded up
// to whole pages. Raises Mapping_Error "no unsaved segment can be that size", "no room for the
// unsaved segment" or "too many unsaved segments"; a refusal of the process object raises its
// client's Invocation_Error and takes no slot.
std::uintptr_t Allocate(std::size_t size);
// Removes the segment whose first page holds the address; Mapping_Error "no unsaved segment at
// that address" for any other address.
void Free(std::uintptr_t address);

// The placement that this unit and Vorn.Shared_Regions share: a segment of [Start, End) pages,
// End = 0 for a free slot.
struct Segment_Slot {
    std::uint32_t Start = 0;
    std::uint32_t End = 0;
};
enum class Placement : std::uint8_t { PLACED, NO_ROOM, TOO_MANY };
struct Place_Result {
    Placement Outcome = Placement::PLACED;
    std::uint32_t Start = 0;
    std::size_t Slot = 0; // index into the table
};
// The first gap of pages pages in [first_page, end_page) after the used slots, and the first
// free slot; the room is looked for before a slot, so a full window with a full table reports
// NO_ROOM.
Place_Result Place(std::span<const Segment_Slot> table, std::uint32_t first_page,
                   std::uint32_t end_page, std::uint32_t pages);
// Removes the segment of the table whose first page holds the address and frees its slot;
// false, with nothing removed, when no slot starts there.
bool Remove(std::span<Segment_Slot> table, std::uintptr_t address);
// The client of the process object (cap 1) through which both tables place their segments.
Interfaces::Processes::Process::Client::Process_Client& Process();

} // namespace Vorn::Unsaved_Memory
