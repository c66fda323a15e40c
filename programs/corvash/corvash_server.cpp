// Corvash's small server: the pass, held calls, the per-pass method caps and the light stubs.
#include "programs/corvash/corvash_server.hpp"

#include <algorithm>
#include <initializer_list>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Corvash::Server {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;

namespace {

// Run_Slot saves this, clears it for the handler and puts it back, so a handler sees and reports
// the errors of its own call.
std::uint32_t last_error = 0;

// The method caps made for callers during the current pass.
struct Instance {
    const Context* Owner = nullptr;
    Endpoint_Id Endpoint = 0;
    Word Identifier = 0;
    Cap Method_Cap = 0;
};
// Used as a stack: a pass notes the count on entry and pops back to it at the end, so a held call
// run inside another call leaves the outer call's entries alone.
std::array<Instance, Max_Instance_Caps> instances{};
int instance_count = 0;

// The call being handled and which of its caps the handler took.
struct Call_Caps {
    std::array<Cap, Inv::Max_Caps> Caps{};
    int Count = 0;
    // Bit i stands for Caps[i]; a set bit means the handler owns that cap.
    unsigned Taken = 0;
};
Call_Caps current_call{};

// An endpoint id is sent as two words, low half first: 0x500000007 goes out as 7, then 5.
constexpr Word Low(Endpoint_Id id) {
    return static_cast<Word>(id);
}
constexpr Word High(Endpoint_Id id) {
    return static_cast<Word>(id >> 32);
}

// Invokes the cap with the words and takes one cap back; a failure becomes the last error.
Cap Call_For_Cap(Cap target, std::initializer_list<Word> words) {
    Invocation_Record record;
    SC::Initialize_Send(record, target);
    for (Word word : words)
        SC::Send_Word(record, word);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    // A 0 from this function can also mean that the call succeeded but brought no cap; the last
    // error is then left as it was, so callers test the cap and not the error.
    if (Inv::Failed(record)) {
        Set_Last_Error(Inv::Error_Code(record));
        return 0;
    }
    return Inv::Sent_Cap(record, 0);
}

// Uses a record of its own, so the call's record still lists its caps when Receive deletes them
// afterwards. The code is cut to its low five bits: 37 would be sent as 5.
void Answer_Error(Cap reply_cap, std::uint32_t code) {
    if (reply_cap == 0)
        return;
    Invocation_Record record;
    SC::Initialize_Reply(record, reply_cap);
    SC::Send_Error(record, static_cast<Error_Kind>(code & 31));
    SC::Invoke_Capability(record);
}

void Send_Prepared(Invocation_Record& record) {
    if (Inv::Has_Flag(record, Inv::Invocation_Flag::REPLY) && record.Capability != 0)
        SC::Invoke_Capability(record);
}

Call_Caps Caps_Of(const Invocation_Record& call) {
    Call_Caps caps;
    caps.Count = Inv::Sent_Cap_Count(call);
    std::copy_n(call.Caps.begin(), caps.Count, caps.Caps.begin());
    return caps;
}

// Deletes the caps of the current call that its handler did not take.
void Drop_Untaken_Caps() {
    // With three caps and Taken equal to binary 010, caps 0 and 2 are deleted and cap 1 stays with
    // the handler.
    for (int i = 0; i < current_call.Count; ++i) {
        if ((current_call.Taken & (1u << i)) == 0)
            SC::Delete_Cap(current_call.Caps[i]);
    }
    current_call = {};
}

void Drop_Instance_Caps(int mark) {
    while (instance_count > mark)
        SC::Delete_Cap(instances[--instance_count].Method_Cap);
}

// The first slot for the endpoint whose check takes the identifier; -1 when none does.
int Find_Slot(const Context& context, Endpoint_Id endpoint, Word identifier, bool& matched) {
    // On a result of -1, matched tells the two failures apart: true when the endpoint is
    // registered but each of its checks refused the identifier, false when no slot has the
    // endpoint.
    matched = false;
    for (int i = 0; i < context.Count; ++i) {
        const Handler_Slot& slot = context.Slots[i];
        if (slot.Endpoint != endpoint)
            continue;
        if (slot.Check == nullptr || slot.Check(identifier))
            return i;
        matched = true;
    }
    return -1;
}

enum class Run_Kind : std::uint8_t { NEW_CALL, HELD_CALL };

// Runs a slot's handler on a call, answers it or holds it (step 7 of a pass).
void Run_Slot(Context& context, int index, Invocation_Record& record, Run_Kind kind) {
    Handler_Slot& slot = context.Slots[index];
    // The handler turns the record into its reply, so the call is copied first: the copy is what
    // gets held, and the reply cap is needed for error answers.
    const Invocation_Record received = record;
    const Cap reply_cap = record.Reply_Cap;
    // A handler may call Unblock, which comes back into this function for another call. The outer
    // call's caps and taken bits are therefore saved here and restored on each way out.
    const Call_Caps outer_call = current_call;
    current_call = Caps_Of(received);

    context.Blocked = false;
    const std::uint32_t saved_error = last_error;
    last_error = 0;
    slot.Handler(context, record);
    const bool blocked = context.Blocked;
    // An error replaces whatever reply the handler prepared. A blocked call gets no answer yet, so
    // its error is dropped.
    if (last_error != 0 && !blocked) {
        SC::Initialize_Reply(record, reply_cap);
        SC::Send_Error(record, static_cast<Error_Kind>(last_error & 31));
    }
    last_error = saved_error;

    if (blocked && kind == Run_Kind::HELD_CALL) {
        // Held again: the call stays as it first came, with its caps.
        current_call = outer_call;
        return;
    }
    // First hold: the caps of the call are not deleted, because the handler will look for them
    // again when Unblock runs the stored copy.
    if (blocked && !slot.Held) {
        slot.Held = true;
        slot.Held_Call = received;
        current_call = outer_call;
        return;
    }
    if (blocked) {
        // The slot's one place for a held call is taken: this call cannot wait.
        Answer_Error(reply_cap, static_cast<std::uint32_t>(Error_Kind::REQUEST_WOULD_BLOCK));
    } else {
        // The place is given up only when the held call is finished, so until then a new call that
        // blocks on this slot is refused.
        if (kind == Run_Kind::HELD_CALL)
            slot.Held = false;
        Send_Prepared(record);
    }
    // Comes after the reply is sent, since a reply may carry caps that came with the call.
    Drop_Untaken_Caps();
    current_call = outer_call;
}

// ---- the light stubs

struct Stub {
    Endpoint_Id Interface = 0;
    std::array<Endpoint_Id, 3> Methods{};
    int Method_Count = 0;
    std::array<Cap, 3> Method_Caps{}; // made at registration, for identifier 0
    Check_Function Check = nullptr;
};

// In the three stubs, the order of Methods sets the slot numbers callers ask for, and it must
// match the order of the handlers passed to Register_Stub. Method_Caps and Check are filled in
// there.
Stub constructor_stub{Ids::Constructor, {Ids::Constructor_Create}, 1};
Stub cap_set_stub{
    Ids::Cap_Set, {Ids::Cap_Set_Append, Ids::Cap_Set_Get_Cap, Ids::Cap_Set_Length}, 3};
Stub cap_stub{Ids::Cap, {Ids::Cap_Destroy, Ids::Cap_Get_Object_Id}, 2};

// There is one table of operations per interface for the whole program; registering an interface
// again replaces its operations, for slots registered earlier too.
Caps_Constructor::Operations constructor_operations{};
Caps_Cap_Set::Operations cap_set_operations{};
Caps_Cap::Operations cap_operations{};

Cap Method_Cap(Context& context, const Stub& stub, int slot, Word identifier) {
    // A cap made at registration is handed out whatever the identifier. It is not in the instance
    // list, so it outlives the pass.
    if (stub.Method_Caps[slot] != 0)
        return stub.Method_Caps[slot];
    const Endpoint_Id method = stub.Methods[slot];
    // Reusing the cap already made in this pass keeps a repeated request from using up another of
    // the 16 entries.
    if (Has_Instance_Cap(context, method, identifier))
        return Get_Instance_Cap(context, method, identifier);
    const Cap cap = New_Endpoint_Cap(method, identifier);
    // Recording the cap gets it deleted after the reply is sent. If the list is full the cap is
    // deleted at once, but the last error set then turns the whole reply into an error.
    if (cap != 0)
        Set_Instance_Cap(context, method, identifier, cap);
    return cap;
}

// A call on an interface cap: the caps of the method slots asked for, in slot order.
void Interface_Request(Context& context, Invocation_Record& record, const Stub& stub) {
    const int words = Inv::Sent_Word_Count(record);
    // Without the optional words, the request covers the slots from 0 on. Words 1 and 2 are read
    // as signed 32-bit numbers and kept in 64 bits, so first + count - 1 cannot overflow.
    std::int64_t first = 0;
    std::int64_t count = Inv::Max_Caps;
    if (words >= 2)
        first = static_cast<std::int32_t>(record.Data[1]);
    if (words >= 3)
        count = std::min<std::int64_t>(static_cast<std::int32_t>(record.Data[2]), Inv::Max_Caps);
    // Read before Initialize_Reply, which reuses the call's record for the reply.
    const Word identifier = record.Identifier;
    SC::Initialize_Reply(record, record.Reply_Cap);
    if (stub.Check != nullptr && !stub.Check(identifier)) {
        SC::Send_Error(record, Error_Kind::INVALID_OBJECT);
        return;
    }
    const std::int64_t last_slot = stub.Method_Count - 1;
    if (first > last_slot) {
        SC::Send_Error(record, Error_Kind::INVALID_OPERATION);
        return;
    }
    // For the cap set's three methods, first 1 and count 1 give slot 1 alone. First -1 and count 2
    // end at 0, so slot 0 alone is sent. A count of 0 or less sends no caps and is still a normal
    // reply.
    const std::int64_t end = std::min(first + count - 1, last_slot);
    for (std::int64_t slot = std::max<std::int64_t>(first, 0); slot <= end; ++slot)
        SC::Send_Cap(record, Method_Cap(context, stub, static_cast<int>(slot), identifier));
}

// A handler is a plain function pointer and cannot carry its stub, so each interface has a small
// function that names it.
void Constructor_Request(Context& context, Invocation_Record& record) {
    Interface_Request(context, record, constructor_stub);
}
void Cap_Set_Request(Context& context, Invocation_Record& record) {
    Interface_Request(context, record, cap_set_stub);
}
void Cap_Request(Context& context, Invocation_Record& record) {
    Interface_Request(context, record, cap_stub);
}

void Create_Method(Context&, Invocation_Record& record) {
    // A refused creation returns two zero caps and sets the last error, so Run_Slot discards the
    // reply built here.
    const auto created = constructor_operations.Create(record.Identifier);
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Cap(record, created.Object);
    if (created.Owner != 0)
        SC::Send_Cap(record, created.Owner);
}

void Append_Method(Context&, Invocation_Record& record) {
    // Taking the cap makes it the operation's to keep or delete; left untaken, it would be deleted
    // after the reply while the set still listed it.
    const Cap cap = Take_Cap(record, 0);
    cap_set_operations.Append(record.Identifier, cap);
    SC::Initialize_Reply(record, record.Reply_Cap);
}

void Get_Cap_Method(Context&, Invocation_Record& record) {
    // The position is read from the call before the record becomes the reply. The cap sent stays
    // with the set, so it is not entered in the instance list.
    const Cap cap = cap_set_operations.Get_Cap(record.Identifier, SC::Get_Word_32(record, 0));
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Cap(record, cap);
}

void Length_Method(Context&, Invocation_Record& record) {
    const Word length = cap_set_operations.Length(record.Identifier);
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Word(record, length);
}

void Destroy_Method(Context&, Invocation_Record& record) {
    cap_operations.Destroy(record.Identifier);
    SC::Initialize_Reply(record, record.Reply_Cap);
}

void Get_Object_Id_Method(Context&, Invocation_Record& record) {
    const std::uint64_t id = cap_operations.Get_Object_Id(record.Identifier);
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Word_64(record, id);
}

void Register_Stub(Context& context, Stub& stub, Check_Function check, Method_Caps caps,
                   Handler_Procedure request, std::initializer_list<Handler_Procedure> methods) {
    stub.Check = check;
    // Clears caps of an earlier registration; Method_Cap would otherwise go on handing them out
    // for a stub now registered as MADE_PER_CALL.
    stub.Method_Caps = {};
    Register_Checked(context, stub.Interface, request, check);
    if (caps == Method_Caps::MADE_AT_REGISTRATION) {
        for (int slot = 0; slot < stub.Method_Count; ++slot)
            stub.Method_Caps[slot] = New_Endpoint_Cap(stub.Methods[slot], 0);
        Declare_Endpoint(stub.Interface);
    }
    // Handlers pair with stub.Methods by position. Each method slot gets the interface's check, so
    // a method cap kept after its object is gone is refused as well.
    int slot = 0;
    for (Handler_Procedure method : methods)
        Register_Checked(context, stub.Methods[slot++], method, check);
}

} // namespace

std::uint32_t Last_Error() {
    return last_error;
}

void Set_Last_Error(std::uint32_t code) {
    last_error = code;
}

void Register(Context& context, Endpoint_Id endpoint, Handler_Procedure handler) {
    Register_Checked(context, endpoint, handler, nullptr);
}

void Register_Checked(Context& context, Endpoint_Id endpoint, Handler_Procedure handler,
                      Check_Function check) {
    if (SC::Create_Endpoint_Capability() != 0)
        Declare_Endpoint(endpoint);
    // Slots are searched in registration order, so of two slots with the same endpoint that both
    // accept an identifier, the earlier one gets the call.
    if (context.Count == Max_Slots)
        return;
    context.Slots[context.Count++] = Handler_Slot{endpoint, handler, check, false, {}};
}

// The same cap serves three requests, told apart by their words: the two id words here, the id and
// an identifier in New_Endpoint_Cap, and a single 0 for the receive cap in Receive.
void Declare_Endpoint(Endpoint_Id endpoint) {
    const Cap create = SC::Create_Endpoint_Capability();
    if (create == 0)
        return;
    Invocation_Record record;
    SC::Initialize_Send(record, create);
    SC::Send_Word(record, Low(endpoint));
    SC::Send_Word(record, High(endpoint));
    SC::Invoke_Capability(record);
    if (Inv::Failed(record))
        Set_Last_Error(Inv::Error_Code(record));
}

Cap New_Endpoint_Cap(Endpoint_Id endpoint, Word identifier) {
    return Call_For_Cap(SC::Create_Endpoint_Capability(),
                        {Low(endpoint), High(endpoint), identifier});
}

void Receive(Context& context) {
    const int mark = instance_count;
    // If making the cap fails it stays 0, and the next pass tries again.
    if (context.Receive_Cap == 0)
        context.Receive_Cap = Call_For_Cap(SC::Create_Endpoint_Capability(), {0});

    Invocation_Record record;
    SC::Initialize_Receive(record, context.Receive_Cap);
    SC::Receive_Words(record, Inv::Max_Words);
    SC::Receive_Caps(record, Inv::Max_Caps);
    if (SC::Have_Buffer())
        SC::Receive_Buffer(record);
    SC::Invoke_Capability(record);

    bool matched = false;
    const int slot = Find_Slot(context, record.Endpoint(), record.Identifier, matched);
    if (slot < 0) {
        Answer_Error(record.Reply_Cap,
                     static_cast<std::uint32_t>(matched ? Error_Kind::INVALID_OBJECT
                                                        : Error_Kind::INVALID_ENDPOINT));
        // No handler ran, so nothing was taken and all caps of the refused call are deleted.
        const Call_Caps outer_call = current_call;
        current_call = Caps_Of(record);
        Drop_Untaken_Caps();
        current_call = outer_call;
    } else {
        Run_Slot(context, slot, record, Run_Kind::NEW_CALL);
    }
    // Must follow the answer, which carries these caps to the caller.
    Drop_Instance_Caps(mark);
}

void Serve_Forever(Context& context) {
    for (;;)
        Receive(context);
}

// Only sets a flag, which Run_Slot reads once the handler returns; a reply the handler prepares
// after this is not sent.
void Block(Context& context) {
    context.Blocked = true;
}

void Unblock(Context& context, Endpoint_Id endpoint) {
    // Run_Slot overwrites the flag, so it is saved here: a handler that blocked its own call
    // before calling Unblock still has it held.
    const bool outer_blocked = context.Blocked;
    const int mark = instance_count;
    context.Blocked = false;
    for (int i = 0; i < context.Count; ++i) {
        Handler_Slot& slot = context.Slots[i];
        if (slot.Endpoint != endpoint || !slot.Held)
            continue;
        // Runs on a copy because the handler writes its reply into the record, and Held_Call must
        // stay whole in case the call is held again.
        Invocation_Record copy = slot.Held_Call;
        Run_Slot(context, i, copy, Run_Kind::HELD_CALL);
        break;
    }
    Drop_Instance_Caps(mark);
    context.Blocked = outer_blocked;
}

Cap Take_Cap(const Invocation_Record& call, int index) {
    if (index < 0 || index >= Inv::Max_Caps)
        return 0;
    // The bit goes to the call being handled now, so a handler must pass that call, and before it
    // prepares its reply in the same record. A bit for an index without a cap has no effect, since
    // the deletion stops at Count.
    current_call.Taken |= 1u << index;
    return Inv::Sent_Cap(call, index);
}

bool Has_Instance_Cap(const Context& context, Endpoint_Id endpoint, Word identifier) {
    return Get_Instance_Cap(context, endpoint, identifier) != 0;
}

Cap Get_Instance_Cap(const Context& context, Endpoint_Id endpoint, Word identifier) {
    for (int i = instance_count - 1; i >= 0; --i) {
        const Instance& entry = instances[i];
        if (entry.Owner == &context && entry.Endpoint == endpoint && entry.Identifier == identifier)
            return entry.Method_Cap;
    }
    return 0;
}

// The cap is given up to the list in either case: on a full list it no longer exists after the
// return, so callers check the last error before using it.
void Set_Instance_Cap(Context& context, Endpoint_Id endpoint, Word identifier, Cap cap) {
    if (instance_count == Max_Instance_Caps) {
        SC::Delete_Cap(cap);
        Set_Last_Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    instances[instance_count++] = Instance{&context, endpoint, identifier, cap};
}

void Publish(Cap cap) {
    constexpr Cap Initial_Cap_Set = 1;
    constexpr Word Publish_Entry = 11;
    const Cap publish = SC::Get_Interface_Cap(Initial_Cap_Set, Publish_Entry);
    if (publish == 0) {
        Set_Last_Error(Error_Kind::INVALID_CAPABILITY);
        return;
    }
    Invocation_Record record;
    SC::Initialize_Send(record, publish);
    SC::Send_Cap(record, cap);
    SC::Invoke_Capability(record);
    // A failure is recorded without returning, so the publish cap obtained above is deleted on
    // both outcomes.
    if (Inv::Failed(record))
        Set_Last_Error(Inv::Error_Code(record));
    SC::Delete_Cap(publish);
}

namespace Caps_Constructor {
void Register(Context& context, const Operations& operations, Check_Function check,
              Method_Caps caps) {
    constructor_operations = operations;
    Register_Stub(context, constructor_stub, check, caps, Constructor_Request, {Create_Method});
}
} // namespace Caps_Constructor

namespace Caps_Cap_Set {
void Register(Context& context, const Operations& operations, Check_Function check,
              Method_Caps caps) {
    cap_set_operations = operations;
    Register_Stub(context, cap_set_stub, check, caps, Cap_Set_Request,
                  {Append_Method, Get_Cap_Method, Length_Method});
}
} // namespace Caps_Cap_Set

namespace Caps_Cap {
void Register(Context& context, const Operations& operations, Check_Function check,
              Method_Caps caps) {
    cap_operations = operations;
    Register_Stub(context, cap_stub, check, caps, Cap_Request,
                  {Destroy_Method, Get_Object_Id_Method});
}
} // namespace Caps_Cap

} // namespace Vorn::Corvash::Server
