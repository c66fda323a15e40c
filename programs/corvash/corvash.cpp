// Corvash's table of cap sets and the operations init and the boot modules call.
#include "programs/corvash/corvash.hpp"

#include <array>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Corvash {

namespace SC = Vorn::System_Calls;
using Server::Error_Kind;

namespace {

// The first Count entries of Caps belong to the set until Free_Set deletes them.
struct Boot_Cap_Set {
    bool In_Use = false;
    Word Identifier = 0;
    std::array<Cap, Max_Set_Caps> Caps{};
    int Count = 0;
};

std::array<Boot_Cap_Set, Max_Sets> sets{};
Word next_identifier = 1;
bool stopped = false;
Server::Context context{};

// The set a call's identifier names; null when none does (0 never names one).
Boot_Cap_Set* Find_Set(Word identifier) {
    if (identifier == 0)
        return nullptr;
    for (Boot_Cap_Set& set : sets) {
        if (set.In_Use && set.Identifier == identifier)
            return &set;
    }
    return nullptr;
}

bool Names_A_Set(Word identifier) {
    return Find_Set(identifier) != nullptr;
}

// A fresh identifier: never 0 and never one a set in use has.
Word Take_Identifier() {
    // The counter can wrap back to 0 and to numbers still in use, so both are skipped. At most 100
    // sets are in use, so the loop soon finds a free number.
    for (;;) {
        const Word identifier = next_identifier++;
        if (identifier != 0 && Find_Set(identifier) == nullptr)
            return identifier;
    }
}

// A place not in use has Count 0, so freeing it deletes no caps; Stop relies on this when it goes
// through the whole table.
void Free_Set(Boot_Cap_Set& set) {
    for (int i = 0; i < set.Count; ++i)
        SC::Delete_Cap(set.Caps[i]);
    set = Boot_Cap_Set{};
}

std::uint64_t No_Object_Id(Word) {
    return 0;
}

} // namespace

Server::Context& Context() {
    return context;
}

bool Stopped() {
    return stopped;
}

void Register_Handlers() {
    sets = {};
    next_identifier = 1;
    stopped = false;
    context = Server::Context{};

    SC::Use_Capabilities(Create_Endpoint_Cap, 0, 0, 0);
    Server::Caps_Constructor::Register(context, {Create_Cap_Set}, nullptr,
                                       Server::Method_Caps::MADE_AT_REGISTRATION);
    Server::Register(context, Stop_Endpoint, Stop);
    // With Names_A_Set as the check, a call for a released set is answered INVALID_OBJECT and its
    // handler does not run.
    Server::Caps_Cap_Set::Register(context, {Append_Cap, Get_Cap, Cap_Count}, Names_A_Set,
                                   Server::Method_Caps::MADE_PER_CALL);
    Server::Caps_Cap::Register(context, {Release_Cap_Set, No_Object_Id}, Names_A_Set,
                               Server::Method_Caps::MADE_PER_CALL);
}

void Serve() {
    while (!stopped)
        Server::Receive(context);
    Invocation_Record record;
    SC::Initialize_Send(record, End_Cap);
    SC::Invoke_Capability(record);
}

Server::Caps_Constructor::Operations::Created Create_Cap_Set(Word) {
    Boot_Cap_Set* set = nullptr;
    for (Boot_Cap_Set& candidate : sets) {
        if (!candidate.In_Use) {
            set = &candidate;
            break;
        }
    }
    if (set == nullptr) {
        Server::Set_Last_Error(Error_Kind::REQUEST_ERROR);
        return {};
    }
    const Word identifier = Take_Identifier();
    *set = Boot_Cap_Set{};
    set->Identifier = identifier;
    set->In_Use = true;

    // Both caps go to the caller; the pass deletes Corvash's copies once it has answered.
    const Cap object = Server::New_Endpoint_Cap(Server::Ids::Cap_Set, identifier);
    // The owner cap is asked for only when the object cap was made, so a zero owner stands for the
    // failure of either step.
    const Cap owner = object != 0 ? Server::New_Endpoint_Cap(Server::Ids::Cap, identifier) : Cap{0};
    if (owner == 0) {
        SC::Delete_Cap(object);
        Free_Set(*set);
        // The pass cleared the last error before this handler ran, so a code found here belongs to
        // this call and is kept. With none, the code set here keeps the caller from getting a
        // reply without caps.
        if (Server::Last_Error() == 0)
            Server::Set_Last_Error(Error_Kind::OUT_OF_CAPABILITIES);
        return {};
    }
    Server::Set_Instance_Cap(context, Server::Ids::Cap_Set, identifier, object);
    Server::Set_Instance_Cap(context, Server::Ids::Cap, identifier, owner);
    // A full instance list has already deleted the cap it was given, and one that did fit is
    // deleted at the end of the pass, so only the set is freed here.
    if (Server::Last_Error() != 0) {
        Free_Set(*set);
        return {};
    }
    return {object, owner};
}

void Append_Cap(Word identifier, Cap cap) {
    Boot_Cap_Set* set = Find_Set(identifier);
    if (set == nullptr || set->Count == Max_Set_Caps) {
        // The handler took this cap out of the call, so the pass will not delete it and the
        // refusal has to.
        SC::Delete_Cap(cap);
        Server::Set_Last_Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    set->Caps[set->Count++] = cap;
}

Cap Get_Cap(Word identifier, Word index) {
    Boot_Cap_Set* set = Find_Set(identifier);
    // With three caps kept, positions 1 to 3 read Caps[0] to Caps[2], while 0 and 4 are refused.
    if (set == nullptr || index < 1 || index > static_cast<Word>(set->Count)) {
        Server::Set_Last_Error(Error_Kind::REQUEST_ERROR);
        return 0;
    }
    return set->Caps[index - 1];
}

Word Cap_Count(Word identifier) {
    const Boot_Cap_Set* set = Find_Set(identifier);
    return set != nullptr ? static_cast<Word>(set->Count) : 0;
}

void Release_Cap_Set(Word identifier) {
    if (Boot_Cap_Set* set = Find_Set(identifier))
        Free_Set(*set);
}

void Stop(Server::Context&, Invocation_Record& record) {
    for (Boot_Cap_Set& set : sets)
        Free_Set(set);
    stopped = true;
    // This only prepares the reply. The pass sends it after the return, and Serve looks at the
    // stopped flag after that.
    SC::Initialize_Reply(record, record.Reply_Cap);
}

} // namespace Vorn::Corvash
