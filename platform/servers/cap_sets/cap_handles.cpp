// The pool of Caps.Cap handles of a stand-in server.
#include "platform/servers/cap_sets/cap_handles.hpp"

#include <utility>

#include "library/interfaces/caps/cap.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Cap_Handles {

namespace SC = System_Calls;
namespace Served = Interfaces::Caps::Cap::Server;
namespace Ids = Interfaces::Caps::Cap;

Cap Handle::Cap_Cap() {
    return Served::Cap_Of(context_, *this, Ids::Cap_Interface);
}

void Handle::Destroy() {
    if (!live_)
        return;
    // Spent before the hook runs, so that a hook which spends it again changes nothing.
    std::function<void()> hook = std::move(on_destroy_);
    // Spend clears on_destroy_, so a hook still in the member would be lost here.
    pool_.Spend(*this);
    if (hook)
        hook();
}

// With a limit of 256, the first 256 calls each make and attach a handle; call 257 takes the one
// spent longest ago, or gives null if none is spent.
Handle* Pool::Take(std::uint64_t serial, std::function<void()> on_destroy) {
    Handle* handle = nullptr;
    if (made_.size() < limit_) {
        handle = made_.emplace_back(std::make_unique<Handle>(*this, context_)).get();
        Served::Attach(context_, *handle);
    } else if (!spent_.empty() && SC::Rescind_Cap_Capability() != 0) {
        handle = spent_.front();
        spent_.pop_front();
        // Must come before the fields below are filled, or a cap from the handle's earlier use
        // would act on the new thing.
        Revoke(*handle);
    } else {
        return nullptr;
    }
    handle->serial_ = serial;
    handle->live_ = true;
    handle->on_destroy_ = std::move(on_destroy);
    return handle;
}

void Pool::Spend(Handle& handle) {
    if (!handle.live_)
        return;
    handle.live_ = false;
    handle.on_destroy_ = nullptr;
    // The live_ test above keeps a handle from being queued twice and then given to two takers.
    spent_.push_back(&handle);
}

Cap Pool::Interface_Cap(const Handle& handle) const {
    return Served::Interface_Cap_Of(context_, handle);
}

void Pool::Revoke(Handle& handle) {
    SC::Rescind_Cap(Served::Interface_Cap_Of(context_, handle));
    Served::Attached_Table* table = Served::Table_Of(context_);
    if (table == nullptr)
        return;
    const auto identifier = Served::Identifier_Of(context_, handle);
    // Method caps are separate from the interface cap, so those that exist are rescinded too; an
    // old Destroy cap would otherwise still reach the handle.
    for (std::uint64_t endpoint : {Ids::Destroy_Endpoint, Ids::Get_Object_Id_Endpoint}) {
        if (Vorn::Server::Has_Instance(table->Instance, endpoint, identifier))
            SC::Rescind_Cap(Vorn::Server::Get_Instance_Cap(table->Instance, endpoint, identifier));
    }
}

} // namespace Vorn::Platform::Cap_Handles
