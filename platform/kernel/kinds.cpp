// The table of kernel object kinds, built from the list in objects.hpp.
#include "platform/kernel/kinds.hpp"

#include <array>

namespace Vorn::Host_Kernel {

namespace {

std::string Describe_None(const State&, const Object&) {
    return "nothing";
}

const Kind_Operations None_Kind{.Describe = Describe_None};

// Indexed by the numeric value of Kind, so the list must keep the enum's order, with None_Kind at
// 0.
constexpr std::array<const Kind_Operations*, static_cast<std::size_t>(Kind::COUNT)> Table{
    &None_Kind,
#define VORN_KERNEL_KIND_ENTRY(name, operations) &operations,
    VORN_KERNEL_KINDS(VORN_KERNEL_KIND_ENTRY)
#undef VORN_KERNEL_KIND_ENTRY
};

} // namespace

const Kind_Operations& Operations(Kind kind) {
    const auto k = static_cast<std::size_t>(kind);
    // A value outside the table gets None_Kind, so callers always have operations to look at.
    return k < Table.size() ? *Table[k] : None_Kind;
}

bool Object_Live(const State& kernel, const Object& o) {
    const Kind_Operations& kind = Operations(o.kind);
    // None_Kind sets no Live, so an object of kind 0 counts as live here.
    return kind.Live == nullptr || kind.Live(kernel, o);
}

} // namespace Vorn::Host_Kernel
