// Server replacement: named caps, the saved-state stream, the objects a successor calls, the
// protocol of take-over, restore and save, and the hand-over of held calls.
#include "library/replacement/replacement.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "library/interfaces/caps/constructor_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/replaceable_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/writer_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Replacement {

namespace {

namespace SC = System_Calls;
namespace Replaceable_Unit = Interfaces::Processes::Replaceable::Server;
namespace Reader_Unit = Interfaces::Streams::Releasable_Reader::Server;
using Interfaces::Caps::Constructor::Client::Constructor_Client;
using Interfaces::Processes::Replaceable::Client::Replaceable_Client;
using Interfaces::Streams::Reader::Client::Reader_Client;
using Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client;
using Interfaces::Streams::Writer::Client::Writer_Client;
using Invocation::Invocation_Flag;
using Invocation::Word;

// Upper bound for Buffer_Stream. Both the bytes written and the capacity stay within it, and a
// Write that would pass it throws bad_alloc.
constexpr std::uint64_t Largest_Buffer = 0xE000'0000;
// Serves as the smallest first capacity of a Buffer_Stream and as the chunk size in which
// State_Input::Name reads.
constexpr std::size_t Piece = 4096;

// The layer's state, one per program.
struct Layer_State {
    bool Attached = false;
    Server::Server_Context* Context = nullptr;
    // May be empty; State and Save then write a header with no program bytes after it.
    Writer_Procedure Writer;
    Constructor_Client Cap_Set_Constructor;
    Replaceable_Server Server;
    // Identifiers of the readers not yet released. Receive_Hook compares each call with them, so
    // that a successor reading the state does not count as ordinary traffic.
    std::vector<Server::Identifier> Reader_Identifiers;
    // The readers handed out; a released one is freed at the next State, once its slot is
    // cleared.
    std::vector<std::unique_ptr<State_Reader>> Readers;
    std::unique_ptr<State_Reader> Kept_Reader;
    Named_Caps Program_Caps;
    // True while Previous_State and Previous_Caps_Set hold something to release. Forget_Previous
    // does nothing unless it is set.
    bool Previous_Fetched = false;
    Cap Previous_Cap = 0;
    Releasable_Reader_Client Previous_State;
    // Built from Previous_State, which is declared first because members are constructed in
    // declaration order.
    Streams::Reader_Stream<Releasable_Reader_Client> Previous_Stream{Previous_State};
    Cap_Set_Client Previous_Caps_Set;
    Named_Caps Previous_Named_Caps;
    // Outlives Forget_Previous, since Take_Over copies it to Pending_Calls only after the previous
    // version's objects are released.
    std::vector<Invocation_Record> Previous_Calls;
    // Has two roles: in an old version it is the set that Replies gave out, in a new version the
    // set fetched from the old one.
    Cap Reply_Set = 0;
    bool Replies_Given = false;
    // The caps in the order they were appended to Reply_Set, so the entry at index i sits at
    // position i + 1 of the set.
    std::vector<Cap> Reply_Caps;
    // Calls taken over but not yet held again. They wait for the first ordinary call, when
    // Receive_Hook runs Rebuild_Calls.
    std::vector<Invocation_Record> Pending_Calls;
    bool Calls_Pending = false;
};

Layer_State& State_Of_Layer() {
    // Constructed on first use, so code that runs before Attach can already reach it.
    static Layer_State state;
    return state;
}

Server::Server_Context& Context() {
    Layer_State& layer = State_Of_Layer();
    // Context is set by Attach and cleared by Initialize. Outside that span this throws instead of
    // handing out a null reference.
    if (layer.Context == nullptr)
        throw Program_Error("Vorn.Replacement: not attached to a server context");
    return *layer.Context;
}

// Deletes the method caps a client opened but keeps its interface cap, which a reply still has
// to carry or which belongs to someone else (a launch cap).
template <typename Client, typename... Method_Cap>
void Drop_Method_Caps(Client& client, Method_Cap... method_cap) {
    // The fold calls each accessor passed in and deletes the cap it returns. The interface cap is
    // kept only because no caller lists its accessor.
    if (client.Is_Open())
        (SC::Delete_Cap((client.*method_cap)()), ...);
    client.Initialize(0);
}

// Runs the action when the scope ends, however it ends.
template <typename Action> class At_End {
  public:
    explicit At_End(Action action) : action_(std::move(action)) {}
    // Destructors are noexcept by default, so an exception leaving the action would end the
    // program.
    ~At_End() { action_(); }
    // A copy would run the action a second time.
    At_End(const At_End&) = delete;
    At_End& operator=(const At_End&) = delete;

  private:
    Action action_;
};

// Writing -------------------------------------------------------------------------------------

// A call is plain when it carries neither a buffer nor a cap.
bool Is_Plain(const Invocation_Record& call) {
    if (Invocation::Has_Flag(call, Invocation_Flag::WRITABLE_BUFFER) ||
        Invocation::Has_Flag(call, Invocation_Flag::SEND_BUFFER))
        return false;
    if (!Invocation::Has_Flag(call, Invocation_Flag::SEND_CAPS))
        return true;
    // Last_Sent_Cap is an index, so the bound is inclusive. A call that sends caps 0 and 0 is
    // still plain; one that sends 0 and 9 is not.
    for (int i = 0; i <= Invocation::Last_Sent_Cap(call); ++i)
        if (call.Caps[i] != 0)
            return false;
    return true;
}

// The control word in 21 bytes: the 15 flags one byte each, then the reserved bits, the last
// sent and received word, the last sent and received cap and the error code.
std::array<std::uint8_t, Control_Word_Size> Control_Bytes(Word control) {
    std::array<std::uint8_t, Control_Word_Size> bytes{};
    // Bit n of the word becomes byte n: a control word with only bits 0 and 2 set gives bytes 1,
    // 0, 1 and then zeros.
    for (int flag = 0; flag <= Invocation::Last_Flag; ++flag)
        bytes[flag] = static_cast<std::uint8_t>(control >> flag & 1);
    namespace F = Invocation::Control_Fields;
    // The last argument is a mask, so this byte ranges from 0 to 3. Bytes 15 to 20 must keep the
    // order of the fields table in Control_From.
    bytes[15] = static_cast<std::uint8_t>(Invocation::Field(control, 15, 3));
    bytes[16] = static_cast<std::uint8_t>(Invocation::Field(control, F::Last_Sent_Word_Shift, 7));
    bytes[17] = static_cast<std::uint8_t>(Invocation::Field(control, F::Last_Recv_Word_Shift, 7));
    bytes[18] = static_cast<std::uint8_t>(Invocation::Field(control, F::Last_Sent_Cap_Shift, 3));
    bytes[19] = static_cast<std::uint8_t>(Invocation::Field(control, F::Last_Recv_Cap_Shift, 3));
    bytes[20] = static_cast<std::uint8_t>(Invocation::Field(control, F::Error_Shift, 31));
    return bytes;
}

// Read_Call takes the fields in exactly this order; nothing in the stream marks where one ends, so
// the two must change together.
void Write_Call(State_Output& out, const Invocation_Record& call) {
    out.Word_64(call.Endpoint());
    out.Word_32(call.Identifier);
    out.Bytes(Control_Bytes(call.Control));
    for (Word word : call.Data)
        out.Word_32(word);
    // Caps and buffers are not written, so the reader could not work this out itself and has to be
    // told.
    const std::array<std::uint8_t, 1> plain{static_cast<std::uint8_t>(Is_Plain(call) ? 1 : 0)};
    out.Bytes(plain);
}

// Reading -------------------------------------------------------------------------------------

[[noreturn]] void Refuse(const std::string& why) {
    throw Bad_State("Vorn.Replacement: " + why);
}

// The identifier block, checked whole before any identifier is taken into use.
class Identifier_Block {
  public:
    void Take(State_Input& in) {
        const std::int32_t count = in.Count("identifier");
        // The count goes in front of the identifiers, as in the state itself. Identifiers 5 and 9
        // give three little-endian words: 2, 5, 9.
        Append(static_cast<std::uint32_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint32_t identifier = in.Word_32();
            // Only the private copy has been filled when this throws; the server's identifiers are
            // not touched until Read_State_Header passes on the finished block.
            if (identifier == 0)
                Refuse("identifier 0 in the state");
            Append(identifier);
        }
    }
    // Vorn::Server::Read_Identifiers reads the block from here.
    void Read(std::span<std::uint8_t> bytes) {
        // position_ never exceeds the size, so the subtraction cannot wrap, whereas adding
        // position_ to the requested size might.
        if (bytes.size() > bytes_.size() - position_)
            Refuse("the state ends early");
        std::memcpy(bytes.data(), bytes_.data() + position_, bytes.size());
        position_ += bytes.size();
    }

  private:
    void Append(std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// The inverse of Control_Bytes, except that it rejects any byte the writer could not have produced
// from a valid word.
Word Control_From(std::span<const std::uint8_t, Control_Word_Size> bytes) {
    Word control = 0;
    for (int flag = 0; flag <= Invocation::Last_Flag; ++flag) {
        // A larger value would spill into other flags once shifted: 2 in byte 0 would set bit 1.
        if (bytes[flag] > 1)
            Refuse("a held call's control word is not valid");
        control |= Word{bytes[flag]} << flag;
    }
    namespace F = Invocation::Control_Fields;
    // Mask is the width of the field in the word and Largest the highest value accepted. They
    // differ for the error field, whose mask allows 31 but whose limit is Last_Error.
    struct Field_Limit {
        int Shift;
        Word Mask;
        std::uint8_t Largest;
    };
    constexpr std::array<Field_Limit, 6> fields = {{
        {15, 3, 3},
        {F::Last_Sent_Word_Shift, 7, 7},
        {F::Last_Recv_Word_Shift, 7, 7},
        {F::Last_Sent_Cap_Shift, 3, 3},
        {F::Last_Recv_Cap_Shift, 3, 3},
        {F::Error_Shift, 31, static_cast<std::uint8_t>(Invocation::Last_Error)},
    }};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The six fields follow the 15 flag bytes, so field 0 is byte 15 and field 5 is byte 20.
        const std::uint8_t value = bytes[15 + i];
        if (value > fields[i].Largest)
            Refuse("a held call's control word is not valid");
        Invocation::Put_Field(control, fields[i].Shift, fields[i].Mask, value);
    }
    return control;
}

// A held call as it was written, rebuilt with no caps and no buffer; plain tells whether the
// writer found it plain.
Invocation_Record Read_Call(State_Input& in, bool& plain) {
    Invocation_Record call{};
    call.Set_Endpoint(in.Word_64());
    call.Identifier = in.Word_32();
    std::array<std::uint8_t, Control_Word_Size> control{};
    in.Read(control);
    call.Control = Control_From(control);
    for (Word& word : call.Data)
        word = in.Word_32();
    const std::uint8_t flag = in.Byte();
    // Anything but 0 or 1 means the stream is damaged or out of step, so it is refused rather than
    // read as true.
    if (flag > 1)
        Refuse("a held call's plain flag is not valid");
    plain = flag == 1;
    return call;
}

// The layer's own objects ------------------------------------------------------------------------

Cap Reader_Cap_Of(State_Reader& reader, std::uint64_t interface_id) {
    return Reader_Unit::Cap_Of(Context(), reader, interface_id);
}

Cap Make_Cap_Set() {
    Layer_State& layer = State_Of_Layer();
    // The constructor cap is the one given to Attach, so sets can be made only after that.
    return layer.Cap_Set_Constructor.Create();
}

void Drop_Set_Method_Caps(Cap_Set_Client& set) {
    Drop_Method_Caps(set, &Cap_Set_Client::Append_Method_Cap, &Cap_Set_Client::Get_Cap_Method_Cap,
                     &Cap_Set_Client::Length_Method_Cap, &Cap_Set_Client::Release_Method_Cap);
}

// The held calls ---------------------------------------------------------------------------------

// A set of reply caps that the other version released first fails to answer; the calls then
// stay where they are, and the server goes on serving instead of ending on the failure.
void Release_Reply_Set(Cap_Set_Client& set) {
    try {
        set.Release_And_Close();
    } catch (const Interfaces::Objects::Invocation_Error&) {
        set.Close();
    }
}

// An old version that gave its reply caps out and still serves: each held call whose reply
// cap went into the set takes its cap back from the set, or is dropped when the set has none.
void Take_Back_Replies() {
    Layer_State& layer = State_Of_Layer();
    Cap_Set_Client set(layer.Reply_Set);
    bool set_gone = false;
    // The callback sees every deferred call. Clearing keep drops the call; returning with keep
    // untouched leaves it held.
    Server::Update_Deferred_Calls(Context(), [&](Invocation_Record& call, bool& keep) {
        const auto found =
            std::find(layer.Reply_Caps.begin(), layer.Reply_Caps.end(), call.Reply_Cap);
        // Calls deferred after the reply caps were given out are not in the list and keep their
        // own cap.
        if (found == layer.Reply_Caps.end())
            return;
        // After one failed Get_Cap the set is not asked again; each remaining listed call loses
        // its old cap and is dropped.
        if (set_gone) {
            SC::Delete_Cap(call.Reply_Cap);
            keep = false;
            return;
        }
        // Positions in the set count from 1. With Reply_Caps 40 and 41, a call whose reply cap is
        // 41 asks for position 2.
        const auto position = static_cast<std::int32_t>(found - layer.Reply_Caps.begin() + 1);
        Cap taken = 0;
        try {
            taken = set.Get_Cap(position);
        } catch (const Interfaces::Objects::Invocation_Error&) {
            // The successor took them: the calls are its own now.
            set_gone = true;
            SC::Delete_Cap(call.Reply_Cap);
            keep = false;
            return;
        }
        // The old cap goes only now, because the search above needed its value and the set had to
        // answer first.
        SC::Delete_Cap(call.Reply_Cap);
        if (taken == 0) {
            keep = false;
            return;
        }
        call.Reply_Cap = taken;
    });
    Release_Reply_Set(set);
    layer.Reply_Set = 0;
    layer.Reply_Caps.clear();
    // Clearing this lets Replies give out caps again, so a later successor can still take over
    // after an attempt that came to nothing.
    layer.Replies_Given = false;
}

// A new version at its first call: holds each handed-over call again with its reply cap from
// the set, before the call that triggered this is dispatched; one that cannot be held is
// answered INVALID_ENDPOINT.
void Rebuild_Calls() {
    Layer_State& layer = State_Of_Layer();
    Cap_Set_Client set(layer.Reply_Set);
    for (std::size_t i = 0; i < layer.Pending_Calls.size(); ++i) {
        Cap reply_cap = 0;
        try {
            // Matching by position works only while the old version's state lists its calls in the
            // order in which its Replies appends their caps.
            reply_cap = set.Get_Cap(static_cast<std::int32_t>(i + 1));
        } catch (const Interfaces::Objects::Invocation_Error&) {
            // The old version took its reply caps back first: the calls stay with it.
            break;
        }
        // The set has no cap for this call, so there is nobody to answer; the later calls are
        // still tried.
        if (reply_cap == 0)
            continue;
        // A copy, because the record is turned into the error reply below if it cannot be held.
        Invocation_Record call = layer.Pending_Calls[i];
        call.Reply_Cap = reply_cap;
        // True means the server now holds the call and its reply cap, so nothing is sent.
        if (Server::Defer_Call(Context(), call))
            continue;
        // The reply has to be set up on the reply cap before the error is put in and the record is
        // invoked.
        SC::Initialize_Reply(call, reply_cap);
        SC::Send_Error(call, Invocation::Error_Kind::INVALID_ENDPOINT);
        SC::Invoke_Capability(call);
    }
    Release_Reply_Set(set);
    layer.Reply_Set = 0;
    layer.Pending_Calls.clear();
    // Together with the emptied list this makes the rebuild happen once; later calls pass
    // Receive_Hook without it.
    layer.Calls_Pending = false;
}

// Fetches the state and caps of the version behind the cap unless they are held already;
// those of any other version are let go first.
void Fetch_Once(Cap previous) {
    const Layer_State& layer = State_Of_Layer();
    // Inherit_Caps and Take_Over both come through here. The stream can be read only once, so a
    // second fetch for the same cap is skipped and Take_Over carries on where the header ended.
    if (layer.Previous_Fetched && layer.Previous_Cap == previous)
        return;
    // Must come first, since Fetch_Previous overwrites the clients that still hold the other
    // version's state and caps.
    Forget_Previous();
    Fetch_Previous(previous);
}

} // namespace

// Named caps -----------------------------------------------------------------------------------

void Add_Named_Cap(Named_Caps& caps, std::string_view name, Cap cap) {
    // Duplicates are not checked; Named_Cap returns the first entry of a name, so a later one is
    // never found.
    caps.Named_Cap_Vectors.push_back(Named_Cap_Entry{std::string(name), cap});
}

Cap Named_Cap(const Named_Caps& caps, std::string_view name) {
    for (const Named_Cap_Entry& entry : caps.Named_Cap_Vectors)
        if (entry.Name == name)
            return entry.Cap;
    // A result of 0 means either that the name is absent or that its entry holds no cap; callers
    // cannot tell the two apart.
    return 0;
}

void Add_Named_Cap(std::string_view name, Cap cap) {
    Add_Named_Cap(State_Of_Layer().Program_Caps, name, cap);
}

const Named_Caps& Program_Caps() {
    return State_Of_Layer().Program_Caps;
}

void Add_Program_Caps(Named_Caps& caps) {
    for (const Named_Cap_Entry& entry : State_Of_Layer().Program_Caps.Named_Cap_Vectors)
        if (entry.Cap != 0 && Named_Cap(caps, entry.Name) == 0)
            caps.Named_Cap_Vectors.push_back(entry);
}

// The saved state's fields -------------------------------------------------------------------

void State_Output::Word_32(std::uint32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    stream_.Write(bytes);
}

void State_Output::Word_64(std::uint64_t value) {
    // Low half first: 0x1'0000'0002 is written as the words 2 and 1.
    Word_32(static_cast<std::uint32_t>(value));
    Word_32(static_cast<std::uint32_t>(value >> 32));
}

void State_Output::Count(std::size_t count) {
    // The reader takes counts as signed 32-bit integers, so a larger one would come back negative
    // and be refused there.
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw Range_Error("Vorn.Replacement: too many entries for a state");
    Word_32(static_cast<std::uint32_t>(count));
}

void State_Output::Bytes(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty())
        stream_.Write(bytes);
}

void State_Output::Name(std::string_view name) {
    // A name is stored as its first and last index, then its bytes: "abc" gives 1, 3 and three
    // bytes, an empty name 1, 0 and none.
    Word_32(1);
    Count(name.size());
    Bytes({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
}

void State_Input::Read(std::span<std::uint8_t> bytes) {
    // A short read counts as the end of the state, so callers get either all the bytes they asked
    // for or Bad_State.
    if (!bytes.empty() && stream_.Read(bytes) != bytes.size())
        Refuse("the state ends early");
}

std::uint8_t State_Input::Byte() {
    std::array<std::uint8_t, 1> byte{};
    Read(byte);
    return byte[0];
}

std::uint32_t State_Input::Word_32() {
    std::array<std::uint8_t, 4> bytes{};
    Read(bytes);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

std::uint64_t State_Input::Word_64() {
    // Read in a statement of its own because the operands of | have no fixed order of evaluation;
    // two calls in one expression could swap the halves.
    const std::uint64_t low = Word_32();
    return low | std::uint64_t{Word_32()} << 32;
}

std::int32_t State_Input::Count(std::string_view what) {
    const std::int32_t count = Integer_32();
    if (count < 0)
        Refuse("a negative " + std::string(what) + " count");
    return count;
}

std::string State_Input::Name() {
    const std::int32_t first = Integer_32();
    const std::int32_t last = Integer_32();
    // Checked before the lower bound, so any reversed pair is an empty name: 5 and 4 is accepted,
    // while 0 and 2 is refused below.
    if (last < first)
        return {};
    if (first < 1)
        Refuse("a name's first index is below 1");
    std::uint64_t left = static_cast<std::uint64_t>(std::int64_t{last} - first + 1);
    std::string name;
    std::array<std::uint8_t, Piece> piece{};
    // The length comes from the stream, so memory grows only as bytes really arrive. A name of
    // 10000 bytes is read as 4096, 4096 and 1808.
    while (left != 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, Piece));
        Read(std::span(piece).first(n));
        name.append(reinterpret_cast<const char*>(piece.data()), n);
        left -= n;
    }
    return name;
}

void State_Input::Refuse(std::string_view why) const {
    throw Bad_State(who_ + std::string(why));
}

// Byte streams --------------------------------------------------------------------------------

std::size_t Buffer_Stream::Read(std::span<std::uint8_t>) {
    throw Program_Error("Vorn.Replacement: a buffer is only written");
}

void Buffer_Stream::Write(std::span<const std::uint8_t> item) {
    // length_ never passes the limit, so the subtraction cannot wrap.
    if (item.size() > Largest_Buffer - length_)
        throw std::bad_alloc();
    const std::uint64_t needed = length_ + item.size();
    if (needed > capacity_) {
        // Doubling keeps the number of copies low over many small writes. Writing 3000 bytes gives
        // a capacity of 4096; another 2000 need 5000, so it grows to 8192.
        const std::uint64_t room = capacity_ == 0 ? std::max<std::uint64_t>(Piece, needed)
                                                  : std::max<std::uint64_t>(2 * capacity_, needed);
        if (room > Largest_Buffer)
            throw std::bad_alloc();
        auto grown = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(room));
        // The old bytes are copied before the old buffer is replaced, so a failed allocation
        // leaves the stream as it was.
        if (length_ != 0)
            std::memcpy(grown.get(), bytes_.get(), static_cast<std::size_t>(length_));
        bytes_ = std::move(grown);
        capacity_ = room;
    }
    if (!item.empty())
        std::memcpy(bytes_.get() + length_, item.data(), item.size());
    length_ = needed;
}

// The span points into the stream's own memory and is valid only until the next Write that grows
// it, or until Free.
std::span<const std::uint8_t> Buffer_Stream::Bytes() const {
    if (length_ == 0)
        return {};
    return {bytes_.get(), static_cast<std::size_t>(length_)};
}

void Buffer_Stream::Free() {
    bytes_.reset();
    length_ = 0;
    capacity_ = 0;
}

std::size_t Discard_Stream::Read(std::span<std::uint8_t>) {
    throw Program_Error("Vorn.Replacement: nothing to read");
}

// The saved state ------------------------------------------------------------------------------

std::vector<Invocation_Record> Held_Calls() {
    std::vector<Invocation_Record> calls;
    // Used here only to look: keep is left alone, so each call stays held, and the list receives
    // copies. Calls without a reply cap are left out because nobody could be answered.
    Server::Update_Deferred_Calls(Context(), [&calls](Invocation_Record& call, bool&) {
        if (call.Reply_Cap != 0)
            calls.push_back(call);
    });
    return calls;
}

void Write_State_Header(Streams::Root_Stream& stream, Named_Caps& caps, bool take_current_calls) {
    Layer_State& layer = State_Of_Layer();
    // The program's bytes come last in the state, but its writer must run first: it also fills
    // caps, which the header lists ahead of those bytes.
    Buffer_Stream program;
    const std::vector<Invocation_Record> calls =
        take_current_calls ? Held_Calls() : std::vector<Invocation_Record>{};
    if (layer.Writer)
        layer.Writer(program, caps);
    // Runs after the writer, as it does in Caps, so both build the same list and the indexes
    // written below fit the set.
    Add_Program_Caps(caps);

    State_Output out(stream);
    out.Word_32(State_Magic);
    out.Word_32(State_Version);
    Server::Write_Identifiers(stream);
    out.Count(caps.Named_Cap_Vectors.size());
    for (std::size_t i = 0; i < caps.Named_Cap_Vectors.size(); ++i) {
        out.Name(caps.Named_Cap_Vectors[i].Name);
        // The index is the cap's position in the set that Caps returns, counted from 1; the cap
        // itself never enters the stream.
        out.Count(i + 1);
    }
    out.Count(calls.size());
    for (const Invocation_Record& call : calls)
        Write_Call(out, call);
    // No length is written. The program's reader simply continues in the stream where the header
    // ends.
    out.Bytes(program.Bytes());
}

// On return the stream stands at the program's own bytes. The result tells whether every held call
// was plain, and it is for the caller to decide what a false one means.
bool Read_State_Header(Streams::Root_Stream& stream, Cap_Set_Client* caps_set, Named_Caps& named,
                       std::vector<Invocation_Record>& calls) {
    calls.clear();
    State_Input in(stream);
    const std::uint32_t magic = in.Word_32();
    const std::uint32_t version = in.Word_32();
    if (magic != State_Magic || version != State_Version)
        Refuse("not a state that it can read");

    Identifier_Block identifiers;
    // The block is read to its end first, so a truncated or invalid one throws before the server
    // adopts any identifier.
    identifiers.Take(in);
    Server::Read_Identifiers(identifiers);

    const std::int32_t named_count = in.Count("named-cap");
    for (std::int32_t i = 0; i < named_count; ++i) {
        std::string name = in.Name();
        const std::int32_t index = in.Integer_32();
        if (index < 1)
            Refuse("a named cap's index is below 1");
        // Without a set the names and indexes are still read and checked, which moves the stream
        // past them, but no entry is made.
        if (caps_set != nullptr)
            Add_Named_Cap(named, name, caps_set->Get_Cap(index));
    }

    const std::int32_t call_count = in.Count("held-call");
    bool all_plain = true;
    for (std::int32_t i = 0; i < call_count; ++i) {
        bool plain = true;
        calls.push_back(Read_Call(in, plain));
        // A call that is not plain does not stop the loop; the rest must be consumed to reach the
        // program's bytes.
        all_plain = all_plain && plain;
    }
    return all_plain;
}

// The layer's objects --------------------------------------------------------------------------

State_Reader::State_Reader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

Cap State_Reader::Reader_Cap() {
    return Reader_Cap_Of(*this, Interfaces::Streams::Releasable_Reader::Reader_Interface);
}

std::uint64_t State_Reader::Read(std::span<std::uint8_t> item) {
    // Asking for more than is left gives a short count and then 0: with 10 bytes and the position
    // at 8, a request for 16 returns 2. State_Input turns that into Bad_State.
    const std::uint64_t remaining = bytes_.size() - position_;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, item.size()));
    if (n != 0)
        std::memcpy(item.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
}

Cap State_Reader::Resource_Cap() {
    return Reader_Cap_Of(*this, Interfaces::Streams::Releasable_Reader::Resource_Interface);
}

void State_Reader::Release() {
    std::vector<Server::Identifier>& identifiers = State_Of_Layer().Reader_Identifiers;
    // Once the identifier is gone, Receive_Hook treats a call to it like any ordinary one. A
    // second Release finds nothing to erase.
    const auto found = std::find(identifiers.begin(), identifiers.end(), Identifier);
    if (found != identifiers.end())
        identifiers.erase(found);
    bytes_.clear();
    bytes_.shrink_to_fit();
    position_ = 0;
    // Only marks the object, because the call being served still runs on it; the next State
    // destroys it.
    Released = true;
}

Cap State_Reader::Releasable_Reader_Cap() {
    return Reader_Cap_Of(*this,
                         Interfaces::Streams::Releasable_Reader::Releasable_Reader_Interface);
}

Cap Replaceable_Server::Saveable_Cap() {
    return Replaceable_Unit::Cap_Of(Context(), *this,
                                    Interfaces::Processes::Replaceable::Saveable_Interface);
}

Cap Replaceable_Server::Replaceable_Cap() {
    return Replaceable_Unit::Cap_Of(Context(), *this,
                                    Interfaces::Processes::Replaceable::Replaceable_Interface);
}

Releasable_Reader_Client Replaceable_Server::State() {
    Layer_State& layer = State_Of_Layer();
    Buffer_Stream buffer;
    Named_Caps caps;
    // Held calls are included here, unlike in Save, because a successor can also fetch their reply
    // caps.
    Write_State_Header(buffer, caps, true);
    const std::span<const std::uint8_t> bytes = buffer.Bytes();

    std::erase_if(layer.Readers,
                  [](const std::unique_ptr<State_Reader>& reader) { return reader->Released; });
    auto reader = std::make_unique<State_Reader>(std::vector(bytes.begin(), bytes.end()));
    // The reader has its own copy by now, so the larger work buffer need not stay allocated for
    // the rest of the call.
    buffer.Free();
    // The reader must be attached before it has an identifier or can give out a cap.
    Reader_Unit::Attach(Context(), *reader);
    reader->Identifier = Reader_Unit::Identifier_Of(Context(), *reader);
    // Registered before the cap leaves this method, so the successor's first read is already
    // recognised by Receive_Hook.
    layer.Reader_Identifiers.push_back(reader->Identifier);
    const Cap cap = reader->Releasable_Reader_Cap();
    layer.Readers.push_back(std::move(reader));
    return Releasable_Reader_Client::To_Client(cap);
}

Cap_Set_Client Replaceable_Server::Caps() {
    Layer_State& layer = State_Of_Layer();
    const Cap set_cap = Make_Cap_Set();
    Cap_Set_Client set(set_cap);
    // Runs on every way out and deletes only the method caps; the interface cap in set_cap is what
    // the reply carries.
    At_End drop([&set] { Drop_Set_Method_Caps(set); });
    // The writer is run again just for its caps, and its bytes are thrown away. It must add the
    // caps in the same order as it did for State, or the indexes there point at the wrong ones.
    Discard_Stream discard;
    Named_Caps caps;
    if (layer.Writer)
        layer.Writer(discard, caps);
    Add_Program_Caps(caps);
    // Every entry is appended, even one without a cap, since skipping it would shift the positions
    // of all that follow.
    for (const Named_Cap_Entry& entry : caps.Named_Cap_Vectors)
        set.Append(entry.Cap);
    return Cap_Set_Client::To_Client(set_cap);
}

Cap_Set_Client Replaceable_Server::Replies() {
    Layer_State& layer = State_Of_Layer();
    const std::vector<Invocation_Record> calls = Held_Calls();
    // The caps go out once. Another request is refused until Take_Back_Replies has reset the flag.
    if (layer.Replies_Given)
        throw Range_Error("Vorn.Replacement: the reply caps have been given out");
    const Cap set_cap = Make_Cap_Set();
    Cap_Set_Client set(set_cap);
    At_End drop([&set] { Drop_Set_Method_Caps(set); });
    for (const Invocation_Record& call : calls)
        set.Append(call.Reply_Cap);
    // The record is made only after every Append has succeeded; if one throws, Replies_Given stays
    // false and the calls are still this version's.
    layer.Reply_Caps.clear();
    for (const Invocation_Record& call : calls)
        layer.Reply_Caps.push_back(call.Reply_Cap);
    layer.Replies_Given = true;
    // Kept as well as returned, because Take_Back_Replies needs the set if this version goes on
    // serving.
    layer.Reply_Set = set_cap;
    return Cap_Set_Client::To_Client(set_cap);
}

// The protocol ---------------------------------------------------------------------------------

void Attach(Server::Server_Context& context, Writer_Procedure writer, Cap cap_set_cap) {
    Layer_State& layer = State_Of_Layer();
    layer.Context = &context;
    layer.Writer = std::move(writer);
    layer.Cap_Set_Constructor.Initialize(cap_set_cap);
    Replaceable_Unit::Attach(context, layer.Server);
    // Never handed out: it takes the unit's first slot, which calls without an identifier reach.
    layer.Kept_Reader = std::make_unique<State_Reader>(std::vector<std::uint8_t>{});
    Reader_Unit::Attach(context, *layer.Kept_Reader);
    // Installed after both objects are attached, since the hook asks for the server object's
    // identifier.
    Server::Set_Receive_Hook(context, Receive_Hook);
    // Set last: until then the hook returns at once, and Replaceable_Cap and Saveable_Cap give 0.
    layer.Attached = true;
}

Cap Replaceable_Cap() {
    Layer_State& layer = State_Of_Layer();
    return layer.Attached ? layer.Server.Replaceable_Cap() : 0;
}

Cap Saveable_Cap() {
    Layer_State& layer = State_Of_Layer();
    return layer.Attached ? layer.Server.Saveable_Cap() : 0;
}

void Start(Cap previous, Cap saved, const Named_Caps& caps, Reader_Procedure reader) {
    if (previous != 0 && saved != 0) {
        // Inherit_Caps may already have fetched from the previous version, and its state reader
        // and cap set have to be released before the start is refused.
        Forget_Previous();
        throw Bad_Start("Vorn.Replacement: both a version to take over and a saved state");
    }
    State_Of_Layer().Program_Caps = caps;
    if (previous != 0) {
        Take_Over(previous, std::move(reader));
        return;
    }
    // With neither cap given, Restore returns at once and the program's reader is not run at all.
    Restore(saved, caps, std::move(reader));
}

void Take_Over(Cap previous, Reader_Procedure reader) {
    if (previous == 0)
        return;
    Layer_State& layer = State_Of_Layer();
    // Uses what Inherit_Caps fetched from the same version, if it did, with the stream already
    // past the header.
    Fetch_Once(previous);
    if (reader)
        reader(layer.Previous_Stream, layer.Previous_Named_Caps);
    // Only after the reader has run, because Previous_Stream reads through the client that is
    // released here.
    Forget_Previous();
    // The calls are not held yet. Receive_Hook does that when the first ordinary call arrives.
    layer.Pending_Calls = layer.Previous_Calls;
    layer.Calls_Pending = !layer.Previous_Calls.empty();
}

void Fetch_Previous(Cap previous) {
    Layer_State& layer = State_Of_Layer();
    Replaceable_Client client(previous);
    // Whether the fetch succeeds or throws, the method caps opened here go, and the cap to the
    // previous version stays with the caller.
    At_End drop([&client] {
        Drop_Method_Caps(client, &Replaceable_Client::State_Method_Cap,
                         &Replaceable_Client::Caps_Method_Cap,
                         &Replaceable_Client::Replies_Method_Cap);
    });
    {
        Releasable_Reader_Client state = client.State();
        layer.Previous_State.Initialize(state.Get_Interface());
    }
    // Set as soon as the state reader is held, because the steps below can throw and
    // Forget_Previous acts only on this flag.
    layer.Previous_Fetched = true;
    layer.Previous_Cap = previous;
    {
        Cap_Set_Client caps = client.Caps();
        layer.Previous_Caps_Set.Initialize(caps.Get_Interface());
    }
    layer.Previous_Named_Caps = {};
    // Read_Call rebuilds calls without buffers or caps, so one that had them would reach the new
    // version incomplete. The take-over is refused instead.
    if (!Read_State_Header(layer.Previous_Stream, &layer.Previous_Caps_Set,
                           layer.Previous_Named_Caps, layer.Previous_Calls))
        throw Bad_State("Vorn.Replacement: a deferred call has a buffer or caps");
    // Asked for last, once the header has been accepted: from then on the old version regards its
    // reply caps as given out. Without held calls it is not asked.
    if (!layer.Previous_Calls.empty()) {
        Cap_Set_Client replies = client.Replies();
        layer.Reply_Set = replies.Get_Interface();
    }
}

void Forget_Previous() {
    Layer_State& layer = State_Of_Layer();
    if (!layer.Previous_Fetched)
        return;
    // Cleared before the releases, so if one of them throws, a later call does not release the
    // same objects again.
    layer.Previous_Fetched = false;
    layer.Previous_State.Release_And_Close();
    layer.Previous_Caps_Set.Release_And_Close();
}

Named_Caps Inherit_Caps(Cap previous, const Named_Caps& caps) {
    Named_Caps result = caps;
    if (previous == 0)
        return result;
    Fetch_Once(previous);
    const Named_Caps& inherited = State_Of_Layer().Previous_Named_Caps;
    // Fills gaps only and adds no names. With log 0 and disk 7 here, and log 4 and disk 9 in the
    // previous version, the result is log 4 and disk 7.
    for (Named_Cap_Entry& entry : result.Named_Cap_Vectors)
        if (entry.Cap == 0)
            entry.Cap = Named_Cap(inherited, entry.Name);
    return result;
}

void Restore(Cap saved, const Named_Caps& caps, Reader_Procedure reader) {
    if (saved == 0)
        return;
    // The saved reader stays the launcher's: only the method cap opened here goes.
    Reader_Client client(saved);
    At_End drop([&client] { Drop_Method_Caps(client, &Reader_Client::Read_Method_Cap); });
    Streams::Reader_Stream<Reader_Client> stream(client);
    Named_Caps dropped;
    std::vector<Invocation_Record> calls;
    // The null set means that cap indexes are ignored: caps of the saved program mean nothing
    // here, and the reader gets those from the launcher. The result is unused, since Save writes
    // no held calls.
    Read_State_Header(stream, nullptr, dropped, calls);
    Named_Caps own = caps;
    if (reader)
        reader(stream, own);
}

void Save(Cap writer_cap) {
    Writer_Client client(writer_cap);
    At_End drop([&client] { Drop_Method_Caps(client, &Writer_Client::Write_Method_Cap); });
    Streams::Writer_Stream<Writer_Client> stream(client);
    if (!State_Of_Layer().Attached)
        throw Program_Error("Vorn.Replacement: Save before Attach");
    // The whole state is built in memory first, so an exception from the program's writer comes
    // before a single byte is sent.
    Buffer_Stream buffer;
    Named_Caps caps;
    // False leaves out held calls: their callers wait on reply caps, which a saved state cannot
    // carry.
    Write_State_Header(buffer, caps, false);
    if (buffer.Length() != 0)
        stream.Write(buffer.Bytes());
}

void Receive_Hook(Invocation_Record& record) {
    Layer_State& layer = State_Of_Layer();
    if (!layer.Attached)
        return;
    // State, Caps and Replies arrive here. If they counted as ordinary calls, a successor's own
    // requests would make this version take its reply caps back.
    if (record.Identifier == Replaceable_Unit::Identifier_Of(Context(), layer.Server))
        return;
    if (std::find(layer.Reader_Identifiers.begin(), layer.Reader_Identifiers.end(),
                  record.Identifier) != layer.Reader_Identifiers.end())
        return;
    // Any other call shows that this version is still serving, so it reclaims its held calls
    // before the call is dispatched.
    if (layer.Replies_Given)
        Take_Back_Replies();
    if (layer.Calls_Pending)
        Rebuild_Calls();
}

void Initialize() {
    Layer_State& layer = State_Of_Layer();
    // From here until the next Attach the hook does nothing, Context throws and the two cap
    // functions return 0.
    layer.Attached = false;
    layer.Context = nullptr;
    layer.Writer = nullptr;
    layer.Cap_Set_Constructor.Initialize(0);
    layer.Reader_Identifiers.clear();
    layer.Readers.clear();
    layer.Kept_Reader.reset();
    layer.Program_Caps = {};
    layer.Previous_Fetched = false;
    layer.Previous_Cap = 0;
    layer.Previous_State.Initialize(0);
    layer.Previous_Caps_Set.Initialize(0);
    layer.Previous_Named_Caps = {};
    layer.Previous_Calls.clear();
    layer.Reply_Set = 0;
    layer.Replies_Given = false;
    layer.Reply_Caps.clear();
    layer.Pending_Calls.clear();
    layer.Calls_Pending = false;
}

} // namespace Vorn::Replacement
