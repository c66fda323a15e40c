// The interfaces through which the host kernel serves its objects, taken from the generated
// declarations of the interface definitions: each object's own interface with its endpoint ids
// in method-index order, and its ancestors (numbered from 1) with theirs. The kernel hands out
// method caps in this order and dispatches on these ids, so the generated clients and the
// kernel's objects agree by construction.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "library/interfaces/caps/cap.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/processes/heap.hpp"
#include "library/interfaces/processes/launch.hpp"
#include "library/interfaces/processes/process.hpp"
#include "library/interfaces/processes/process_control.hpp"
#include "library/interfaces/processes/replacement.hpp"
#include "library/interfaces/processes/replacer.hpp"
#include "library/interfaces/processes/restorable.hpp"
#include "library/interfaces/processes/segment.hpp"
#include "library/interfaces/processes/server.hpp"
#include "library/interfaces/storage/bank.hpp"
#include "library/interfaces/storage/dependent.hpp"
#include "library/interfaces/storage/region.hpp"
#include "library/interfaces/storage/region_access.hpp"
#include "library/interfaces/streams/reader.hpp"

namespace Vorn::Host_Kernel::Kernel_Interfaces {

using Id = std::uint64_t;

// An interface reduced to what dispatch needs: its id, and its methods' endpoint ids, where a
// method's index is its position in the span. The span owns nothing, so the list it views must
// outlive it; the constants below can be constexpr because they view lists with static storage.
struct Interface {
    Id Interface_Id = 0;
    std::span<const Id> Methods{};
};

// A view number picks one interface of the object: 0 is Own and k is ancestor k. An empty
// Ancestors span leaves view 0 as the only valid one.
struct Object_Interfaces {
    Interface Own{};
    std::span<const Interface> Ancestors{}; // ancestor k is Ancestors[k - 1]
};

namespace Ids {
namespace Cap_I = Vorn::Interfaces::Caps::Cap;
namespace Resource_I = Vorn::Interfaces::Common::Resource;
namespace Segment_I = Vorn::Interfaces::Processes::Segment;
namespace Server_I = Vorn::Interfaces::Processes::Server;
namespace Process_I = Vorn::Interfaces::Processes::Process;
namespace Control_I = Vorn::Interfaces::Processes::Process_Control;
namespace Launch_I = Vorn::Interfaces::Processes::Launch;
namespace Bank_I = Vorn::Interfaces::Storage::Bank;
namespace Dependent_I = Vorn::Interfaces::Storage::Dependent;
namespace Access_I = Vorn::Interfaces::Storage::Region_Access;
namespace Region_I = Vorn::Interfaces::Storage::Region;
namespace Reader_I = Vorn::Interfaces::Streams::Reader;
namespace Replacer_I = Vorn::Interfaces::Processes::Replacer;
namespace Replacement_I = Vorn::Interfaces::Processes::Replacement;

// The ancestors of each object's interface, in the definitions' order; their methods are the
// ancestors' own method lists.
inline constexpr std::array<Interface, 3> Process_Ancestors{{
    {Segment_I::Segment_Interface, Segment_I::Segment_Method_Endpoints},
    {Server_I::Server_Interface, Server_I::Server_Method_Endpoints},
    {Cap_I::Cap_Interface, Cap_I::Cap_Method_Endpoints},
}};
// A view number has meaning only together with its object: Server is view 1 here but view 2 in
// Process_Ancestors, where Segment comes first.
inline constexpr std::array<Interface, 2> Control_Ancestors{{
    {Server_I::Server_Interface, Server_I::Server_Method_Endpoints},
    {Cap_I::Cap_Interface, Cap_I::Cap_Method_Endpoints},
}};
inline constexpr std::array<Interface, 1> Dependent_Ancestors{{
    {Resource_I::Resource_Interface, Resource_I::Resource_Method_Endpoints},
}};
inline constexpr std::array<Interface, 1> Replacement_Ancestors{{
    {Resource_I::Resource_Interface, Resource_I::Resource_Method_Endpoints},
}};
// Region_Access is view 1 and Resource view 2; swapping the entries would renumber the views, and
// the assertion on this list below would stop the build.
inline constexpr std::array<Interface, 2> Region_Ancestors{{
    {Access_I::Region_Access_Interface, Access_I::Region_Access_Method_Endpoints},
    {Resource_I::Resource_Interface, Resource_I::Resource_Method_Endpoints},
}};

// The lists above name the ancestors the definitions give, in their order.
template <std::size_t N, std::size_t M>
constexpr bool Same_Ancestors(const std::array<Interface, N>& listed,
                              const std::array<Id, M>& defined) {
    // Lists of different lengths fail before the loop, so a list that merely begins like the
    // definitions' does not pass, and the index stays inside both arrays.
    if (N != M)
        return false;
    // Entries are compared position by position, since the position is the view number: the same
    // ids in another order fail. Only the ids are compared, not the method lists paired with them.
    for (std::size_t i = 0; i < N; ++i)
        if (listed[i].Interface_Id != defined[i])
            return false;
    return true;
}
// A change of ancestors in the definitions stops the build here until the hand-written list
// follows it.
static_assert(Same_Ancestors(Process_Ancestors, Process_I::Process_Ancestor_Interfaces));
static_assert(Same_Ancestors(Control_Ancestors, Control_I::Process_Control_Ancestor_Interfaces));
static_assert(Same_Ancestors(Dependent_Ancestors, Dependent_I::Dependent_Ancestor_Interfaces));
static_assert(Same_Ancestors(Region_Ancestors, Region_I::Region_Ancestor_Interfaces));
static_assert(Same_Ancestors(Replacement_Ancestors,
                             Replacement_I::Replacement_Ancestor_Interfaces));
// These four objects are given empty ancestor spans below, which is right only while their
// definitions name no ancestors.
static_assert(Launch_I::Launch_Ancestor_Interfaces.empty() &&
              Bank_I::Bank_Ancestor_Interfaces.empty() &&
              Reader_I::Reader_Ancestor_Interfaces.empty() &&
              Replacer_I::Replacer_Ancestor_Interfaces.empty());
} // namespace Ids

inline constexpr Object_Interfaces Process{
    {Ids::Process_I::Process_Interface, Ids::Process_I::Process_Method_Endpoints},
    Ids::Process_Ancestors};
inline constexpr Object_Interfaces Process_Control{
    {Ids::Control_I::Process_Control_Interface, Ids::Control_I::Process_Control_Method_Endpoints},
    Ids::Control_Ancestors};
// With no ancestors, Slot gives -1 and Method_Count gives 0 for view 1 and up.
inline constexpr Object_Interfaces Launch{
    {Ids::Launch_I::Launch_Interface, Ids::Launch_I::Launch_Method_Endpoints}, {}};
inline constexpr Object_Interfaces Bank{
    {Ids::Bank_I::Bank_Interface, Ids::Bank_I::Bank_Method_Endpoints}, {}};
inline constexpr Object_Interfaces Dependent{
    {Ids::Dependent_I::Dependent_Interface, Ids::Dependent_I::Dependent_Method_Endpoints},
    Ids::Dependent_Ancestors};
inline constexpr Object_Interfaces Region{
    {Ids::Region_I::Region_Interface, Ids::Region_I::Region_Method_Endpoints},
    Ids::Region_Ancestors};
inline constexpr Object_Interfaces Reader{
    {Ids::Reader_I::Reader_Interface, Ids::Reader_I::Reader_Method_Endpoints}, {}};
inline constexpr Object_Interfaces Replacer{
    {Ids::Replacer_I::Replacer_Interface, Ids::Replacer_I::Replacer_Method_Endpoints}, {}};
inline constexpr Object_Interfaces Replacement{
    {Ids::Replacement_I::Replacement_Interface, Ids::Replacement_I::Replacement_Method_Endpoints},
    Ids::Replacement_Ancestors};

// The slot in the own interface's method list of method i of view k (0: the own interface),
// or -1 when there is none.
constexpr int Slot(const Object_Interfaces& object, std::uint32_t view, std::uint32_t i) {
    // The own interface needs no search, as index and slot are the same number. With 5 methods, i
    // = 4 gives 4 and i = 5 gives -1.
    if (view == 0)
        return i < object.Own.Methods.size() ? static_cast<int>(i) : -1;
    // This must come before the indexing below, which has no bounds check of its own. Views count
    // from 1, so for Process, with three ancestors, view 3 reads Ancestors[2] and view 4 gives -1.
    if (view > object.Ancestors.size())
        return -1;
    const Interface& ancestor = object.Ancestors[view - 1];
    if (i >= ancestor.Methods.size())
        return -1;
    // Methods are matched by endpoint id because an ancestor's method may stand at another index
    // in the own list. If the own ids are A, B, C and the ancestor's only method is C, its index 0
    // becomes slot 2.
    for (std::size_t s = 0; s < object.Own.Methods.size(); ++s)
        if (object.Own.Methods[s] == ancestor.Methods[i])
            return static_cast<int>(s);
    return -1;
}

// The bound for method indexes in a view. A view past the last ancestor counts 0, so a loop over
// it does nothing.
constexpr std::uint32_t Method_Count(const Object_Interfaces& object, std::uint32_t view) {
    if (view == 0)
        return static_cast<std::uint32_t>(object.Own.Methods.size());
    return view <= object.Ancestors.size()
               ? static_cast<std::uint32_t>(object.Ancestors[view - 1].Methods.size())
               : 0;
}

// Every ancestor's methods are methods of the object.
constexpr bool Complete(const Object_Interfaces& object) {
    // Starts at 1 because view 0 maps onto itself, and includes the last ancestor because views
    // count from 1. An object without ancestors passes with nothing checked.
    for (std::uint32_t k = 1; k <= object.Ancestors.size(); ++k)
        for (std::uint32_t i = 0; i < Method_Count(object, k); ++i)
            if (Slot(object, k, i) < 0)
                return false;
    return true;
}
// For these objects, Slot can then give -1 only for a view or index out of range. An object that
// gains ancestors belongs in this list too.
static_assert(Complete(Process) && Complete(Process_Control) && Complete(Dependent) &&
              Complete(Region) && Complete(Replacement));

} // namespace Vorn::Host_Kernel::Kernel_Interfaces
