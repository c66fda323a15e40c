// A defect of the host kernel for Vetrum's shared segment test, linked into a test binary that
// runs Vetrum under vorn run in its own process: a segment added without the shared right maps
// the region's own pages (as a shared segment would), not a private copy of them.
#include <cstdint>

#include "platform/kernel/host_storage.hpp"

namespace HK = Vorn::Host_Kernel;

// The names are the ones the linker's --wrap gives the wrapped function; the member function's
// object comes first, as the compiler passes it.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" HK::Storage::Memory_Id
__wrap__ZN4Vorn11Host_Kernel7Storage8New_CopyEjjjjjRNS0_13Mapping_GrantERNS0_13Storage_ErrorE(
    HK::Storage* storage, HK::Storage::Region_Id region, std::uint32_t offset, std::uint32_t count,
    HK::Storage::Bank_Id, std::uint32_t process, HK::Mapping_Grant& grant,
    HK::Storage_Error& error) {
    HK::Storage::Memory_Id memory = 0;
    error = storage->Map(region, offset, count, process, false, true, grant, memory);
    return memory;
}
// NOLINTEND(bugprone-reserved-identifier)
