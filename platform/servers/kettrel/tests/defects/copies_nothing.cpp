// A defect for Vetrum's display test to find: a Kettrel that copies no damaged pixels onto its
// root. Linked into a test-only copy of Kettrel with --wrap in place of Pixels::Copy.
#include <cstdint>

#include "platform/servers/kettrel/kettrel_pixels.hpp"

namespace Pixels = Vorn::Kettrel::Pixels;

// The name is the one the linker's --wrap gives the wrapped function.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" Pixels::Box __wrap__ZN4Vorn7Kettrel6Pixels4CopyERKNS1_6BufferERKNS1_3BoxES4_xx(
    const Pixels::Buffer&, const Pixels::Box&, const Pixels::Buffer&, std::int64_t, std::int64_t) {
    return {};
}
// NOLINTEND(bugprone-reserved-identifier)
