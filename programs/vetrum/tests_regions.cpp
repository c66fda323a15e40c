// The region tests: a bank's page limit seen through a region's puts, and a released region's
// cap against the region reserved after it. A failed check writes its reason and the test goes
// on; a refusal that no step expects ends the test with ": an operation failed".
#include "programs/vetrum/tests_regions.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>

#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Regions {

namespace {

using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;
using Region = Interfaces::Storage::Region::Client::Region_Client;

constexpr std::size_t Page_Size = 4096;
using Page = std::array<std::uint8_t, Page_Size>;

Page Filled(std::uint8_t value) {
    Page page;
    page.fill(value);
    return page;
}

bool All(const Page& page, std::uint8_t value) {
    return std::all_of(page.begin(), page.end(), [value](std::uint8_t b) { return b == value; });
}

Page Get_Page(Region& region, std::uint64_t page) {
    Page data{};
    region.Get(page, data);
    return data;
}

// True when the put was accepted, false when the region refused it.
bool Put_Page(Region& region, std::uint64_t page, std::uint8_t value) {
    const Page data = Filled(value);
    try {
        region.Put(page, data);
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

bool Put_Limit_Steps() {
    Check check;
    Closing<Bank> sub_bank(Registry::Bank().Create_Sub_Bank(2, 0).Get_Interface());
    Closing<Region> region(sub_bank.Reserve_Storage(0x4000).Get_Interface());
    const auto range = region.Get_Range();
    check(range.Past_Last - range.First == 4, "the region doesn't have four pages");
    const std::uint64_t s = range.First;

    check(Put_Page(region, s, 1), "the first page was refused");
    check(Put_Page(region, s + 1, 2), "the second page was refused");
    check(!Put_Page(region, s + 2, 3), "a page over the bank's limit was written");

    check(All(Get_Page(region, s + 2), 0), "the refused page doesn't read as zeroes");
    check(All(Get_Page(region, s + 1), 2), "the second page lost its contents");

    // A page of zeroes gives the page's storage back to the bank.
    check(Put_Page(region, s + 1, 0), "a page of zeroes was refused");
    check(Put_Page(region, s + 2, 3), "the page was refused after space was freed");
    check(All(Get_Page(region, s + 2), 3), "the third page lost its contents");

    region.Release();
    sub_bank.Destroy();
    return check.Ok();
}

bool Reuse_Steps() {
    Check check;
    Closing<Region> old_region(Registry::Bank().Reserve_Storage(Page_Size).Get_Interface());
    const std::uint64_t s_old = old_region.Get_Range().First;
    old_region.Put(s_old, Filled(1));
    old_region.Release(); // the client and its caps are kept for the probes below

    Closing<Region> new_region(Registry::Bank().Reserve_Storage(Page_Size).Get_Interface());
    const auto range = new_region.Get_Range();
    const std::uint64_t s_new = range.First;
    check(s_new != s_old, "the new region has the old region's pages");
    new_region.Put(s_new, Filled(2));

    try {
        const auto seen = old_region.Get_Range();
        check(seen.First != s_new || seen.Past_Last != range.Past_Last,
              "the released region's cap has the new region's range");
    } catch (const Invocation_Error&) {
    }
    check(!Put_Page(old_region, s_new, 3), "the released region's cap wrote a page");
    try {
        check(!All(Get_Page(old_region, s_new), 2),
              "the released region's cap read the new region's page");
    } catch (const Invocation_Error&) {
    }
    check(All(Get_Page(new_region, s_new), 2), "the new region's page changed");

    new_region.Release();
    return check.Ok();
}

// The steps, with any exception they let out written as the test's one failure.
template <typename Steps> bool Guarded(Steps steps) {
    try {
        return steps();
    } catch (const std::exception&) {
        Output::Put(": an operation failed");
        return false;
    }
}

} // namespace

bool Region_Put_Limit_Test() {
    Output::Put("Region put limit test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    return Guarded(Put_Limit_Steps);
}

bool Region_Reuse_Test() {
    Output::Put("Region reuse test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    return Guarded(Reuse_Steps);
}

} // namespace Vorn::Tests::Regions
