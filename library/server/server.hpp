// The server framework: a server's endpoint table and its receive loop, the calls it holds to
// answer later, signals, object identifiers, per-object endpoint caps, interface tables and
// publishing. Every server process of the system is this loop.
//
// One thread per process: handlers, checks and hooks run inside Receive_Message, one call at a
// time, and may call back into the framework. The loop catches no exception.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/interfaces/processes/restorable.hpp"
#include "library/interfaces/processes/signalled.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Server {

using Invocation::Cap;
using Invocation::Endpoint_Id;
using Invocation::Error_Kind;
using Invocation::Invocation_Record;
using Invocation::Word;

// The 32-bit number a server gives each object it serves; 0 names no object.
using Identifier = std::uint32_t;
using Interface_Id = std::uint64_t;
using Arrival_Number = std::uint64_t;

// Endpoints the framework itself answers to (Processes.Restorable.Restored and
// Processes.Signalled's signal endpoint), as the interface definitions give them.
constexpr Endpoint_Id Restored_Endpoint = Interfaces::Processes::Restorable::Restored_Endpoint;
constexpr Endpoint_Id Signal_Endpoint = Interfaces::Processes::Signalled::Signal_Endpoint;

constexpr int Max_Endpoints = 128;
constexpr int Default_Deferred_Limit = 64;
constexpr int First_Signal = 8;
constexpr int Last_Signal = 31;

struct Server_Context;

using Handler_Procedure = void (*)(Invocation_Record& record);
using Check_Function = bool (*)(Identifier identifier);
using Context_Handler_Procedure = void (*)(Server_Context& context, Invocation_Record& record);
using Context_Check_Function = bool (*)(Server_Context& context, Identifier identifier);
using Receive_Hook_Procedure = void (*)(Invocation_Record& record);
using Signal_Procedure = void (*)();

// One entry of a context's endpoint table. The context forms take precedence over the plain
// ones; a record with no check serves every identifier.
struct Endpoint_Record {
    Endpoint_Id Endpoint = 0;
    Handler_Procedure Handler = nullptr;
    Check_Function Check = nullptr;
    Context_Handler_Procedure Context_Handler = nullptr;
    Context_Check_Function Context_Check = nullptr;
};
using Endpoint_Array = std::array<Endpoint_Record, Max_Endpoints>;

// The base of the table that each generated server unit keeps in a context. The framework
// only stores and finds it.
class Interface_Table {
  public:
    Interface_Table() = default;
    Interface_Table(const Interface_Table&) = delete;
    Interface_Table& operator=(const Interface_Table&) = delete;
    virtual ~Interface_Table() = default;
};

struct Table_Record {
    std::uint64_t Interface_Id = 0;
    Interface_Table* Table = nullptr; // not owned
};

// One served program's dispatch state. Held calls refer to their context by address, so a
// context is never copied or moved. Endpoints are indexed 1 to Endpoint_Count in the
// framework's operations and stored from Endpoints[0].
struct Server_Context {
    Cap Receive_Cap = 0; // made on the first receive
    int Endpoint_Count = 0;
    Endpoint_Array Endpoints{};
    bool Block = false;
    int Deferred_Limit = Default_Deferred_Limit;
    bool Signals_Registered = false;
    Receive_Hook_Procedure Receive_Hook = nullptr;
    std::vector<Table_Record> Tables;

    Server_Context() = default;
    Server_Context(const Server_Context&) = delete;
    Server_Context& operator=(const Server_Context&) = delete;
};

// Registration. Each adds one record at the end of the table (dropped silently when the table
// holds 128). When the process has a create-endpoint cap and the endpoint id is new to the
// context, the kernel endpoint is created first, with identifier 0.
void Register_Handler(Server_Context& context, Endpoint_Id endpoint, Handler_Procedure handler);
void Register_Handler(Server_Context& context, Endpoint_Id endpoint, Handler_Procedure handler,
                      Check_Function check);
void Register_Context_Handler(Server_Context& context, Endpoint_Id endpoint,
                              Context_Handler_Procedure handler, Context_Check_Function check);
void Add_Handler(Server_Context& context, Endpoint_Id endpoint, Handler_Procedure handler,
                 Check_Function check, Context_Handler_Procedure context_handler,
                 Context_Check_Function context_check);

// A receive the kernel refused for another reason than that no call came (the receive cap is
// gone or was never made): the loop cannot serve any more, so it ends with this error, its
// message "Vorn.Server: the receive failed with " and the code's image.
class Receive_Error : public std::runtime_error {
  public:
    Receive_Error(const std::string& message, std::uint32_t code)
        : std::runtime_error(message), code_(code) {}
    std::uint32_t Code() const { return code_; }

  private:
    std::uint32_t code_;
};

// Serving. Start_Server returns only by an exception. Each raises Receive_Error when the
// receive itself fails.
[[noreturn]] void Start_Server(Server_Context& context);
void Receive_Message(Server_Context& context);
// Receive_Message without the wait, for a server that keeps time as well: takes and answers one
// call when one is waiting; false when none is.
bool Receive_Waiting_Message(Server_Context& context);
// Receive_Message waiting at most limit nanoseconds: false when no call came in time.
bool Receive_Message_Within(Server_Context& context, std::uint64_t limit);
void Set_Receive_Hook(Server_Context& context, Receive_Hook_Procedure hook);
// For a receive hook: deletes the caps a call carries after its first kept ones, the caps that
// no handler of the call takes and that would otherwise stay in the server's cap table for
// ever, and clears them in the record.
void Drop_Sent_Caps(Invocation_Record& record, int kept);
// Sends the words on the cap without waiting and without a reply cap: a signal raised, or a
// call of a server's own whose answer nobody waits for. A signal is given one word, so that a
// cap that is no signal does not take it as a call with no arguments.
void Send_Without_Waiting(Cap target, std::initializer_list<Word> words);

// Whether the record serves calls with this identifier: its context check, else its check,
// else yes.
bool Serves(Server_Context& context, const Endpoint_Record& endpoint, Identifier identifier);
// Runs the context handler when set, else the plain handler; nothing when neither is.
void Call_Handler(Server_Context& context, Handler_Procedure handler,
                  Context_Handler_Procedure context_handler, Invocation_Record& record);
// Answers the call with an error on a fresh record; nothing when it has no reply cap.
void Reply_Error(const Invocation_Record& record, Error_Kind error);

// Held calls ---------------------------------------------------------------------------------

// A held call: its context, the index (1 to 128) of the endpoint record that served it, and
// the call as received (after the receive hook, before the handler), reply cap included.
// A held call. The bytes of a buffer that came in the invoke buffer are kept with it (at most
// the invoke buffer's size, so the held-call limit bounds them), for the next call lands there
// too: while the call is held its Params have buffer address 0 and the length of Bytes, and it
// runs again with its buffer at Bytes.
struct Deferred_Call {
    Server_Context* Context = nullptr;
    int Handler = 0;
    Invocation_Record Params{};
    std::vector<std::uint8_t> Bytes{};
};

// The held calls of every context of the process, by arrival number; ascending order is the
// order in which they were first held.
using Deferred_Maps = std::map<Arrival_Number, Deferred_Call>;
using Arrival_Vectors = std::vector<Arrival_Number>;
using Call_Selector = std::function<bool(const Deferred_Call& call)>;
using Call_Update = std::function<void(Invocation_Record& record, bool& keep)>;

const Deferred_Maps& Held_Calls();
// The number the next held call takes: 0 at program start, never reused.
Arrival_Number Next_Arrival();

// Makes the loop hold the call being handled instead of answering it.
void Block_Current_Request(Server_Context& context);
// Any value is taken; 0 or less refuses every hold.
void Set_Deferred_Limit(Server_Context& context, int limit);
int Deferred_Count(const Server_Context& context);
// Holds a copy of the record served by endpoint record index; False when the context already
// holds its limit.
bool Defer(Server_Context& context, int index, const Invocation_Record& record);
// Holds the record under the endpoint record that would serve it now; False when none does,
// when that record has no handler, or at the limit.
bool Defer_Call(Server_Context& context, const Invocation_Record& record);
// The arrival numbers of the held calls, of every context, that the selector accepts,
// ascending. The selector sees a copy.
Arrival_Vectors Select_Calls(const Call_Selector& selector);
// Runs update on a copy of each held call of the context, in arrival order: keep True stores
// the changed copy, False drops the call unanswered.
void Update_Deferred_Calls(Server_Context& context, const Call_Update& update);
// Re-runs through their handlers the context's held calls on the endpoint with the
// identifier, or with any identifier. A call whose handler holds it again stays as it was
// held, under its number; otherwise the reply the handler prepared is sent.
void Unblock(Server_Context& context, Endpoint_Id endpoint, Identifier identifier);
void Unblock_Endpoint(Server_Context& context, Endpoint_Id endpoint);
void Unblock_Calls(Server_Context& context, Endpoint_Id endpoint, Identifier identifier,
                   bool every_identifier);
// Answers the held calls with this identifier, of every context, with CLOSED and drops them;
// nothing for identifier 0.
void Close_Deferred_Calls(Identifier identifier);
// Drops unanswered the context's held calls whose reply caps the notice's data words list.
void Forget_Orphaned_Calls(Server_Context& context, const Invocation_Record& notice);

// Signals ------------------------------------------------------------------------------------

// Sets the process's handler of signal 8 to 31 (otherwise a range error) and registers the
// signal endpoint in the context once.
void Set_Signal_Handler(Server_Context& context, int signal, Signal_Procedure handler);
// The signal endpoint's handler: runs the handlers of the bits 8 to 31 set in data word 0,
// lowest first. It prepares no reply.
void Handle_Signal(Invocation_Record& record);

// Identifiers --------------------------------------------------------------------------------

using Identifier_Sets = std::set<Identifier>;

// Gives out 1, 2, 3, ... and never the same number twice in a run.
Identifier New_Identifier();
void Free_Identifier(Identifier identifier);
Identifier Last_Given();
const Identifier_Sets& In_Use();

// A byte stream the identifiers are saved to: Write takes all the bytes given.
template <typename S>
concept Byte_Sink = requires(S& stream, std::span<const std::uint8_t> bytes) {
    stream.Write(bytes);
};
// A byte stream they are read back from: Read fills all the bytes asked for, or raises the
// stream's end-of-file error.
template <typename S>
concept Byte_Source = requires(S& stream, std::span<std::uint8_t> bytes) {
    stream.Read(bytes);
};

namespace Detail {
void Put_Word(std::span<std::uint8_t, 4> bytes, std::uint32_t value);
std::uint32_t Take_Word(std::span<const std::uint8_t, 4> bytes);
std::int32_t Identifier_Count();
// Marks a restored identifier in use and keeps Last_Given at or above it.
void Restore_Identifier(Identifier identifier);
} // namespace Detail

// The count (signed 32-bit), then each identifier in use ascending (unsigned 32-bit), all
// little-endian.
template <Byte_Sink Stream> void Write_Identifiers(Stream& stream) {
    std::array<std::uint8_t, 4> word{};
    Detail::Put_Word(word, static_cast<std::uint32_t>(Detail::Identifier_Count()));
    stream.Write(std::span<const std::uint8_t>(word));
    for (Identifier identifier : In_Use()) {
        Detail::Put_Word(word, identifier);
        stream.Write(std::span<const std::uint8_t>(word));
    }
}

// Adds the identifiers read to those in use (In_Use is not cleared first) and raises
// Last_Given to the largest. A negative count is a range error.
template <Byte_Source Stream> void Read_Identifiers(Stream& stream) {
    std::array<std::uint8_t, 4> word{};
    stream.Read(std::span<std::uint8_t>(word));
    auto count = static_cast<std::int32_t>(Detail::Take_Word(word));
    if (count < 0)
        throw Range_Error("Vorn.Server.Read_Identifiers: negative identifier count");
    for (std::int32_t i = 0; i < count; ++i) {
        stream.Read(std::span<std::uint8_t>(word));
        Detail::Restore_Identifier(Detail::Take_Word(word));
    }
}

// Instances ----------------------------------------------------------------------------------

struct Instanced_Handler_Record {
    Endpoint_Id Endpoint = 0;
    Cap Capability = 0;
};
using Handler_Vectors = std::vector<Instanced_Handler_Record>;

// Identifiers are handed out densely, so they are their own hash.
struct Hash_Identifier {
    std::size_t operator()(Identifier identifier) const noexcept { return identifier; }
};
using Instance_Maps = std::unordered_map<Identifier, Handler_Vectors, Hash_Identifier>;

// The endpoint caps one server unit made for its objects, by identifier and endpoint id.
// Destroying it does not delete the caps; Remove_Instance does.
struct Server_Instance {
    Instance_Maps Instances;

    Server_Instance() = default;
    Server_Instance(const Server_Instance&) = delete;
    Server_Instance& operator=(const Server_Instance&) = delete;
};

// Keeps the cap for (endpoint, identifier) unless one is kept already (the first stays).
void Set_Instance_Cap(Server_Instance& instance, Endpoint_Id endpoint, Identifier identifier,
                      Cap cap);
Cap Get_Instance_Cap(const Server_Instance& instance, Endpoint_Id endpoint, Identifier identifier);
bool Has_Instance(const Server_Instance& instance, Endpoint_Id endpoint, Identifier identifier);
// Deletes the identifier's caps in the order they were kept and forgets it, then answers its
// held calls with CLOSED (also when it kept no caps).
void Remove_Instance(Server_Instance& instance, Identifier identifier);

// Endpoint caps made on the process's create-endpoint cap; calls on them arrive with that
// endpoint id and identifier.
Cap Create_Endpoint(Endpoint_Id endpoint, Identifier identifier);
Cap Create_Anonymous_Endpoint(Endpoint_Id endpoint);

// Interface tables ---------------------------------------------------------------------------

void Add_Table(Server_Context& context, Interface_Id interface_id, Interface_Table* table);
// The first table added under the id; null when there is none.
Interface_Table* Table(const Server_Context& context, Interface_Id interface_id);

// Publishing ---------------------------------------------------------------------------------

// Sends the cap to the process's publish-interface cap (entry 11 of cap 1). The outcome is not
// looked at.
void Publish_Interface(Cap cap);

} // namespace Vorn::Server
