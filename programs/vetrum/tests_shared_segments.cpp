// The shared segment and segment overlap tests: segments of a two-page region added directly
// on the program's own process, read and written with plain memory accesses. A failed check
// writes its reason and the test goes on; each test removes what it added and releases its
// region.
#include "programs/vetrum/tests_shared_segments.hpp"

#include <cstdint>
#include <string_view>

#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/region_access_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/memory/unsaved_memory.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Shared_Segments {

namespace {

using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Invocation::Cap;
using Invocation::Word;
using Region = Interfaces::Storage::Region::Client::Region_Client;
using Region_Access = Interfaces::Storage::Region_Access::Client::Region_Access_Client;

constexpr std::uint64_t Region_Size = 0x2000;
constexpr Word Shared_Writable = 67;
constexpr Word Private_Writable = 3;

// The 32-bit word at an address of a segment; volatile, so that every access is made.
volatile std::uint32_t& At(std::uintptr_t address) {
    return *reinterpret_cast<volatile std::uint32_t*>(address);
}

// The region's Region_Access view as a cap of its own.
Cap Access_Of(Region& region) {
    return Files::View_Of(region.Get_Interface(), &Region::Region_Access_Cap);
}

// Segments of pages [first, last] (both included) of the region, from its first page on.
void Add(Region_Access& region, Word first, Word last, Word rights) {
    Unsaved_Memory::Process().Add_Segment(first, last + 1, region, 0, rights);
}

void Remove(Word first) {
    Unsaved_Memory::Process().Remove_Segment(first);
}

// True when the segment was added.
bool Accepted(Region_Access& region, Word first, Word last, Word rights) {
    try {
        Add(region, first, last, rights);
    } catch (const Invocation_Error&) {
        return false;
    }
    return true;
}

class Check {
  public:
    void operator()(bool condition, std::string_view reason) {
        if (condition)
            return;
        Output::Put(": ");
        Output::Put(reason);
        ok_ = false;
    }
    bool Ok() const { return ok_; }

  private:
    bool ok_ = true;
};

} // namespace

bool Shared_Segment_Test() {
    Output::Put("Shared segment test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    Check check;
    Closing<Region> region(Registry::Bank().Reserve_Storage(Region_Size).Get_Interface());
    Closing<Region_Access> access(Access_Of(region));
    Add(access, 0xC0000, 0xC0001, Shared_Writable);  // M1
    Add(access, 0xC0010, 0xC0011, Shared_Writable);  // M2
    Add(access, 0xC0020, 0xC0021, Private_Writable); // M3

    At(0xC000'0000) = 0x5EED'0001;
    At(0xC000'1000) = 0x5EED'0002;
    At(0xC001'0004) = 0x5EED'0003;
    check(At(0xC001'0000) == 0x5EED'0001 && At(0xC001'1000) == 0x5EED'0002,
          "the second mapping doesn't see the first's");
    check(At(0xC000'0004) == 0x5EED'0003, "the first mapping doesn't see the second's");
    check(At(0xC002'0000) == 0, "a private mapping sees a shared write");
    At(0xC002'0008) = 0x5EED'0004;
    check(At(0xC000'0008) == 0, "a shared mapping sees a private write");

    // With the shared mappings gone, a new one shows what is in the region itself.
    Remove(0xC0000);
    Remove(0xC0010);
    Add(access, 0xC0000, 0xC0001, Shared_Writable);
    if (check.Ok())
        check(At(0xC000'0000) == 0x5EED'0001 && At(0xC000'0004) == 0x5EED'0003 &&
                  At(0xC000'1000) == 0x5EED'0002,
              "the region doesn't have the shared writes");

    Remove(0xC0000);
    Remove(0xC0020);
    region.Release();
    return check.Ok();
}

bool Segment_Overlap_Test() {
    Output::Put("Segment overlap test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    Check check;
    Closing<Region> region(Registry::Bank().Reserve_Storage(Region_Size).Get_Interface());
    Closing<Region_Access> access(Access_Of(region));
    Add(access, 0xC0030, 0xC0031, Private_Writable);

    const bool over_end = Accepted(access, 0xC0031, 0xC0032, Private_Writable);
    if (over_end) {
        Remove(0xC0031);
        check(false, "a segment over the end of another was added");
    }
    if (Accepted(access, 0xC002F, 0xC0030, Private_Writable)) {
        Remove(0xC002F);
        check(false, "a segment over the start of another was added");
    }
    if (Accepted(access, 0xC0032, 0xC0033, Private_Writable))
        Remove(0xC0032);
    else
        check(false, "a segment next to another was refused");

    Remove(0xC0030);
    region.Release();
    return !over_end && check.Ok();
}

} // namespace Vorn::Tests::Shared_Segments
