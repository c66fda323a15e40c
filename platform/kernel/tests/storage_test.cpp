// The kernel's storage in-process: regions as large as an address space, read and written at
// their far end, where 32-bit file offsets would wrap.
#include "platform/kernel/host_storage.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using namespace Vorn::Host_Kernel;

TEST(Storage_Test, Largest_Region_Holds_Its_Last_Pages) {
    Storage storage;
    Storage_Error error = Storage_Error::OK;
    const std::uint64_t bytes = std::uint64_t{Storage::Max_Region_Pages} * Storage::Page_Size;
    ASSERT_EQ(bytes, 0x1'0000'0000u) << "a program region spans the whole 32-bit address space";
    const auto region = storage.Reserve(storage.Prime(), bytes, error);
    ASSERT_EQ(error, Storage_Error::OK);
    ASSERT_NE(region, 0u);
    const std::uint64_t first = storage.First_Id(region);
    ASSERT_EQ(storage.Past_Id(region) - first, Storage::Max_Region_Pages);

    // Pages past 2 GiB and the very last one keep what was written; their neighbours stay zero.
    struct Case {
        std::uint64_t page;
        std::uint8_t fill;
    };
    for (const Case c : {Case{0, 1}, Case{0x80000, 2}, Case{Storage::Max_Region_Pages - 1, 3}}) {
        SCOPED_TRACE(c.page);
        std::array<std::uint8_t, 16> bytes_in{};
        bytes_in.fill(c.fill);
        ASSERT_EQ(storage.Put(region, first + c.page, bytes_in), Storage_Error::OK);
        std::array<std::uint8_t, Storage::Page_Size> out{};
        std::size_t length = 0;
        ASSERT_EQ(storage.Get(region, first + c.page, out, length), Storage_Error::OK);
        EXPECT_EQ(out[0], c.fill);
        EXPECT_EQ(out[15], c.fill);
        EXPECT_EQ(out[16], 0);
        std::array<std::uint8_t, 4> read{};
        ASSERT_EQ(storage.Read(region, c.page * Storage::Page_Size, read), read.size());
        EXPECT_EQ(read[3], c.fill);
    }
    std::array<std::uint8_t, Storage::Page_Size> out{};
    std::size_t length = 0;
    ASSERT_EQ(storage.Get(region, first + 0x7FFFF, out, length), Storage_Error::OK);
    EXPECT_EQ(out[0], 0) << "the page before 2 GiB was never written";
    EXPECT_NE(storage.Get(region, storage.Past_Id(region), out, length), Storage_Error::OK);

    // One page more than the largest region is refused.
    storage.Reserve(storage.Prime(), bytes + 1, error);
    EXPECT_EQ(error, Storage_Error::BAD_REQUEST);
    storage.Release(region);
}

} // namespace
