// Calden's server: its state, its two kinds of objects, its part of the saved state and its
// start (a helper's wait, then the server loop).
#include "programs/calden/calden_server.hpp"

#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "library/kernel/errors.hpp"

namespace Vorn::Calden_Server {

namespace {

namespace Named_Unit = Vorn::Interfaces::Common::Named::Server;
namespace Held_Unit = Vorn::Interfaces::Held_Call::Server;
namespace Held_Call = Vorn::Interfaces::Held_Call;
using Held_Call::Client::Held_Call_Client;
using Vorn::Replacement::Bad_State;

// The unit's state; the objects keep none of their own.
struct Calden_State {
    std::string Name;
    // The number the next Name answer carries; never negative, which Read_State checks as well.
    std::int32_t Count = 0;
    // Both identifiers stay 0 on a fresh start. After a restore they hold the old version's, so
    // that caps made earlier reach the new objects.
    Vorn::Server::Identifier Named_Identifier = 0;
    Vorn::Server::Identifier Held_Identifier = 0;
    Cap Cap_Set_Service = 0;
    bool Restored = false;
    // Not null in a helper: Start then waits on this cap before serving, and Name answers how the
    // wait ended.
    Cap Target = 0;
    std::string Helper_Name;
    bool Answering = false;
    std::int32_t Answer_Value = 0;
    Named_Server Named;
    Held_Server Held;
    // Held by pointer so that an object keeps its address when the vector grows; the context was
    // given a reference to it.
    std::vector<std::unique_ptr<Held_Server>> Others; // made by Another, never freed
};

Calden_State& State() {
    static Calden_State state;
    return state;
}

// Answering goes back to False however the re-run of the held calls ends.
class Answering_Scope {
  public:
    explicit Answering_Scope(std::int32_t value) {
        State().Answering = true;
        State().Answer_Value = value;
    }
    ~Answering_Scope() { State().Answering = false; }
    Answering_Scope(const Answering_Scope&) = delete;
    Answering_Scope& operator=(const Answering_Scope&) = delete;
};

// A held call comes through here twice. The first time it is blocked and the 0 is no answer to the
// caller; when Answer unblocks it, it runs again with Answering set and returns the value.
std::int32_t Hold_Or_Answer() {
    Calden_State& state = State();
    if (state.Answering)
        return state.Answer_Value;
    Vorn::Server::Block_Current_Request(Context());
    return 0;
}

void Wait_On_Target() {
    Calden_State& state = State();
    Held_Call_Client target(state.Target);
    if (state.Name == "repeat") {
        std::uint32_t errors = 0;
        // Only a successful wait leaves this loop. Two failures and then the value 7 give "waited
        // 7 after 2 errors".
        for (;;) {
            try {
                const std::int32_t value = target.Wait_With("repeat");
                state.Helper_Name = "waited " + std::to_string(value) + " after " +
                                    std::to_string(errors) + " errors";
                return;
            } catch (const std::exception&) {
                // The count stops at 2,147,483,647 instead of wrapping, however long the target
                // keeps failing.
                if (errors < static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
                    ++errors;
            }
        }
    }
    // Under any other name there is one attempt, and a failure becomes the helper's answer instead
    // of ending the program.
    try {
        state.Helper_Name = "waited " + std::to_string(target.Wait());
    } catch (const std::exception&) {
        state.Helper_Name = "waited error";
    }
}

} // namespace

Vorn::Server::Server_Context& Context() {
    static Vorn::Server::Server_Context context;
    return context;
}

// The named object ------------------------------------------------------------------------------

Cap Named_Server::Named_Cap() {
    return Named_Unit::Cap_Of(Context(), *this, Vorn::Interfaces::Common::Named::Named_Interface);
}

std::string Named_Server::Name() {
    Calden_State& state = State();
    // A helper reports its wait and leaves Count alone.
    if (state.Target != 0)
        return state.Helper_Name;
    // The text is built before the count moves on: a state named "a" answers "a 0", then "a 1". At
    // the largest value the count stays put, since a negative one would make the saved state
    // unreadable.
    std::string name = state.Name + " " + std::to_string(state.Count);
    if (state.Count < std::numeric_limits<std::int32_t>::max())
        ++state.Count;
    return name;
}

// The held-call objects -------------------------------------------------------------------------

Cap Held_Server::Resource_Cap() {
    return Held_Unit::Cap_Of(Context(), *this, Held_Call::Resource_Interface);
}

void Held_Server::Release() {}

Cap Held_Server::Held_Call_Cap() {
    return Held_Unit::Cap_Of(Context(), *this, Held_Call::Held_Call_Interface);
}

std::int32_t Held_Server::Wait() {
    return Hold_Or_Answer();
}

std::int32_t Held_Server::Wait_With(std::string_view) {
    return Hold_Or_Answer();
}

std::int32_t Held_Server::Waiting() {
    // Calls held for all the objects wait in one context, so they are told apart by identifier.
    const Vorn::Server::Identifier identifier = Held_Unit::Identifier_Of(Context(), *this);
    std::int32_t count = 0;
    // Used only to walk the held calls: the callback counts and leaves the flag it is given
    // untouched.
    Vorn::Server::Update_Deferred_Calls(
        Context(), [&](Vorn::Invocation::Invocation_Record& call, bool&) {
            const auto endpoint = call.Endpoint();
            if (call.Identifier == identifier &&
                (endpoint == Held_Call::Wait_Endpoint || endpoint == Held_Call::Wait_With_Endpoint))
                ++count;
        });
    return count;
}

void Held_Server::Answer(std::int32_t value) {
    const Vorn::Server::Identifier identifier = Held_Unit::Identifier_Of(Context(), *this);
    // Must live until both Unblock calls are done, or the calls run again would be held once more.
    // Nothing is kept afterwards: a Wait that comes after Answer(5) is held until the next Answer.
    Answering_Scope answering(value);
    Vorn::Server::Unblock(Context(), Held_Call::Wait_Endpoint, identifier);
    Vorn::Server::Unblock(Context(), Held_Call::Wait_With_Endpoint, identifier);
}

Held_Call_Client Held_Server::Another() {
    // Kept in the state because the object has to outlive this call for as long as its cap may be
    // used.
    Held_Server& other = *State().Others.emplace_back(std::make_unique<Held_Server>());
    Held_Unit::Attach(Context(), other);
    return Held_Call_Client::To_Client(other.Held_Call_Cap());
}

// The saved state -----------------------------------------------------------------------------

void Write_State(Vorn::Streams::Root_Stream& stream, Vorn::Replacement::Named_Caps& caps) {
    Calden_State& state = State();
    Vorn::Replacement::State_Output out(stream);
    // Read_State takes these fields in the same order, so a change here needs the same change
    // there and a new State_Format. Target, the held calls and the objects made by Another are not
    // written.
    out.Word_32(State_Format);
    out.Word_32(Named_Unit::Identifier_Of(Context(), state.Named));
    out.Word_32(Held_Unit::Identifier_Of(Context(), state.Held));
    out.Name(state.Name);
    out.Word_32(static_cast<std::uint32_t>(state.Count));
    Vorn::Replacement::Add_Named_Cap(caps, "Cap_Set_Service", state.Cap_Set_Service);
}

// Calden's part of the state is outside input too: it is read whole or refused.
void Read_State(Vorn::Streams::Root_Stream& stream, Vorn::Replacement::Named_Caps& caps) {
    Calden_State& state = State();
    Vorn::Replacement::State_Input in(stream, "Calden: ");
    if (in.Word_32() != State_Format)
        throw Bad_State("Calden: unknown format");
    // Everything goes into locals first and the state is changed only after the last check, so a
    // refused state leaves nothing half restored.
    const Vorn::Server::Identifier named_identifier = in.Word_32();
    const Vorn::Server::Identifier held_identifier = in.Word_32();
    std::string name = in.Name();
    const std::int32_t count = in.Integer_32();
    if (count < 0)
        throw Bad_State("Calden: a negative count");
    // A state saved under this name is refused even when it is otherwise well formed, which gives
    // a restore that fails on purpose.
    if (name == "refuse")
        throw Bad_State("Calden: refused");
    const Cap cap_set_service = Vorn::Replacement::Named_Cap(caps, "Cap_Set_Service");
    if (cap_set_service == 0)
        throw Bad_State("Calden: no Cap_Set_Service");
    state.Named_Identifier = named_identifier;
    state.Held_Identifier = held_identifier;
    state.Name = std::move(name);
    state.Count = count;
    state.Cap_Set_Service = cap_set_service;
    state.Restored = true;
}

// Start-up and serving --------------------------------------------------------------------------

Served_Caps Attach_Objects(
    std::string_view name,
    Vorn::Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client& cap_set_service,
    Held_Call_Client& target) {
    // Has to run after the replacement layer's Start, which may call Read_State: the name, the cap
    // and the identifiers used here depend on it.
    Calden_State& state = State();
    if (!state.Restored) {
        state.Name = std::string(name);
        state.Cap_Set_Service = cap_set_service.Get_Interface();
    }
    // Set after a restore too, since the target always comes from the launch and not from the
    // saved state.
    state.Target = target.Get_Interface();
    Named_Unit::Attach(Context(), state.Named, state.Named_Identifier);
    Held_Unit::Attach(Context(), state.Held, state.Held_Identifier);
    Vorn::Replacement::Attach(Context(), Write_State, state.Cap_Set_Service);
    return {state.Named.Named_Cap(), Vorn::Replacement::Replaceable_Cap(),
            Vorn::Replacement::Saveable_Cap(), state.Held.Held_Call_Cap()};
}

void Start() {
    // A helper serves no call until its wait has ended, so Helper_Name is filled in before Name
    // can be asked.
    if (State().Target != 0)
        Wait_On_Target();
    Vorn::Server::Start_Server(Context());
}

} // namespace Vorn::Calden_Server
