// Vorn.Replacement: lets a running server be taken over by a new version of itself, with its
// state, its named caps and the reply caps of its held calls, or be saved and restored later.
//
// A replaceable server uses it in this order: it lists its argument caps under names, inherits
// the missing ones from the version it replaces (Inherit_Caps), starts from that version or from
// a saved state (Start, which calls the program's reader), attaches its own objects with the
// identifiers its state gave back, then Attach, and hands out Replaceable_Cap and Saveable_Cap.
// The old version answers its successor's State, Caps and Replies calls; whoever replaces it
// stops it afterwards. One set of the layer's state per program; one thread, nothing locked.
//
// The saved state is one little-endian byte stream: magic 16#5245504C#, version 2, the
// identifiers in use, the named caps, the held calls (66 bytes each), then the program's own
// bytes to the end. It is outside input when it is read: a stream that is not such a state, or
// that ends early, raises Bad_State.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/caps/releasable_cap_set_client.hpp"
#include "library/interfaces/processes/replaceable_server.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_reader_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/runtime/streams.hpp"
#include "library/server/server.hpp"

namespace Vorn::Replacement {

using Invocation::Cap;
using Invocation::Invocation_Record;

constexpr std::uint32_t State_Magic = 0x5245504C;
constexpr std::uint32_t State_Version = 2;
// Endpoint 8, identifier 4, control word 21, data words 32, plain flag 1.
constexpr std::size_t Held_Call_Size = 66;
constexpr std::size_t Control_Word_Size = 21;

// A stream that is not a state this layer reads, or a state the program refuses. Messages begin
// with the refusing unit's name ("Vorn.Replacement: ", "Calden: ").
struct Bad_State : std::runtime_error {
    explicit Bad_State(const std::string& message) : std::runtime_error(message) {}
};

// A start that asks for two things at once.
struct Bad_Start : std::runtime_error {
    explicit Bad_Start(const std::string& message) : std::runtime_error(message) {}
};

// Named caps -----------------------------------------------------------------------------------

struct Named_Cap_Entry {
    std::string Name;
    ::Vorn::Invocation::Cap Cap = 0; // may be null
};

// The ordered list by which caps cross from one version to the next. Entries keep the order in
// which they were added; names need not be unique.
struct Named_Caps {
    std::vector<Named_Cap_Entry> Named_Cap_Vectors;
};

// Appends the entry; no check for a name already there.
void Add_Named_Cap(Named_Caps& caps, std::string_view name, Cap cap);
// The cap of the first entry whose name is exactly the name (case counts); null when none.
Cap Named_Cap(const Named_Caps& caps, std::string_view name);

// The program's own named caps: the generated main of a replaceable server adds each cap of its
// launch call here under the cap's short name. Start replaces them with the list it is given.
void Add_Named_Cap(std::string_view name, Cap cap);
const Named_Caps& Program_Caps();
// Appends each program cap that is not null and whose name the list does not have yet.
void Add_Program_Caps(Named_Caps& caps);

// The program's two procedures. The writer writes the program's state to the stream and adds,
// under names, every cap the next version needs; it writes and adds the same each time while
// nothing changes, since it is called once for the bytes and once for the cap set. The reader
// reads that state back, the stream just after the layer's header, and takes its caps by name.
using Writer_Procedure = std::function<void(Streams::Root_Stream& stream, Named_Caps& caps)>;
using Reader_Procedure = std::function<void(Streams::Root_Stream& stream, Named_Caps& caps)>;

// Byte streams --------------------------------------------------------------------------------

// A growable buffer that is only written: room for 4096 bytes at first, then doubled (or grown
// to what is needed, when more).
class Buffer_Stream final : public Streams::Root_Stream {
  public:
    // Raises Program_Error "Vorn.Replacement: a buffer is only written".
    std::size_t Read(std::span<std::uint8_t> item) override;
    // Appends the bytes; room beyond 16#E0000000# bytes is a storage error.
    void Write(std::span<const std::uint8_t> item) override;

    std::uint64_t Length() const { return length_; }
    std::uint64_t Capacity() const { return capacity_; }
    std::span<const std::uint8_t> Bytes() const;
    void Free();

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::uint64_t length_ = 0;
    std::uint64_t capacity_ = 0;
};

// A stream that swallows what is written.
class Discard_Stream final : public Streams::Root_Stream {
  public:
    // Raises Program_Error "Vorn.Replacement: nothing to read".
    std::size_t Read(std::span<std::uint8_t> item) override;
    void Write(std::span<const std::uint8_t>) override {}
};

// The saved state ------------------------------------------------------------------------------

// Writes the fields a state is made of, in the layer's header and a program's own part alike:
// little-endian words, counts, bytes and names (first index 1, last index, then the bytes).
class State_Output {
  public:
    explicit State_Output(Streams::Root_Stream& stream) : stream_(stream) {}

    void Word_32(std::uint32_t value);
    void Word_64(std::uint64_t value);
    // A count as a signed word; one beyond a signed word raises Range_Error.
    void Count(std::size_t count);
    void Bytes(std::span<const std::uint8_t> bytes);
    void Name(std::string_view name);

  private:
    Streams::Root_Stream& stream_;
};

// Reads those fields back from a stream that is outside input. Each refusal is a Bad_State whose
// message begins with the reading unit's name (who: "Vorn.Replacement: ", "Calden: ").
class State_Input {
  public:
    explicit State_Input(Streams::Root_Stream& stream, std::string_view who = "Vorn.Replacement: ")
        : stream_(stream), who_(who) {}

    // Fills the bytes, all of them, or refuses: "the state ends early".
    void Read(std::span<std::uint8_t> bytes);
    std::uint8_t Byte();
    std::uint32_t Word_32();
    std::int32_t Integer_32() { return static_cast<std::int32_t>(Word_32()); }
    std::uint64_t Word_64();
    // A count; a negative one is refused as "a negative <what> count".
    std::int32_t Count(std::string_view what);
    // A name, taken in pieces so that a length the stream does not back is never allocated; one
    // whose first index is below 1 is refused.
    std::string Name();
    [[noreturn]] void Refuse(std::string_view why) const;

  private:
    Streams::Root_Stream& stream_;
    std::string who_;
};

// Copies of the calls the context holds now, in arrival order, without those whose reply cap
// is null.
std::vector<Invocation_Record> Held_Calls();

// Writes a whole state to the stream: the header, then the program's part. Caps comes in empty
// and ends up holding the named caps the state names. With take_current_calls the held calls
// are those held now, otherwise none.
void Write_State_Header(Streams::Root_Stream& stream, Named_Caps& caps, bool take_current_calls);

// Reads the header, leaving the stream at the program's part. With a cap set, each named cap
// takes the cap at its index in the set; without one, names are read and dropped. The
// identifiers read are in use again. Returns whether every held call read is plain (carries no
// buffer and no caps). Bad_State for a stream that is not such a state; what was read before
// the failure stays in named and calls.
using Cap_Set_Client = Interfaces::Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client;
bool Read_State_Header(Streams::Root_Stream& stream, Cap_Set_Client* caps_set, Named_Caps& named,
                       std::vector<Invocation_Record>& calls);

// The object that hands a snapshot of the state to a successor, read in pieces and released.
class State_Reader final
    : public Interfaces::Streams::Releasable_Reader::Server::Releasable_Reader_Interface {
  public:
    explicit State_Reader(std::vector<std::uint8_t> bytes);

    Cap Reader_Cap() override;
    // Fills the item with the next bytes; the count placed, 0 at the end.
    std::uint64_t Read(std::span<std::uint8_t> item) override;
    Cap Resource_Cap() override;
    // Drops the bytes and forgets the reader's identifier.
    void Release() override;
    Cap Releasable_Reader_Cap() override;

    std::uint64_t Length() const { return bytes_.size(); }
    std::uint64_t Position() const { return position_; }
    Server::Identifier Identifier = 0;
    bool Released = false;

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

// The one object that serves Processes.Replaceable and Processes.Saveable for the program.
class Replaceable_Server final
    : public Interfaces::Processes::Replaceable::Server::Replaceable_Interface {
  public:
    Cap Saveable_Cap() override;
    // A new reader on a new snapshot of the state, with the calls held now.
    Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client State() override;
    Cap Replaceable_Cap() override;
    // A new cap set holding the named caps, the i-th cap for the state's i-th named cap.
    Cap_Set_Client Caps() override;
    // A new cap set holding the reply caps of the held calls, in arrival order; once, until the
    // caps are taken back.
    Cap_Set_Client Replies() override;
};

// The protocol ---------------------------------------------------------------------------------

// Makes the program replaceable and saveable in its context: keeps the writer, opens the cap-set
// constructor on cap_set_cap (a Caps.Constructor cap, or one of its descendants), serves the
// Replaceable object and installs the receive hook.
void Attach(Server::Server_Context& context, Writer_Procedure writer, Cap cap_set_cap);
// The Processes.Replaceable and Processes.Saveable caps of the served object; null before Attach.
Cap Replaceable_Cap();
Cap Saveable_Cap();

// previous: the Processes.Replaceable cap of the running version, or null; saved: a
// Streams.Reader cap on a saved state, or null. Both null: a fresh start, the reader is not
// called. Both given: Bad_Start.
void Start(Cap previous, Cap saved, const Named_Caps& caps, Reader_Procedure reader);
// A copy of the caps in which every null entry takes the previous version's cap of that name.
Named_Caps Inherit_Caps(Cap previous, const Named_Caps& caps);
// The steps of Start.
void Restore(Cap saved, const Named_Caps& caps, Reader_Procedure reader);
void Take_Over(Cap previous, Reader_Procedure reader);
void Fetch_Previous(Cap previous);
void Forget_Previous();
// Writes a state without held calls to a Streams.Writer cap.
void Save(Cap writer_cap);

// Run on every call the context receives, before it is dispatched: takes given-out reply caps
// back (an old version that goes on serving) or rebuilds the calls handed over (a new version),
// at the first call to one of the program's own objects. When the other version released the
// set of reply caps first, the calls stay with the version that holds them.
void Receive_Hook(Invocation_Record& record);

// The layer's state as at program start (the tests begin each case with it).
void Initialize();

} // namespace Vorn::Replacement
