// Vorn.Unsaved_Memory: the table of unsaved segments.
#include "library/memory/unsaved_memory.hpp"

#include <array>

#include "library/interfaces/processes/process_client.hpp"

namespace Vorn::Unsaved_Memory {

Mapping_Error::Mapping_Error(const std::string& message) : std::runtime_error(message) {}
Mapping_Error::~Mapping_Error() = default;

namespace {

constexpr Invocation::Cap Process_Object = 1;
constexpr Invocation::Word Read_Write = 3;

// Zero at program start, so every slot begins free. An entry stands for a segment that the process
// object has accepted.
std::array<Segment_Slot, Slot_Count> table;
// Set after Initialize returns, so that one that raises is tried again on the next call.
bool process_ready = false;

} // namespace

Interfaces::Processes::Process::Client::Process_Client& Process() {
    static Interfaces::Processes::Process::Client::Process_Client client;
    if (!process_ready) {
        client.Initialize(Process_Object);
        process_ready = true;
    }
    return client;
}

// The pages must fit in the empty window: room is checked only after the start has moved. Each
// move can run into a slot already passed, so the scan repeats until none overlaps.
Place_Result Place(std::span<const Segment_Slot> slots, std::uint32_t first_page,
                   std::uint32_t end_page, std::uint32_t pages) {
    std::uint64_t start = first_page;
    bool moved = true;
    while (moved) {
        moved = false;
        for (const Segment_Slot& slot : slots) {
            if (slot.End == 0)
                continue;
            if (slot.Start < start + pages && start < slot.End) {
                start = slot.End;
                moved = true;
            }
        }
        // The first test keeps the subtraction from wrapping when start lies past the end.
        if (moved && (start > end_page || end_page - start < pages))
            return {Placement::NO_ROOM, 0, 0};
    }
    for (std::size_t index = 0; index < slots.size(); ++index)
        if (slots[index].End == 0)
            return {Placement::PLACED, static_cast<std::uint32_t>(start), index};
    return {Placement::TOO_MANY, 0, 0};
}

std::uintptr_t Allocate(std::size_t size) {
    if (size == 0 || size > Max_Size)
        throw Mapping_Error("no unsaved segment can be that size");
    // Rounds up: 1 byte gives 1 page, 4097 give 2. The size check above keeps the sum from
    // overflowing.
    const auto pages = static_cast<std::uint32_t>((size + Page_Size - 1) / Page_Size);
    const Place_Result place = Place(table, First_Page, End_Page, pages);
    if (place.Outcome == Placement::NO_ROOM)
        throw Mapping_Error("no room for the unsaved segment");
    if (place.Outcome == Placement::TOO_MANY)
        throw Mapping_Error("too many unsaved segments");
    // Asked before the table is written, so a refusal leaves the slot free.
    Process().Add_Nonpersistent_Segment(place.Start, place.Start + pages, Read_Write);
    table[place.Slot] = {place.Start, place.Start + pages};
    return std::uintptr_t{place.Start} * Page_Size;
}

bool Remove(std::span<Segment_Slot> slots, std::uintptr_t address) {
    const std::uintptr_t page = address / Page_Size;
    for (Segment_Slot& slot : slots) {
        if (slot.End == 0 || slot.Start != page)
            continue;
        // The slot is cleared only after the removal succeeded; a refusal leaves the segment on
        // record.
        Process().Remove_Segment(slot.Start);
        slot = {};
        return true;
    }
    return false;
}

void Free(std::uintptr_t address) {
    if (!Remove(table, address))
        throw Mapping_Error("no unsaved segment at that address");
}

} // namespace Vorn::Unsaved_Memory
