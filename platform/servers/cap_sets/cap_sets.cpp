// The cap-set server's objects: the constructor, the sets and their owner handles.
#include "platform/servers/cap_sets/cap_sets.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "library/interfaces/caps/cap_set.hpp"
#include "library/interfaces/caps/constructor.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank.hpp"
#include "library/interfaces/stubs_server.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Cap_Sets {

namespace {

namespace SC = System_Calls;
namespace Ids = Interfaces::Caps;
namespace Sets = Interfaces::Caps::Releasable_Cap_Set::Server;
namespace Constructors = Interfaces::Caps::Bank_Constructor::Server;
namespace Serving = Interfaces::Stubs::Server;
using Invocation::Error_Kind;

// The one service of the process, for the plain-function hooks of the framework.
Service* running = nullptr;

// The caps a call on the endpoint takes; any further caps it brings are deleted.
int Caps_Taken(Invocation::Endpoint_Id endpoint) {
    if (endpoint == Ids::Cap_Set::Append_Endpoint ||
        endpoint == Ids::Bank_Constructor::Create_In_Endpoint)
        return 1;
    return 0;
}

} // namespace

// Sets ---------------------------------------------------------------------------------------

Cap Cap_Set::Cap_Set_Cap() {
    return Sets::Cap_Of(service_.context_, *this, Ids::Releasable_Cap_Set::Cap_Set_Interface);
}

Cap Cap_Set::Resource_Cap() {
    return Sets::Cap_Of(service_.context_, *this, Ids::Releasable_Cap_Set::Resource_Interface);
}

Cap Cap_Set::Releasable_Cap_Set_Cap() {
    return Sets::Cap_Of(service_.context_, *this,
                        Ids::Releasable_Cap_Set::Releasable_Cap_Set_Interface);
}

void Cap_Set::Check_Bank() {
    if (!bank_ || !bank_->Destroyed())
        return;
    // Detaches here because no generated Release is running to do it. The set itself stays in the
    // service's released_ list until the next call, so the throw below still leaves a live object.
    service_.Release_Set(*this, true);
    throw std::runtime_error("cap_sets: the set's bank is destroyed");
}

void Cap_Set::Append(Cap item) {
    try {
        Check_Bank();
    } catch (...) {
        // The item belongs to the server once the call has brought it, so a refusal has to delete
        // it or it would stay in the process's cap table.
        SC::Delete_Cap(item);
        throw;
    }
    // Charged before the cap is stored, one unit per entry, null caps included. Release_Set relies
    // on this when it gives back caps_.size() units.
    if (!service_.Charge()) {
        SC::Delete_Cap(item);
        throw std::length_error("cap_sets: the set is full");
    }
    caps_.push_back(item);
}

Cap Cap_Set::Get_Cap(std::int32_t position) {
    Check_Bank();
    // With three caps, positions 1 to 3 map to indexes 0 to 2, and 0 and 4 are refused. The test
    // against 1 is needed for 0, which would pass the size test and then wrap below zero as an
    // index.
    if (position < 1 || static_cast<std::size_t>(position) > caps_.size())
        throw std::out_of_range("cap_sets: no cap at position " + std::to_string(position));
    return caps_[static_cast<std::size_t>(position) - 1];
}

std::int32_t Cap_Set::Length() {
    Check_Bank();
    return static_cast<std::int32_t>(caps_.size());
}

void Cap_Set::Release() {
    service_.Release_Set(*this, false);
}

// The constructor ----------------------------------------------------------------------------

void Service::Start() {
    // Set before any registration, since Handle_Create and Handle_Create_In use the pointer
    // without testing it.
    running = this;
    // Registered first, so that they are found before the generated handlers of the same
    // endpoints, which answer one cap.
    Vorn::Server::Register_Context_Handler(context_, Ids::Constructor::Create_Endpoint,
                                           Handle_Create, Serves);
    Vorn::Server::Register_Context_Handler(context_, Ids::Bank_Constructor::Create_In_Endpoint,
                                           Handle_Create_In, Serves);
    Constructors::Attach(context_, *this);
    Vorn::Server::Set_Receive_Hook(context_, Receive_Hook);
}

Cap Service::Interface_Cap() {
    return Constructors::Interface_Cap_Of(context_, *this);
}

Cap Service::Constructor_Cap() {
    return Constructors::Cap_Of(context_, *this, Ids::Constructor::Constructor_Interface);
}

Cap Service::Bank_Constructor_Cap() {
    return Constructors::Cap_Of(context_, *this, Ids::Bank_Constructor::Bank_Constructor_Interface);
}

Cap Service::Create() {
    return Make_Set().Set;
}

Cap Service::Create_In(Interfaces::Storage::Bank::Bank_Object& bank) {
    const Cap bank_cap = bank.Bank_Cap();
    // Refused here because Make_Set reads a bank cap of 0 as a set of no bank.
    if (bank_cap == 0)
        throw std::invalid_argument("cap_sets: no bank to make the set in");
    return Make_Set(bank_cap).Set;
}

// Makes the set in steps that can each fail: attach it, check its endpoint, join the bank, take an
// owner handle. Once the set is in sets_, a failure goes through Release_Set, which undoes
// whatever was done so far.
Service::Created Service::Make_Set(Cap bank_cap) {
    // The bank's cap is the server's to drop, whatever happens.
    Interfaces::Storage::Bank::Client::Bank_Client bank(bank_cap);
    const auto drop_bank = [&] {
        if (bank_cap != 0)
            bank.Close();
    };
    // Runs before the count, so that sets whose banks are gone do not use up places: with 128
    // sets, two of them in a destroyed bank, 126 remain and the new one fits.
    Sweep_Destroyed_Banks();
    if (Sets_In_Use() >= Max_Sets) {
        drop_bank();
        throw std::length_error("cap_sets: no more sets can be made");
    }
    auto made = std::make_unique<Cap_Set>(*this, ++last_serial_);
    Cap_Set& set = *made;
    Sets::Attach(context_, set);
    // Only the pointer moves; the set keeps its address, so the attachment above and the reference
    // used below stay valid.
    sets_.push_back(std::move(made));
    if (Sets::Interface_Cap_Of(context_, set) == 0) {
        Release_Set(set, true);
        throw std::runtime_error("cap_sets: no endpoint for a new set");
    }
    if (bank_cap != 0) {
        try {
            set.bank_ = std::make_unique<Interfaces::Storage::Dependent::Client::Dependent_Client>(
                bank.Add_Dependent(Sets::Interface_Cap_Of(context_, set)).Get_Interface());
        } catch (...) {
            drop_bank();
            // bank_ is still null when Add_Dependent throws, so Release_Set has no dependent to
            // release and just stops serving the set.
            Release_Set(set, true);
            throw std::runtime_error("cap_sets: the bank is destroyed");
        }
        drop_bank();
    }
    // The hook holds a plain reference to the set. That holds because Release_Set spends the
    // handle, which drops the hook, before the set can be freed. Take may give null; the set is
    // then made without an owner cap.
    set.owner_ = owners_.Take(set.serial_, [this, &set] { Release_Set(set, true); });
    return {Sets::Interface_Cap_Of(context_, set),
            set.owner_ != nullptr ? owners_.Interface_Cap(*set.owner_) : Cap{0}};
}

bool Service::Charge() {
    if (room_used_ >= Room)
        return false;
    ++room_used_;
    return true;
}

// Reached from Release, the owner's Destroy, a destroyed bank and a failed Make_Set; the released_
// flag lets only the first of them do the work.
void Service::Release_Set(Cap_Set& set, bool detach) {
    if (set.released_)
        return;
    set.released_ = true;
    for (const Cap cap : set.caps_)
        SC::Delete_Cap(cap);
    // Has to read the size before the clear below, or no room would be given back.
    room_used_ -= static_cast<int>(set.caps_.size());
    set.caps_.clear();
    if (set.bank_) {
        try {
            set.bank_->Release_And_Close();
        } catch (const Interfaces::Objects::Invocation_Error&) {
            set.bank_->Close(); // a destroyed bank's dependent refuses its release
        }
        set.bank_.reset();
    }
    // When the owner's Destroy led here the handle is already spent, and this changes nothing.
    if (set.owner_ != nullptr)
        owners_.Spend(*set.owner_);
    set.owner_ = nullptr;
    if (detach)
        Sets::Detach(context_, set);
    // The set is moved to released_ rather than freed, because the caller may be one of its own
    // methods. It stops counting towards Max_Sets at once.
    auto found =
        std::find_if(sets_.begin(), sets_.end(),
                     [&](const std::unique_ptr<Cap_Set>& kept) { return kept.get() == &set; });
    if (found != sets_.end()) {
        released_.push_back(std::move(*found));
        sets_.erase(found);
    }
}

void Service::Sweep_Destroyed_Banks() {
    // Gathered first, since Release_Set erases from sets_ and would upset a loop over it.
    std::vector<Cap_Set*> gone;
    for (const auto& set : sets_)
        if (set->bank_ && set->bank_->Destroyed())
            gone.push_back(set.get());
    for (Cap_Set* set : gone)
        Release_Set(*set, true);
}

void Service::Free_Released() {
    released_.clear();
}

void Service::Receive_Hook(Invocation_Record& record) {
    // Append and Create_In keep one cap; a call on another endpoint, such as Get_Cap, loses every
    // cap it brought before its handler runs.
    Vorn::Server::Drop_Sent_Caps(record, Caps_Taken(record.Endpoint()));
    if (running != nullptr)
        running->Free_Released();
}

bool Service::Serves(Server_Context& context, Vorn::Server::Identifier identifier) {
    return Constructors::Serves(context, identifier);
}

void Service::Handle_Create(Server_Context&, Invocation_Record& record) {
    running->Answer_Created(record, false);
}

void Service::Handle_Create_In(Server_Context&, Invocation_Record& record) {
    running->Answer_Created(record, true);
}

// Sends one reply on either path: the caps on success, or an error after a failure. The failure's
// text is kept under the operation's name, while the reply carries just the error kind.
void Service::Answer_Created(Invocation_Record& record, bool in_bank) {
    const Cap reply_cap = record.Reply_Cap;
    const char* operation = in_bank ? "Caps.Bank_Constructor.Create_In" : "Caps.Constructor.Create";
    try {
        Cap bank = 0;
        if (in_bank) {
            bank = Serving::Cap_Argument(record, 0);
            if (bank == 0)
                throw std::invalid_argument("cap_sets: no bank to make the set in");
        }
        const Created made = Make_Set(bank);
        SC::Initialize_Reply(record, reply_cap);
        SC::Send_Cap(record, made.Set);
        if (made.Owner != 0)
            SC::Send_Cap(record, made.Owner);
        return;
    } catch (const std::exception& failure) {
        Interfaces::Objects::Keep_Handler_Failure(operation, failure.what());
    }
    Serving::Reply_Error(record, reply_cap, Error_Kind::EXCEPTION_RAISED);
}

} // namespace Vorn::Platform::Cap_Sets
