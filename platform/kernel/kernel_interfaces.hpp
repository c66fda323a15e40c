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

struct Interface {
    Id Interface_Id = 0;
    std::span<const Id> Methods{};
};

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

inline constexpr std::array<Id, 2> Cap{Cap_I::Destroy_Endpoint, Cap_I::Get_Object_Id_Endpoint};
inline constexpr std::array<Id, 1> Resource{Resource_I::Release_Endpoint};
inline constexpr std::array<Id, 4> Segment{
    Segment_I::Add_Segment_Endpoint, Segment_I::Add_Private_Segment_Endpoint,
    Segment_I::Add_Nonpersistent_Segment_Endpoint, Segment_I::Remove_Segment_Endpoint};
inline constexpr std::array<Id, 1> Server{Server_I::Published_Interface_Endpoint};
inline constexpr std::array<Id, 12> Process{Process_I::Add_Segment_Endpoint,
                                            Process_I::Add_Private_Segment_Endpoint,
                                            Process_I::Add_Nonpersistent_Segment_Endpoint,
                                            Process_I::Remove_Segment_Endpoint,
                                            Process_I::Published_Interface_Endpoint,
                                            Process_I::Destroy_Endpoint,
                                            Process_I::Get_Object_Id_Endpoint,
                                            Process_I::Heap_Interface_Endpoint,
                                            Process_I::Bank_Endpoint,
                                            Process_I::Control_Cap_Endpoint,
                                            Process_I::Exit_Process_Endpoint,
                                            Process_I::Publish_Interface_Endpoint};
inline constexpr std::array<Id, 3> Control{Control_I::Published_Interface_Endpoint,
                                           Control_I::Destroy_Endpoint,
                                           Control_I::Get_Object_Id_Endpoint};
inline constexpr std::array<Id, 3> Launch{
    Launch_I::Launch_Endpoint, Launch_I::Launch_Command_Endpoint, Launch_I::Metadata_Endpoint};
inline constexpr std::array<Id, 7> Bank{
    Bank_I::Reserve_Storage_Endpoint, Bank_I::Create_Sub_Bank_Endpoint,
    Bank_I::Add_Dependent_Endpoint,   Bank_I::Get_Usage_Endpoint,
    Bank_I::Destroy_Endpoint,         Bank_I::Index_Endpoint,
    Bank_I::Observer_Token_Endpoint};
inline constexpr std::array<Id, 2> Dependent{Dependent_I::Release_Endpoint,
                                             Dependent_I::Destroyed_Endpoint};
inline constexpr std::array<Id, 4> Access{Access_I::Get_Range_Endpoint, Access_I::Get_Endpoint,
                                          Access_I::Put_Endpoint, Access_I::Read_Endpoint};
inline constexpr std::array<Id, 6> Region{
    Region_I::Get_Range_Endpoint, Region_I::Get_Endpoint,     Region_I::Put_Endpoint,
    Region_I::Read_Endpoint,      Region_I::Release_Endpoint, Region_I::Create_Subregion_Endpoint};
inline constexpr std::array<Id, 1> Reader{Reader_I::Read_Endpoint};

static_assert(Process.size() == Process_I::Process_Method_Count);
static_assert(Control.size() == Control_I::Process_Control_Method_Count);
static_assert(Launch.size() == Launch_I::Launch_Method_Count);
static_assert(Bank.size() == Bank_I::Bank_Method_Count);
static_assert(Dependent.size() == Dependent_I::Dependent_Method_Count);
static_assert(Access.size() == Access_I::Region_Access_Method_Count);
static_assert(Region.size() == Region_I::Region_Method_Count);
static_assert(Segment.size() == Segment_I::Segment_Method_Count);

inline constexpr std::array<Interface, 3> Process_Ancestors{{
    {Segment_I::Segment_Interface, Segment},
    {Server_I::Server_Interface, Server},
    {Cap_I::Cap_Interface, Cap},
}};
inline constexpr std::array<Interface, 2> Control_Ancestors{{
    {Server_I::Server_Interface, Server},
    {Cap_I::Cap_Interface, Cap},
}};
inline constexpr std::array<Interface, 1> Dependent_Ancestors{{
    {Resource_I::Resource_Interface, Resource},
}};
inline constexpr std::array<Interface, 2> Region_Ancestors{{
    {Access_I::Region_Access_Interface, Access},
    {Resource_I::Resource_Interface, Resource},
}};
static_assert(Process_Ancestors.size() == Process_I::Process_Ancestor_Count);
static_assert(Control_Ancestors.size() == Control_I::Process_Control_Ancestor_Count);
static_assert(Dependent_Ancestors.size() == Dependent_I::Dependent_Ancestor_Count);
static_assert(Region_Ancestors.size() == Region_I::Region_Ancestor_Count);
} // namespace Ids

inline constexpr Object_Interfaces Process{{Ids::Process_I::Process_Interface, Ids::Process},
                                           Ids::Process_Ancestors};
inline constexpr Object_Interfaces Process_Control{
    {Ids::Control_I::Process_Control_Interface, Ids::Control}, Ids::Control_Ancestors};
inline constexpr Object_Interfaces Launch{{Ids::Launch_I::Launch_Interface, Ids::Launch}, {}};
inline constexpr Object_Interfaces Bank{{Ids::Bank_I::Bank_Interface, Ids::Bank}, {}};
inline constexpr Object_Interfaces Dependent{
    {Ids::Dependent_I::Dependent_Interface, Ids::Dependent}, Ids::Dependent_Ancestors};
inline constexpr Object_Interfaces Region{{Ids::Region_I::Region_Interface, Ids::Region},
                                          Ids::Region_Ancestors};
inline constexpr Object_Interfaces Reader{{Ids::Reader_I::Reader_Interface, Ids::Reader}, {}};

// The slot in the own interface's method list of method i of view k (0: the own interface),
// or -1 when there is none.
constexpr int Slot(const Object_Interfaces& object, std::uint32_t view, std::uint32_t i) {
    if (view == 0)
        return i < object.Own.Methods.size() ? static_cast<int>(i) : -1;
    if (view > object.Ancestors.size())
        return -1;
    const Interface& ancestor = object.Ancestors[view - 1];
    if (i >= ancestor.Methods.size())
        return -1;
    for (std::size_t s = 0; s < object.Own.Methods.size(); ++s)
        if (object.Own.Methods[s] == ancestor.Methods[i])
            return static_cast<int>(s);
    return -1;
}

constexpr std::uint32_t Method_Count(const Object_Interfaces& object, std::uint32_t view) {
    if (view == 0)
        return static_cast<std::uint32_t>(object.Own.Methods.size());
    return view <= object.Ancestors.size()
               ? static_cast<std::uint32_t>(object.Ancestors[view - 1].Methods.size())
               : 0;
}

// Every ancestor's methods are methods of the object.
constexpr bool Complete(const Object_Interfaces& object) {
    for (std::uint32_t k = 1; k <= object.Ancestors.size(); ++k)
        for (std::uint32_t i = 0; i < Method_Count(object, k); ++i)
            if (Slot(object, k, i) < 0)
                return false;
    return true;
}
static_assert(Complete(Process) && Complete(Process_Control) && Complete(Dependent) &&
              Complete(Region));

} // namespace Vorn::Host_Kernel::Kernel_Interfaces
