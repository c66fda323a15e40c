// Unsaved segments, temporary stacks and shared regions, mapped for real into the test process
// through the loopback kernel's process object. One kernel serves the whole run: the units keep
// their process clients for the program's life.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/memory/shared_regions.hpp"
#include "library/memory/tests/memory_fakes.hpp"
#include "library/memory/unsaved_memory.hpp"
#include "library/memory/unsaved_memory_stacks.hpp"
#include "testing/loopback/loopback_kernel.hpp"
#include "testing/loopback/message_of.hpp"

namespace Vorn::Memory_Tests {

using namespace Testing;

// Set once by the environment and used by every test here. The units' tables live as long, so a
// test has to remove all it mapped, or the addresses the next one expects shift.
std::shared_ptr<Memory_Fakes::Process> process;

namespace {

class Loopback_Environment final : public ::testing::Environment {
  public:
    void SetUp() override {
        Loopback::Reset();
        process = Memory_Fakes::Serve_Process();
        System_Calls::Use_Capabilities(Loopback::Create_Endpoint_Cap(), 0, 0,
                                       Loopback::Create_Signal_Cap());
    }
};

// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Loopback_Environment);

// Page 0xD0000 times 4096; the shared base below is page 0xC0000 in the same way.
constexpr std::uintptr_t Unsaved_Base = 0xD000'0000;
constexpr std::uintptr_t Shared_Base = 0xC000'0000;
constexpr std::size_t Page = 4096;

using Testing::Message_Of;

// The two units have separate Mapping_Error classes with no relation but std::runtime_error, so
// each helper names the one it expects.
std::string Unsaved_Error(auto&& call) {
    return Message_Of<Unsaved_Memory::Mapping_Error>(call);
}

std::string Shared_Error(auto&& call) {
    return Message_Of<Shared_Regions::Mapping_Error>(call);
}

TEST(Unsaved_Memory, SegmentsTakeTheFirstGap) {
    // One byte takes a whole page, which is why the second segment starts a full page later.
    const std::uintptr_t one = Unsaved_Memory::Allocate(1);
    EXPECT_EQ(one, Unsaved_Base);
    const std::uintptr_t two = Unsaved_Memory::Allocate(Page);
    EXPECT_EQ(two, Unsaved_Base + Page);
    std::memset(reinterpret_cast<void*>(two), 0x5A, Page); // real, writable memory
    EXPECT_EQ(process->Segments.at(0xD0001).Rights, 3u);
    // Division by the page size drops the 100, so this still names page 0xD0000.
    Unsaved_Memory::Free(one + 100); // anywhere in the first page
    const std::uintptr_t again = Unsaved_Memory::Allocate(Page);
    EXPECT_EQ(again, Unsaved_Base);
    // Pages 0xD0000 and 0xD0001 are taken again, so two pages in a row are first free at 0xD0002.
    const std::uintptr_t wide = Unsaved_Memory::Allocate(2 * Page);
    EXPECT_EQ(wide, Unsaved_Base + 2 * Page);
    // The second page of a segment is not its start, so nothing is removed and wide can still be
    // freed below.
    EXPECT_EQ(Unsaved_Error([&] { Unsaved_Memory::Free(wide + Page); }),
              "no unsaved segment at that address");
    for (std::uintptr_t address : {again, two, wide})
        Unsaved_Memory::Free(address);
    EXPECT_TRUE(process->Segments.empty());
}

TEST(Unsaved_Memory, SizesRoomAndSlots) {
    EXPECT_EQ(Unsaved_Error([] { Unsaved_Memory::Allocate(0); }),
              "no unsaved segment can be that size");
    // One byte over 16 MiB; the next call takes exactly 16 MiB, which fills all 4096 pages of the
    // window.
    EXPECT_EQ(Unsaved_Error([] { Unsaved_Memory::Allocate(0x100'0001); }),
              "no unsaved segment can be that size");
    const std::uintptr_t all = Unsaved_Memory::Allocate(0x100'0000);
    EXPECT_EQ(all, Unsaved_Base);
    // Seven slots are still free here, so the refusal comes from the pages alone.
    EXPECT_EQ(Unsaved_Error([] { Unsaved_Memory::Allocate(1); }),
              "no room for the unsaved segment");
    Unsaved_Memory::Free(all);

    std::vector<std::uintptr_t> segments;
    for (int n = 0; n < 8; ++n)
        segments.push_back(Unsaved_Memory::Allocate(Page));
    EXPECT_EQ(segments.back(), Unsaved_Base + 7 * Page);
    // The reverse case: eight pages are in use and thousands are free, but the table has no slot
    // left.
    EXPECT_EQ(Unsaved_Error([] { Unsaved_Memory::Allocate(Page); }), "too many unsaved segments");
    for (std::uintptr_t address : segments)
        Unsaved_Memory::Free(address);

    // A refusal of the process object takes no slot.
    process->Refuse_Next = true;
    EXPECT_THROW(Unsaved_Memory::Allocate(Page), Interfaces::Objects::Invocation_Error);
    // Getting the base address again shows that the refused call left no entry in the table.
    const std::uintptr_t after = Unsaved_Memory::Allocate(Page);
    EXPECT_EQ(after, Unsaved_Base);
    Unsaved_Memory::Free(after);
    EXPECT_EQ(Unsaved_Error([] { Unsaved_Memory::Free(Unsaved_Base); }),
              "no unsaved segment at that address");
}

// A procedure gets one word and returns nothing, so Store_Local leaves its findings in these two.
std::uintptr_t local_address = 0;
int depth_reached = 0;

int Recurse(int depth) {
    // The volatile buffer, read again after the inner call returns, keeps each level a real frame,
    // so the exception has a deep stack to unwind.
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == 0)
        throw std::runtime_error("from deep down");
    return Recurse(depth - 1) + frame[0];
}

void Store_Local(std::uintptr_t argument) {
    // Volatile gives the local a place in memory, hence an address on the stack in use. The
    // address is kept as a number only, since the frame is gone when the test compares it.
    volatile std::uint32_t local = 0xFEED'F00D;
    local_address = reinterpret_cast<std::uintptr_t>(&local);
    depth_reached = static_cast<int>(argument) + static_cast<int>(local & 0);
}

void Throw_From_Deep(std::uintptr_t depth) {
    Recurse(static_cast<int>(depth));
}

// Not derived from std::exception, so it shows that any thrown type crosses the stack switch
// unchanged.
struct Own_Error {
    int Code;
};

void Throw_Own(std::uintptr_t code) {
    throw Own_Error{static_cast<int>(code)};
}

TEST(Unsaved_Stacks, TheProcedureRunsOnAnUnsavedStackThatIsWiped) {
    // Earlier tests have added entries of their own, so only the growth from here counts.
    const std::size_t removed = process->Zero_When_Removed.size();
    Unsaved_Memory::Stacks::Run(&Store_Local, 42, 64 * 1024);
    EXPECT_EQ(depth_reached, 42);
    // A local between the base and base + 64 KiB can only be on the temporary stack, as the
    // process's own stack is elsewhere.
    EXPECT_GE(local_address, Unsaved_Base);
    EXPECT_LT(local_address, Unsaved_Base + 64 * 1024);
    ASSERT_EQ(process->Zero_When_Removed.size(), removed + 1);
    EXPECT_TRUE(process->Zero_When_Removed.back());
    EXPECT_TRUE(process->Segments.empty());

    // Twenty-one frames of at least 256 bytes take over 5 KiB, well within the 64 KiB asked for.
    EXPECT_EQ(Message_Of<std::runtime_error>(
                  [] { Unsaved_Memory::Stacks::Run(&Throw_From_Deep, 20, 64 * 1024); }),
              "from deep down");
    try {
        Unsaved_Memory::Stacks::Run(&Throw_Own, 7, 16 * 1024);
        ADD_FAILURE() << "nothing raised";
    } catch (const Own_Error& error) {
        EXPECT_EQ(error.Code, 7);
    }
    // Run wipes and frees before it raises the exception again, so the failing runs leave zeros
    // and no segment too.
    EXPECT_TRUE(process->Zero_When_Removed.back());
    EXPECT_TRUE(process->Segments.empty());
    // The procedure is checked before a stack is allocated. The size of 0 in the next call is
    // turned down by Allocate.
    EXPECT_THROW(Unsaved_Memory::Stacks::Run(nullptr, 0, Page), Program_Error);
    EXPECT_THROW(Unsaved_Memory::Stacks::Run(&Store_Local, 0, 0), Unsaved_Memory::Mapping_Error);
}

TEST(Shared_Regions, ARegionMappedTwiceShowsTheSameBytes) {
    // Two pages, 100 and 101, so the second mapping starts two pages after the first.
    Interfaces::Storage::Region::Client::Region_Client region(Memory_Fakes::Serve_Region(100, 102));
    const std::uintptr_t writable = Shared_Regions::Map(region, true);
    const std::uintptr_t read_only = Shared_Regions::Map(region, false);
    EXPECT_EQ(writable, Shared_Base);
    EXPECT_EQ(read_only, Shared_Base + 2 * Page);
    // The two rights differ by 2, the bit that allows writing.
    EXPECT_EQ(process->Segments.at(0xC0000).Rights, 67u);
    EXPECT_EQ(process->Segments.at(0xC0002).Rights, 65u);
    // Written in the second page, so that more than the first page of the region is seen to be
    // shared.
    std::strcpy(reinterpret_cast<char*>(writable + Page + 10), "shared");
    EXPECT_STREQ(reinterpret_cast<const char*>(read_only + Page + 10), "shared");
    EXPECT_EQ(Shared_Error([&] { Shared_Regions::Unmap(writable + Page); }),
              "no shared mapping at that address");
    Shared_Regions::Unmap(writable);
    Shared_Regions::Unmap(read_only);
    EXPECT_TRUE(process->Segments.empty());
}

TEST(Shared_Regions, SizesRoomAndSlots) {
    // 65536 pages fill the window from 0xC0000 to 0xD0000 exactly; the region after it is one page
    // too long.
    Interfaces::Storage::Region::Client::Region_Client whole(Memory_Fakes::Serve_Region(0, 65536));
    Interfaces::Storage::Region::Client::Region_Client too_big(
        Memory_Fakes::Serve_Region(0, 65537));
    Interfaces::Storage::Region::Client::Region_Client empty(Memory_Fakes::Serve_Region(5, 5));
    Interfaces::Storage::Region::Client::Region_Client page(Memory_Fakes::Serve_Region(9, 10));
    EXPECT_EQ(Shared_Error([&] { Shared_Regions::Map(too_big, true); }),
              "the region is too large to map");
    // An empty range is refused with the same message as one that is too long.
    EXPECT_EQ(Shared_Error([&] { Shared_Regions::Map(empty, true); }),
              "the region is too large to map");
    const std::uintptr_t all = Shared_Regions::Map(whole, false);
    EXPECT_EQ(all, Shared_Base);
    // One slot of 32 is in use, so this is about pages; the loop below uses up the slots while
    // pages remain.
    EXPECT_EQ(Shared_Error([&] { Shared_Regions::Map(page, true); }), "no room to map the region");
    Shared_Regions::Unmap(all);

    std::vector<std::uintptr_t> mappings;
    // The same one-page region is mapped each time, and every mapping takes a page and a slot of
    // its own.
    for (int n = 0; n < 32; ++n)
        mappings.push_back(Shared_Regions::Map(page, true));
    EXPECT_EQ(mappings.back(), Shared_Base + 31 * Page);
    EXPECT_EQ(Shared_Error([&] { Shared_Regions::Map(page, true); }), "too many shared mappings");
    for (std::uintptr_t address : mappings)
        Shared_Regions::Unmap(address);
    // The shared window ends where the unsaved one begins.
    const std::uintptr_t unsaved = Unsaved_Memory::Allocate(Page);
    EXPECT_EQ(unsaved, Unsaved_Base);
    Unsaved_Memory::Free(unsaved);
}

} // namespace
} // namespace Vorn::Memory_Tests
