// The shared regions test: a two-page region mapped twice through Vorn.Shared_Regions, the
// mappings sharing its pages, an unmapped address used again and a second unmap refused. A
// failed check writes its reason and the test goes on.
#include "programs/vetrum/tests_shared_regions.hpp"

#include <cstdint>

#include "library/interfaces/storage/region_access_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/memory/shared_regions.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Shared_Regions {

namespace {

using Files::Closing;
using Invocation::Cap;
using Region = Interfaces::Storage::Region::Client::Region_Client;
using Region_Access = Interfaces::Storage::Region_Access::Client::Region_Access_Client;
namespace Mapping = Vorn::Shared_Regions;

constexpr std::uintptr_t Region_Size = 0x2000;

volatile std::uint32_t& At(std::uintptr_t address) {
    return *reinterpret_cast<volatile std::uint32_t*>(address);
}

bool Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    return false;
}

} // namespace

bool Shared_Regions_Test() {
    Output::Put("Shared regions test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    bool ok = true;
    Closing<Region> region(Registry::Bank().Reserve_Storage(Region_Size).Get_Interface());
    Closing<Region_Access> access(
        Files::View_Of(region.Get_Interface(), &Region::Region_Access_Cap));
    const std::uintptr_t a1 = Mapping::Map(access, true);
    const std::uintptr_t a2 = Mapping::Map(access, true);
    if (a1 < a2 + Region_Size && a2 < a1 + Region_Size)
        ok = Fail("the two mappings overlap");

    At(a1) = 0x5EED'0011;
    At(a2 + 0x1FFC) = 0x5EED'0012;
    if (At(a2) != 0x5EED'0011 || At(a1 + 0x1FFC) != 0x5EED'0012)
        ok = Fail("the mappings don't share their pages");

    Mapping::Unmap(a1);
    const std::uintptr_t a3 = Mapping::Map(access, true);
    if (ok && a3 != a1) {
        // Both are unmapped: the one that is no mapping raises, and the test ends failed.
        Fail("an unmapped address isn't used again");
        Mapping::Unmap(a3);
        try {
            Mapping::Unmap(a1);
        } catch (const Mapping::Mapping_Error&) {
        }
        Mapping::Unmap(a2);
        region.Release();
        return false;
    }
    Mapping::Unmap(a3);
    try {
        Mapping::Unmap(a3);
        ok = Fail("unmapping it twice doesn't raise");
    } catch (const Mapping::Mapping_Error&) {
    }
    Mapping::Unmap(a2);
    region.Release();
    return ok;
}

} // namespace Vorn::Tests::Shared_Regions
