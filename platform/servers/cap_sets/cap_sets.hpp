// The cap-set server of the host platform: a Caps.Bank_Constructor (and through it a
// Caps.Constructor) that makes Caps.Releasable_Cap_Set objects, each with a Caps.Cap through
// which its owner can destroy it.
//
// Create and Create_In answer the new set's interface cap and, as a second cap, the set's
// owner handle (a Caps.Cap: Destroy releases the set, Get_Object_Id names it); a caller that
// asks for one cap gets the set alone. A set keeps every cap appended to it, null caps too,
// in order; positions count from 1.
//
// Storage: every set, made in a bank or not, is charged to a room of this server's own, counted
// in caps; a set is full when the room is used up. A set made with Create_In belongs to that
// bank too: the server adds itself as the bank's dependent, and once the bank is destroyed its
// sets are released (when next touched, or at the next Create). A bank that refuses the
// dependent (destroyed, or no bank) makes no set. The bank is invoked once, with Add_Dependent:
// the kernel's banks answer at once, a caller's own endpoint in a bank's place would hold the
// server until it answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "library/interfaces/caps/bank_constructor_server.hpp"
#include "library/interfaces/caps/releasable_cap_set_server.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/dependent_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"
#include "platform/servers/cap_sets/cap_handles.hpp"

namespace Vorn::Platform::Cap_Sets {

using Invocation::Cap;
using Invocation::Invocation_Record;
using Vorn::Server::Server_Context;

// Sets that may exist at once.
constexpr int Max_Sets = 128;
// Caps that all sets together may hold: the server's own stand-in for a bank's limit, kept
// well inside the kernel's table of 16384 caps per process, which also holds the sets' own
// endpoint caps.
constexpr int Room = 12800;
// Owner handles that may exist; spent ones are reused past that (with a rescind cap).
constexpr std::size_t Max_Owner_Handles = 2 * Max_Sets;

class Service;

class Cap_Set final
    : public Interfaces::Caps::Releasable_Cap_Set::Server::Releasable_Cap_Set_Interface {
  public:
    Cap_Set(Service& service, std::uint64_t serial) : service_(service), serial_(serial) {}

    Cap Cap_Set_Cap() override;
    Cap Resource_Cap() override;
    Cap Releasable_Cap_Set_Cap() override;
    // Refused, with the cap deleted, when the room is used up.
    void Append(Cap item) override;
    // Refused past the last position.
    Cap Get_Cap(std::int32_t position) override;
    std::int32_t Length() override;
    // Deletes the set's caps and gives their room back; the generated unit then stops serving
    // the set.
    void Release() override;

    std::uint64_t Serial() const { return serial_; }
    bool Released() const { return released_; }

  private:
    friend class Service;
    // A set made in a bank is released once the bank is destroyed: refused from then on.
    void Check_Bank();

    Service& service_;
    std::uint64_t serial_;
    std::vector<Cap> caps_;
    // The set's registration with the bank it was made in; none for a set of no bank.
    std::unique_ptr<Interfaces::Storage::Dependent::Client::Dependent_Client> bank_;
    Cap_Handles::Handle* owner_ = nullptr;
    bool released_ = false;
};

class Service final
    : public Interfaces::Caps::Bank_Constructor::Server::Bank_Constructor_Interface {
  public:
    explicit Service(Server_Context& context)
        : context_(context), owners_(context, Max_Owner_Handles) {}
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Serves the constructor in the context: the two-cap answers of Create and Create_In come
    // before the generated ones, and a receive hook deletes the caps a call brings that its
    // method does not take.
    void Start();
    Cap Interface_Cap();

    Cap Constructor_Cap() override;
    Cap Bank_Constructor_Cap() override;
    // As the generated unit would answer them: the set's cap alone.
    Cap Create() override;
    Cap Create_In(Interfaces::Storage::Bank::Bank_Object& bank) override;

    struct Created {
        Cap Set = 0;
        Cap Owner = 0; // 0 when no owner handle is free
    };
    // A new, empty set; refused when Max_Sets are in use. With a bank, the set lives as long as
    // the bank: a destroyed bank is refused.
    Created Make_Set(Cap bank = 0);

    int Room_Used() const { return room_used_; }
    int Sets_In_Use() const { return static_cast<int>(sets_.size()); }

  private:
    friend class Cap_Set;
    // Takes room for one more cap; false when none is left.
    bool Charge();
    // Empties the set and marks it released; with detach, also stops serving it (the owner's
    // Destroy), which the generated Release does itself.
    void Release_Set(Cap_Set& set, bool detach);
    // Releases the sets whose banks are destroyed, giving their room back.
    void Sweep_Destroyed_Banks();
    // Frees the sets released by earlier calls; run before each call, so no handler ever
    // frees the object it is running on.
    void Free_Released();
    static void Receive_Hook(Invocation_Record& record);
    static void Handle_Create(Server_Context& context, Invocation_Record& record);
    static void Handle_Create_In(Server_Context& context, Invocation_Record& record);
    static bool Serves(Server_Context& context, Vorn::Server::Identifier identifier);
    void Answer_Created(Invocation_Record& record, bool in_bank);

    Server_Context& context_;
    Cap_Handles::Pool owners_;
    std::vector<std::unique_ptr<Cap_Set>> sets_;
    std::vector<std::unique_ptr<Cap_Set>> released_;
    std::uint64_t last_serial_ = 0;
    int room_used_ = 0;
};

} // namespace Vorn::Platform::Cap_Sets
