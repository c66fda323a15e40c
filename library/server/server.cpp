// The server framework: registration, the receive loop, held calls, signals, identifiers,
// instances, interface tables and publishing.
#include "library/server/server.hpp"

#include <algorithm>

#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"

namespace Vorn::Server {

namespace SC = Vorn::System_Calls;
using Invocation::Invocation_Flag;

namespace {

// Process-wide state, shared by every context.
Deferred_Maps held_calls;
// The number stays with a call through its re-runs: one that blocks again goes back under its old
// number, and only a newly held call takes a new one.
Arrival_Number next_arrival = 0;
// Indexed by signal - First_Signal; a null slot means the signal is ignored.
std::array<Signal_Procedure, Last_Signal - First_Signal + 1> signal_handlers{};
// 0 means none given yet. New_Identifier counts up before it answers, so the first one is 1 and 0
// is never handed out.
Identifier last_given = 0;
Identifier_Sets in_use;

// Cap 1 is the process object; entry 11 of it publishes an interface cap.
constexpr Cap Initial_Cap_Set = 1;
constexpr Word Publish_Entry = 11;

// Guards the walks over Endpoints. A count equal to Max_Endpoints is still valid: the table is
// full.
void Check_Count(const Server_Context& context) {
    if (context.Endpoint_Count < 0 || context.Endpoint_Count > Max_Endpoints)
        throw Range_Error("Vorn.Server: endpoint count out of range");
}

// The 1-based index of the first record on the endpoint that serves the identifier; 0 when
// none does. matched tells whether any record carried the endpoint id at all.
int Find_Endpoint(Server_Context& context, Endpoint_Id endpoint, Identifier identifier,
                  bool& matched) {
    Check_Count(context);
    matched = false;
    // Registration order decides. With records for endpoints 7 (its check refuses identifier 5), 9
    // and 7 (no check), a call on endpoint 7 with identifier 5 gives 3. With the first record
    // alone it gives 0 while matched is true.
    for (int i = 0; i < context.Endpoint_Count; ++i) {
        const Endpoint_Record& candidate = context.Endpoints[i];
        if (candidate.Endpoint != endpoint)
            continue;
        matched = true;
        if (Serves(context, candidate, identifier))
            return i + 1;
    }
    return 0;
}

bool Has_Handler(const Endpoint_Record& record) {
    return record.Handler != nullptr || record.Context_Handler != nullptr;
}

void Send_Error_Reply(Cap reply_cap, Error_Kind error) {
    // Cap 0 means that nobody waits for an answer.
    if (reply_cap == 0)
        return;
    Invocation_Record reply;
    SC::Initialize_Reply(reply, reply_cap);
    SC::Send_Error(reply, error);
    SC::Invoke_Capability(reply);
}

// A handler's answer is a record it made a reply on a cap; anything else is not sent.
void Send_Prepared_Reply(Invocation_Record& record) {
    if (Invocation::Has_Flag(record, Invocation_Flag::REPLY) && record.Capability != 0)
        SC::Invoke_Capability(record);
}

void Store(Arrival_Number number, const Deferred_Call& call) {
    // try_emplace leaves an existing entry untouched. Overwriting it would lose the reply cap of
    // the call held there, and its caller would never be answered.
    if (!held_calls.try_emplace(number, call).second)
        throw Range_Error("Vorn.Server.Deferred_Maps.Insert: key already in map");
}

// The bytes of a received call's buffer when they are in the invoke buffer, where the receive
// lands them (and where the next call overwrites them); never taken to reach past it, so a
// held call keeps at most the invoke buffer's size. A buffer elsewhere is left where it is.
std::span<const std::uint8_t> Call_Bytes(const Invocation_Record& record) {
    if (!Invocation::Has_Flag(record, Invocation_Flag::SEND_BUFFER) || record.Buffer_Address == 0 ||
        !SC::Have_Buffer())
        return {};
    const auto* start =
        reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(record.Buffer_Address));
    const std::uint8_t* invoke = SC::Buffer_Address();
    if (start < invoke || start >= invoke + SC::Buffer_Length())
        return {};
    // At least 1, since start lies before the end. With an invoke buffer of 4096 bytes, a start
    // 4000 bytes in and a stated length of 200, room is 96 and 96 bytes are taken.
    const std::size_t room = SC::Buffer_Length() - static_cast<std::size_t>(start - invoke);
    return {start, std::min<std::size_t>(record.Buffer_Length, room)};
}

// The bytes are copied here, which in Dispatch is after the handler ran, so a handler that blocks
// must leave the call's data in the invoke buffer as it found it.
void Hold(Server_Context& context, int index, const Invocation_Record& record) {
    Deferred_Call call{&context, index, record};
    const std::span<const std::uint8_t> bytes = Call_Bytes(record);
    if (!bytes.empty()) {
        call.Bytes.assign(bytes.begin(), bytes.end());
        // The old address points into the invoke buffer, which later calls overwrite. Running
        // fills in the address of the kept bytes for each run.
        call.Params.Buffer_Address = 0;
        call.Params.Buffer_Length = static_cast<Word>(call.Bytes.size());
    }
    Store(next_arrival, call);
    // Advanced only after the call is stored, so a throw from Store uses up no number.
    ++next_arrival;
}

// The held call's record as it runs again: its buffer is the bytes kept with it.
Invocation_Record Running(Deferred_Call& call) {
    // Works on a copy, so what a handler changes in the record is gone if the call blocks again.
    // The record points into call.Bytes: call must outlive it, and the vector must not be resized
    // meanwhile.
    Invocation_Record record = call.Params;
    if (!call.Bytes.empty()) {
        record.Buffer_Address =
            static_cast<Word>(reinterpret_cast<std::uintptr_t>(call.Bytes.data()));
        record.Buffer_Length = static_cast<Word>(call.Bytes.size());
    }
    return record;
}

// The arrival numbers an operation works through, chosen before it changes anything. A
// context's calls fit in place under the default limit, so re-running them allocates nothing.
class Selection {
  public:
    // Only numbers are kept, not iterators or references, because the work that follows may add or
    // remove held calls. A caller must therefore look each number up again before using it.
    template <typename Predicate> explicit Selection(const Predicate& accepts) {
        for (const auto& [number, call] : held_calls)
            if (accepts(call))
                Add(number);
    }

    // The span points into this object, so the Selection must live as long as the loop over it.
    std::span<const Arrival_Number> Numbers() const {
        if (spilled_.empty())
            return {in_place_.data(), count_};
        return spilled_;
    }

  private:
    void Add(Arrival_Number number) {
        // An empty spilled_ means that the array holds everything. The first number that no longer
        // fits copies the whole array over, and from then on the vector alone counts.
        if (spilled_.empty() && count_ < in_place_.size()) {
            in_place_[count_++] = number;
            return;
        }
        if (spilled_.empty())
            spilled_.assign(in_place_.begin(), in_place_.begin() + count_);
        spilled_.push_back(number);
    }

    std::array<Arrival_Number, Default_Deferred_Limit> in_place_{};
    std::size_t count_ = 0;
    Arrival_Vectors spilled_;
};

// Restores a context's Block when a re-run ends, also by an exception that a handler catches.
class Block_Saver {
  public:
    // A handler that Dispatch is running may itself unblock other calls, and Dispatch reads Block
    // when that handler returns. Without the restore, a re-run that blocks would get the outer
    // call held too, and one that does not would wipe out the outer handler's own request to
    // block.
    explicit Block_Saver(Server_Context& context) : context_(context), saved_(context.Block) {}
    ~Block_Saver() { context_.Block = saved_; }
    Block_Saver(const Block_Saver&) = delete;
    Block_Saver& operator=(const Block_Saver&) = delete;

  private:
    Server_Context& context_;
    bool saved_;
};

} // namespace

// Registration -------------------------------------------------------------------------------

void Add_Handler(Server_Context& context, Endpoint_Id endpoint, Handler_Procedure handler,
                 Check_Function check, Context_Handler_Procedure context_handler,
                 Context_Check_Function context_check) {
    Check_Count(context);
    // When this cap is 0 no kernel endpoint is made, but the record is still added below.
    Cap create = SC::Create_Endpoint_Capability();
    if (create != 0) {
        auto first = context.Endpoints.begin();
        auto last = first + context.Endpoint_Count;
        // Several records may share an endpoint, each with its own check; the kernel endpoint is
        // made for the first of them only.
        bool known = std::any_of(first, last, [endpoint](const Endpoint_Record& record) {
            return record.Endpoint == endpoint;
        });
        // The kernel endpoint (identifier 0) only has to exist; per-object caps are made
        // with Create_Endpoint.
        if (!known)
            SC::Server::Create_Anonymous_Endpoint(create, endpoint);
    }
    if (context.Endpoint_Count == Max_Endpoints)
        return;
    context.Endpoints[context.Endpoint_Count] =
        Endpoint_Record{endpoint, handler, check, context_handler, context_check};
    ++context.Endpoint_Count;
}

void Register_Handler(Server_Context& context, Endpoint_Id endpoint, Handler_Procedure handler) {
    Add_Handler(context, endpoint, handler, nullptr, nullptr, nullptr);
}

void Register_Handler(Server_Context& context, Endpoint_Id endpoint, Handler_Procedure handler,
                      Check_Function check) {
    Add_Handler(context, endpoint, handler, check, nullptr, nullptr);
}

void Register_Context_Handler(Server_Context& context, Endpoint_Id endpoint,
                              Context_Handler_Procedure handler, Context_Check_Function check) {
    Add_Handler(context, endpoint, nullptr, nullptr, handler, check);
}

// Serving ------------------------------------------------------------------------------------

bool Serves(Server_Context& context, const Endpoint_Record& endpoint, Identifier identifier) {
    // The context check wins over the plain one, and a record with neither serves every
    // identifier.
    if (endpoint.Context_Check != nullptr)
        return endpoint.Context_Check(context, identifier);
    if (endpoint.Check != nullptr)
        return endpoint.Check(identifier);
    return true;
}

void Call_Handler(Server_Context& context, Handler_Procedure handler,
                  Context_Handler_Procedure context_handler, Invocation_Record& record) {
    // At most one handler runs, the context handler first; with neither set, the record is left as
    // it is.
    if (context_handler != nullptr) {
        context_handler(context, record);
        return;
    }
    if (handler != nullptr)
        handler(record);
}

// Builds the error in a fresh record, so the received one stays intact for the caller.
void Reply_Error(const Invocation_Record& record, Error_Kind error) {
    Send_Error_Reply(record.Reply_Cap, error);
}

void Set_Receive_Hook(Server_Context& context, Receive_Hook_Procedure hook) {
    context.Receive_Hook = hook;
}

namespace {

// Arrived needs the same value that Receive was given: under WAIT a REQUEST_WOULD_BLOCK is a
// failure, under the other two it means that no call came.
enum class Receiving { WAIT, NO_WAIT, WITHIN };

// Receives one call on the context's receive cap (made on first use), with room for everything
// a call can carry.
Invocation_Record Receive(Server_Context& context, Receiving receiving, std::uint64_t limit = 0) {
    if (context.Receive_Cap == 0)
        context.Receive_Cap = SC::Server::Create_Receive_Cap(SC::Create_Endpoint_Capability());

    Invocation_Record record;
    SC::Initialize_Receive(record, context.Receive_Cap);
    if (receiving == Receiving::NO_WAIT)
        Invocation::Clear_Flag(record, Invocation_Flag::BLOCK);
    // The kernel takes a blocking receive that sends two words (low first) as one that waits
    // at most that many nanoseconds.
    if (receiving == Receiving::WITHIN)
        SC::Send_Word_64(record, limit);
    SC::Receive_Words(record, Invocation::Max_Words);
    SC::Receive_Caps(record, Invocation::Max_Caps);
    SC::Expect_Buffer(record);
    if (SC::Have_Buffer())
        SC::Receive_Buffer(record);
    // The same record carries the request out and the call back. A failure also comes back in it,
    // so Arrived has to look at it before Dispatch does.
    SC::Invoke_Capability(record);
    return record;
}

// Answers a received call: the receive hook, the notice of callers gone, the endpoint record
// that serves the identifier, its handler, then the reply or the hold.
void Dispatch(Server_Context& context, Invocation_Record& record) {
    // Runs before the lookup and gets the record itself, so what the hook changes is what the
    // endpoint search and the handler see, and what is held if the call blocks.
    if (context.Receive_Hook != nullptr)
        context.Receive_Hook(record);

    // A call on this endpoint that does carry a reply cap is not taken as a notice. The notice
    // then goes through the normal lookup; where no record serves it, it ends there without an
    // answer.
    if (record.Endpoint() == Restored_Endpoint && record.Reply_Cap == 0)
        Forget_Orphaned_Calls(context, record);

    bool matched = false;
    int index = Find_Endpoint(context, record.Endpoint(), record.Identifier, matched);
    if (index == 0) {
        // Taken out first, because the record that holds it is turned into the reply.
        Cap reply_cap = record.Reply_Cap;
        if (reply_cap == 0)
            return;
        SC::Initialize_Reply(record, reply_cap);
        SC::Send_Error(record,
                       matched ? Error_Kind::INVALID_OPERATION : Error_Kind::INVALID_ENDPOINT);
        SC::Invoke_Capability(record);
        return;
    }

    // The handler may turn record into its reply, so the call is kept as it came in: holding it,
    // or refusing to, needs the original words and reply cap.
    const Invocation_Record received = record;
    const Endpoint_Record& chosen = context.Endpoints[index - 1];
    if (Has_Handler(chosen)) {
        // Block may still be set from an earlier held call; cleared here, it speaks for this
        // handler alone.
        context.Block = false;
        Call_Handler(context, chosen.Handler, chosen.Context_Handler, record);
        if (context.Block) {
            // A held call gets no answer yet. At the limit the caller is told so at once instead
            // of being left to wait.
            if (!Defer(context, index, received))
                Send_Error_Reply(received.Reply_Cap, Error_Kind::REQUEST_WOULD_BLOCK);
            return;
        }
    }
    if (context.Block)
        return;
    Send_Prepared_Reply(record);
}

} // namespace

// With no reply cap made and BLOCK cleared, the send neither waits for a receiver nor expects an
// answer. Its outcome is not reported to the caller.
void Send_Without_Waiting(Cap target, std::initializer_list<Word> words) {
    Invocation_Record record;
    SC::Initialize_Send(record, target);
    Invocation::Clear_Flag(record, Invocation_Flag::BLOCK);
    Invocation::Clear_Flag(record, Invocation_Flag::CREATE_REPLY_CAP);
    for (const Word w : words)
        SC::Send_Word(record, w);
    SC::Invoke_Capability(record);
}

void Drop_Sent_Caps(Invocation_Record& record, int kept) {
    // kept counts from the front: with 4 caps sent and kept at 2, those at index 2 and 3 are
    // deleted. A negative kept counts as 0. The slot is zeroed so that a deleted cap is not used
    // or deleted again through this record.
    for (int i = std::max(kept, 0); i < Invocation::Sent_Cap_Count(record); ++i) {
        SC::Delete_Cap(record.Caps[static_cast<std::size_t>(i)]);
        record.Caps[static_cast<std::size_t>(i)] = 0;
    }
}

namespace {

// True when a call came; false when a receive that may come back empty found none in time;
// else the receive is refused for good, and serving on would only spin.
bool Arrived(const Invocation_Record& record, Receiving receiving) {
    if (!Invocation::Failed(record))
        return true;
    const std::uint32_t code = Invocation::Error_Code(record);
    if (receiving != Receiving::WAIT &&
        code == static_cast<std::uint32_t>(Error_Kind::REQUEST_WOULD_BLOCK))
        return false;
    std::array<char, 12> scratch{};
    throw Receive_Error("Vorn.Server: the receive failed with " +
                            std::string(Invocation::Image(code, scratch)),
                        code);
}

} // namespace

// Under WAIT, Arrived either answers true or throws, so a normal return means that one call was
// dispatched.
void Receive_Message(Server_Context& context) {
    Invocation_Record record = Receive(context, Receiving::WAIT);
    if (Arrived(record, Receiving::WAIT))
        Dispatch(context, record);
}

// Takes at most one call; to serve all that are waiting, repeat until it answers false.
bool Receive_Waiting_Message(Server_Context& context) {
    Invocation_Record record = Receive(context, Receiving::NO_WAIT);
    if (!Arrived(record, Receiving::NO_WAIT))
        return false;
    Dispatch(context, record);
    return true;
}

// The limit, in nanoseconds, bounds only the wait for a call, not the time its handler takes.
bool Receive_Message_Within(Server_Context& context, std::uint64_t limit) {
    Invocation_Record record = Receive(context, Receiving::WITHIN, limit);
    if (!Arrived(record, Receiving::WITHIN))
        return false;
    Dispatch(context, record);
    return true;
}

// Left only by an exception: a Receive_Error when receiving fails for good, or whatever a hook,
// check or handler lets through.
void Start_Server(Server_Context& context) {
    for (;;)
        Receive_Message(context);
}

// Held calls ---------------------------------------------------------------------------------

const Deferred_Maps& Held_Calls() {
    return held_calls;
}

// Held calls have numbers below this one, so a caller that notes it can later tell which calls
// were held since.
Arrival_Number Next_Arrival() {
    return next_arrival;
}

// Only sets the flag; Dispatch or Unblock_Calls acts on it once the handler returns. A reply that
// the handler prepared in its record is then not sent.
void Block_Current_Request(Server_Context& context) {
    context.Block = true;
}

// Lowering the limit drops nothing already held; new calls are refused until the count falls below
// it, and 0 refuses them all. A re-run call that blocks again is put back without asking the
// limit.
void Set_Deferred_Limit(Server_Context& context, int limit) {
    context.Deferred_Limit = limit;
}

int Deferred_Count(const Server_Context& context) {
    int count = 0;
    // The map is shared by all contexts, so this walks every held call, not only this context's.
    for (const auto& entry : held_calls)
        if (entry.second.Context == &context)
            ++count;
    return count;
}

// With a limit of 3, the third call is taken at a count of 2 and the fourth refused. On false
// nothing has changed and nothing was sent: the caller has to answer the call.
bool Defer(Server_Context& context, int index, const Invocation_Record& record) {
    if (Deferred_Count(context) >= context.Deferred_Limit)
        return false;
    Hold(context, index, record);
    return true;
}

// For a record that did not come through Dispatch's own hold. The lookup runs the checks again;
// false means that no record serves it, that the record has no handler or that the limit is
// reached. No reply is sent in any of these cases.
bool Defer_Call(Server_Context& context, const Invocation_Record& record) {
    bool matched = false;
    int index = Find_Endpoint(context, record.Endpoint(), record.Identifier, matched);
    if (index == 0 || !Has_Handler(context.Endpoints[index - 1]))
        return false;
    return Defer(context, index, record);
}

// The selector gets a copy, so its changes do not reach the held call. The loop walks the map
// itself, so the selector must not add or remove held calls.
Arrival_Vectors Select_Calls(const Call_Selector& selector) {
    Arrival_Vectors numbers;
    for (const auto& [number, call] : held_calls) {
        Deferred_Call copy = call;
        if (selector(copy))
            numbers.push_back(number);
    }
    return numbers;
}

void Update_Deferred_Calls(Server_Context& context, const Call_Update& update) {
    Selection selected([&context](const Deferred_Call& call) { return call.Context == &context; });
    for (Arrival_Number number : selected.Numbers()) {
        auto held = held_calls.find(number);
        if (held == held_calls.end())
            continue;
        // The update works on a copy, since it may itself remove the entry that the original lives
        // in.
        Invocation_Record copy = held->second.Params;
        bool keep = true;
        update(copy, keep);
        // The update may itself have changed the held calls.
        held = held_calls.find(number);
        if (held == held_calls.end())
            continue;
        // Only the record is written back. The kept bytes stay as they were, and Running takes the
        // buffer's address and length from them, whatever the update put there. A call that is
        // dropped gets no reply from here.
        if (keep)
            held->second.Params = copy;
        else
            held_calls.erase(held);
    }
}

void Unblock_Calls(Server_Context& context, Endpoint_Id endpoint, Identifier identifier,
                   bool every_identifier) {
    Block_Saver saver(context);
    // Chosen before the first handler runs: a call newly held during this pass waits for the next
    // one, so a handler that keeps holding calls cannot make the loop endless.
    Selection selected([&](const Deferred_Call& call) {
        return call.Context == &context && call.Params.Endpoint() == endpoint &&
               (every_identifier || call.Params.Identifier == identifier);
    });
    for (Arrival_Number number : selected.Numbers()) {
        // An earlier handler in this loop may have run, closed or dropped this call already.
        auto held = held_calls.find(number);
        if (held == held_calls.end())
            continue;
        Deferred_Call call = std::move(held->second);
        // Taken out before its handler runs, so that an unblock made from inside that handler
        // cannot run the same call a second time.
        held_calls.erase(held);
        if (call.Handler < 1 || call.Handler > Max_Endpoints)
            throw Range_Error("Vorn.Server: held call's endpoint index out of range");
        // Handler is the 1-based index found when the call was held. The re-run goes straight to
        // that record; the receive hook and the checks are not run again.
        const Endpoint_Record& record = context.Endpoints[call.Handler - 1];
        Invocation_Record copy = Running(call);
        // Reset for each call, or one that blocks would make the next look blocked as well.
        context.Block = false;
        Call_Handler(context, record.Handler, record.Context_Handler, copy);
        if (context.Block) {
            // Back under its old number, with its record as it was before this run.
            Store(number, call);
            continue;
        }
        // The reply may carry the bytes of call.Bytes (a buffer the handler filled), which
        // live until this iteration ends.
        Send_Prepared_Reply(copy);
    }
}

// Identifier 0 here selects only calls made on identifier 0; it does not stand for all of them.
void Unblock(Server_Context& context, Endpoint_Id endpoint, Identifier identifier) {
    Unblock_Calls(context, endpoint, identifier, false);
}

void Unblock_Endpoint(Server_Context& context, Endpoint_Id endpoint) {
    // The 0 is not looked at, because the last argument accepts every identifier.
    Unblock_Calls(context, endpoint, 0, true);
}

void Close_Deferred_Calls(Identifier identifier) {
    // Identifier 0 belongs to the endpoint as a whole and not to one object, so there is nothing
    // to close.
    if (identifier == 0)
        return;
    // No context is compared: the calls on this identifier are closed in every context of the
    // process.
    Selection selected(
        [identifier](const Deferred_Call& call) { return call.Params.Identifier == identifier; });
    for (Arrival_Number number : selected.Numbers()) {
        auto held = held_calls.find(number);
        if (held == held_calls.end())
            continue;
        // Read before the erase, which destroys the record it is in.
        Cap reply_cap = held->second.Params.Reply_Cap;
        held_calls.erase(held);
        Send_Error_Reply(reply_cap, Error_Kind::CLOSED);
    }
}

void Forget_Orphaned_Calls(Server_Context& context, const Invocation_Record& notice) {
    // Without sent words the notice names no reply caps, and whatever is in Data must not be
    // compared.
    if (!Invocation::Has_Flag(notice, Invocation_Flag::SEND_WORDS))
        return;
    auto first = notice.Data.begin();
    // Last_Sent_Word is an index, so one is added to get the end of the range: with 2 as the last
    // word, words 0, 1 and 2 are searched.
    auto last = first + Invocation::Last_Sent_Word(notice) + 1;
    Selection selected([&](const Deferred_Call& call) {
        return call.Context == &context && std::find(first, last, call.Params.Reply_Cap) != last;
    });
    for (Arrival_Number number : selected.Numbers())
        held_calls.erase(number);
}

// Signals ------------------------------------------------------------------------------------

void Set_Signal_Handler(Server_Context& context, int signal, Signal_Procedure handler) {
    // Checked before it becomes an index into signal_handlers.
    if (signal < First_Signal || signal > Last_Signal)
        throw Range_Error("Vorn.Server.Set_Signal_Handler: signal out of range");
    // The table is process-wide: a handler set through one context replaces one set through
    // another, and null switches the signal off.
    signal_handlers[signal - First_Signal] = handler;
    // One endpoint record serves all signals, so it is added once per context; a further one would
    // only use up a slot.
    if (!context.Signals_Registered)
        Register_Handler(context, Signal_Endpoint, Handle_Signal);
    context.Signals_Registered = true;
}

void Handle_Signal(Invocation_Record& record) {
    Word bits = SC::Get_Word_32(record, 0);
    // The bit position is the signal number itself, while the table index is offset: a word of
    // 0x24 has bits 2 and 5 set and stands for signals 2 and 5. Several signals can come in one
    // word; their handlers run in order of number.
    for (int signal = First_Signal; signal <= Last_Signal; ++signal) {
        Signal_Procedure handler = signal_handlers[signal - First_Signal];
        if ((bits >> signal & 1) != 0 && handler != nullptr)
            handler();
    }
}

// Identifiers --------------------------------------------------------------------------------

Identifier New_Identifier() {
    // One more step would wrap round to 0.
    if (last_given == 0xFFFF'FFFF)
        throw Range_Error("Vorn.Server: no identifiers left");
    // Counts only upwards, so a freed identifier is not given out again and an old one cannot come
    // to name a new object.
    ++last_given;
    if (!in_use.insert(last_given).second)
        throw Range_Error("Vorn.Server.Identifier_Sets.Insert: attempt to insert element "
                          "already in set");
    return last_given;
}

void Free_Identifier(Identifier identifier) {
    // An identifier that is not in use is ignored, and last_given stays where it is.
    in_use.erase(identifier);
}

Identifier Last_Given() {
    return last_given;
}

const Identifier_Sets& In_Use() {
    return in_use;
}

namespace Detail {

// Low byte first, whatever the machine's own order: 0x12345678 becomes 78 56 34 12, and Take_Word
// reads it back the same way.
void Put_Word(std::span<std::uint8_t, 4> bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Take_Word(std::span<const std::uint8_t, 4> bytes) {
    std::uint32_t value = 0;
    // Widened to unsigned before the shift; a plain byte would become a signed int, and a top byte
    // of 0x80 or more would be shifted into its sign bit.
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

std::int32_t Identifier_Count() {
    return static_cast<std::int32_t>(in_use.size());
}

void Restore_Identifier(Identifier identifier) {
    in_use.insert(identifier);
    // Keeps New_Identifier clear of restored ones, in whatever order they come: with last_given at
    // 3, restoring 7 makes the next one 8, and restoring 5 after that changes nothing here.
    last_given = std::max(last_given, identifier);
}

} // namespace Detail

// Instances ----------------------------------------------------------------------------------

void Set_Instance_Cap(Server_Instance& instance, Endpoint_Id endpoint, Identifier identifier,
                      Cap cap) {
    Handler_Vectors& caps = instance.Instances[identifier];
    // The first cap for an endpoint and identifier stays. A later one is not stored, so
    // Remove_Instance will not delete it either.
    for (const Instanced_Handler_Record& kept : caps)
        if (kept.Endpoint == endpoint)
            return;
    caps.push_back(Instanced_Handler_Record{endpoint, cap});
}

// Answers 0 both for an unknown identifier and for one without a cap on this endpoint.
Cap Get_Instance_Cap(const Server_Instance& instance, Endpoint_Id endpoint, Identifier identifier) {
    auto found = instance.Instances.find(identifier);
    if (found == instance.Instances.end())
        return 0;
    for (const Instanced_Handler_Record& kept : found->second)
        if (kept.Endpoint == endpoint)
            return kept.Capability;
    return 0;
}

// Asks for the entry and not its value, so it is true even where the cap kept is 0.
bool Has_Instance(const Server_Instance& instance, Endpoint_Id endpoint, Identifier identifier) {
    auto found = instance.Instances.find(identifier);
    if (found == instance.Instances.end())
        return false;
    return std::any_of(
        found->second.begin(), found->second.end(),
        [endpoint](const Instanced_Handler_Record& kept) { return kept.Endpoint == endpoint; });
}

void Remove_Instance(Server_Instance& instance, Identifier identifier) {
    auto found = instance.Instances.find(identifier);
    if (found != instance.Instances.end()) {
        // The caps are deleted before the entry, which holds the list of them.
        for (const Instanced_Handler_Record& kept : found->second)
            SC::Delete_Cap(kept.Capability);
        instance.Instances.erase(found);
    }
    // Done even when no caps were kept, so that callers still held on this identifier are answered
    // with CLOSED. The identifier itself stays in use until Free_Identifier.
    Close_Deferred_Calls(identifier);
}

Cap Create_Endpoint(Endpoint_Id endpoint, Identifier identifier) {
    return SC::Server::Create_Endpoint(SC::Create_Endpoint_Capability(), endpoint, identifier);
}

Cap Create_Anonymous_Endpoint(Endpoint_Id endpoint) {
    return SC::Server::Create_Anonymous_Endpoint(SC::Create_Endpoint_Capability(), endpoint);
}

// Interface tables ---------------------------------------------------------------------------

void Add_Table(Server_Context& context, Interface_Id interface_id, Interface_Table* table) {
    // Only the pointer is kept, so the table must live as long as the context can be asked for it.
    context.Tables.push_back(Table_Record{interface_id, table});
}

Interface_Table* Table(const Server_Context& context, Interface_Id interface_id) {
    // The first table added for an interface wins; a later one with the same id is never found.
    for (const Table_Record& record : context.Tables)
        if (record.Interface_Id == interface_id)
            return record.Table;
    return nullptr;
}

// Publishing ---------------------------------------------------------------------------------

void Publish_Interface(Cap cap) {
    Invocation_Record record;
    SC::Initialize_Send(record, SC::Get_Interface_Cap(Initial_Cap_Set, Publish_Entry));
    SC::Send_Cap(record, cap);
    SC::Invoke_Capability(record);
}

} // namespace Vorn::Server
