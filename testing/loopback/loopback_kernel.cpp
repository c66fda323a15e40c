// The loopback kernel: the cap table of the one test process and the dispatch of its calls.
#include "testing/loopback/loopback_kernel.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>

#include "library/kernel/kernel_entry.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Testing::Loopback {

namespace {

using Invocation::Invocation_Flag;
using Invocation::Invocation_Record;

// Plays the kernel inside one process: a table maps cap numbers to entries, and the entry's kind
// decides how a call is answered. Enter takes a record, deletes the cap or hands the record to
// Dispatch, which runs the served object's handler or makes new caps, and Answer_Record writes the
// reply over the request. The table, message queue, counters and invoke buffer are unguarded
// globals, so calls belong on one thread. Reset has to run first, since it makes the kernel caps
// and declares the buffer.
enum class Kind { INTERFACE, METHOD, RECEIVE, SIGNAL, CREATE_ENDPOINT, CREATE_SIGNAL, PLAIN };

// Caps on one object share ownership of it, so it lives until the last is gone. Shape is a bare
// pointer and must outlive the cap.
struct Entry {
    Kind What = Kind::PLAIN;
    std::shared_ptr<Object> Target;
    const Interface* Shape = nullptr;
    std::uint64_t Endpoint = 0; // a method's endpoint id, a receive cap's endpoint id
};

// A cap is live exactly while its number is a key here.
std::map<Cap, Entry> caps;
Cap next_cap = 100;
std::size_t bad_deletes = 0;
std::size_t bad_calls = 0;
std::size_t signals_made = 0;
std::size_t receives_made = 0;
Cap create_endpoint_cap = 0;
Cap create_signal_cap = 0;
// One queue serves all endpoints; a receive takes the oldest message for its own endpoint.
std::deque<std::pair<std::uint64_t, Message>> messages;
alignas(16) std::array<std::uint8_t, 4096> invoke_buffer;

Cap Add(Entry entry) {
    const Cap cap = next_cap++;
    caps[cap] = std::move(entry);
    return cap;
}

std::uint8_t* Address_Of(Word address) {
    return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
}

// Turns the request record into its reply in place, so whatever is needed from the request must be
// read before the flags are cleared.
void Answer_Record(Invocation_Record& record, const Answer& answer) {
    // The caller's buffer takes the reply only if it was sent as writable with an address;
    // otherwise the invoke buffer does.
    const bool offered_writable = Invocation::Has_Flag(record, Invocation_Flag::SEND_BUFFER) &&
                                  Invocation::Has_Flag(record, Invocation_Flag::WRITABLE_BUFFER) &&
                                  record.Buffer_Address != 0;
    std::uint8_t* room =
        offered_writable ? Address_Of(record.Buffer_Address) : invoke_buffer.data();
    const std::size_t room_length = offered_writable ? record.Buffer_Length : invoke_buffer.size();

    // Left set, these request flags would make the caller take its own words, caps or buffer for
    // the reply's.
    for (auto flag : {Invocation_Flag::ERROR, Invocation_Flag::SEND_WORDS,
                      Invocation_Flag::SEND_CAPS, Invocation_Flag::SEND_BUFFER})
        Invocation::Clear_Flag(record, flag);
    Invocation::Set_Last_Sent_Word(record, 0);
    Invocation::Set_Last_Sent_Cap(record, 0);
    Invocation::Put_Field(record.Control, Invocation::Control_Fields::Error_Shift, 31, 0);

    const std::size_t words = std::min<std::size_t>(answer.Words.size(), Invocation::Max_Words);
    if (words != 0) {
        Invocation::Set_Flag(record, Invocation_Flag::SEND_WORDS);
        // The field holds the last index, not a count: three words give 2. Zero means one word or
        // none, and the flag tells which.
        Invocation::Set_Last_Sent_Word(record, static_cast<int>(words) - 1);
        std::copy_n(answer.Words.begin(), words, record.Data.begin());
    }
    const std::size_t sent_caps = std::min<std::size_t>(answer.Caps.size(), Invocation::Max_Caps);
    if (sent_caps != 0) {
        Invocation::Set_Flag(record, Invocation_Flag::SEND_CAPS);
        Invocation::Set_Last_Sent_Cap(record, static_cast<int>(sent_caps) - 1);
        std::copy_n(answer.Caps.begin(), sent_caps, record.Caps.begin());
    }
    if (answer.Error) {
        Invocation::Set_Flag(record, Invocation_Flag::ERROR);
        Invocation::Set_Error_Field(record, *answer.Error);
    }
    if (answer.Buffer) {
        // A reply longer than the room is cut. A text of 5000 bytes in the 4096-byte invoke buffer
        // arrives as 4096, while word 0 from Of_Text still says 5000.
        const std::size_t count = std::min(answer.Buffer->size(), room_length);
        if (count != 0)
            std::memmove(room, answer.Buffer->data(), count);
        // An empty but present buffer still sets the flag, with length 0, unlike an absent one.
        Invocation::Set_Flag(record, Invocation_Flag::SEND_BUFFER);
        record.Buffer_Address = static_cast<Word>(reinterpret_cast<std::uintptr_t>(room));
        record.Buffer_Length = static_cast<Word>(count);
    }
}

// Copies the request out of the record, so a handler keeps valid data when the reply overwrites
// it.
Call Call_Of(const Invocation_Record& record, std::uint64_t endpoint) {
    Call call;
    call.Endpoint = endpoint;
    for (int index = 0; index < Invocation::Sent_Word_Count(record); ++index)
        call.Words.push_back(record.Data[static_cast<std::size_t>(index)]);
    for (int index = 0; index < Invocation::Sent_Cap_Count(record); ++index)
        call.Caps.push_back(record.Caps[static_cast<std::size_t>(index)]);
    if (Invocation::Has_Flag(record, Invocation_Flag::SEND_BUFFER) && record.Buffer_Address != 0) {
        call.Has_Buffer = true;
        call.Writable = Invocation::Has_Flag(record, Invocation_Flag::WRITABLE_BUFFER);
        const std::uint8_t* bytes = Address_Of(record.Buffer_Address);
        // A writable buffer counts as room for the reply, and its present bytes are not passed to
        // the handler.
        if (call.Writable)
            call.Room = record.Buffer_Length;
        else
            call.Buffer.assign(bytes, bytes + record.Buffer_Length);
    }
    // Must agree with the room Answer_Record picks when no writable buffer was offered.
    if (!call.Writable)
        call.Room = invoke_buffer.size();
    return call;
}

// Three words starting with 0 fetch method caps; one word k narrows to ancestor k. Each success
// makes new caps, even for a method fetched before, and each needs its own deletion.
Answer Interface_Call(const Entry& entry, const Invocation_Record& record) {
    const int words = Invocation::Sent_Word_Count(record);
    if (words == 3 && record.Data[0] == 0) {
        const Word first = record.Data[1];
        const Word count = record.Data[2];
        if (first >= entry.Shape->Slots.size() || count > Invocation::Max_Caps)
            return Answer::Refused(Error_Kind::INVALID_OPERATION);
        Answer answer;
        // A count running past the last slot is clipped: with 5 slots, first 3 and count 3 give
        // two caps.
        for (Word slot = first; slot < first + count && slot < entry.Shape->Slots.size(); ++slot)
            answer.Caps.push_back(
                Add({Kind::METHOD, entry.Target, entry.Shape, entry.Shape->Slots[slot]}));
        return answer;
    }
    if (words == 1 && record.Data[0] >= 1 && record.Data[0] <= entry.Shape->Ancestors.size()) {
        const Interface* ancestor = entry.Shape->Ancestors[record.Data[0] - 1];
        return Answer::Of_Cap(Add({Kind::INTERFACE, entry.Target, ancestor, 0}));
    }
    return Answer::Refused(Error_Kind::INVALID_OPERATION);
}

void Receive(Invocation_Record& record, const Entry& entry) {
    auto found = std::find_if(messages.begin(), messages.end(),
                              [&](const auto& queued) { return queued.first == entry.Endpoint; });
    if (found == messages.end())
        throw std::runtime_error("loopback kernel: a receive with nothing to receive");
    // Copied because the erase below destroys the queued one.
    const Message message = found->second;
    messages.erase(found);
    Answer answer;
    answer.Words = message.Words;
    if (message.Error)
        answer.Error = Error_Kind::UNKNOWN_ERROR;
    Answer_Record(record, answer);
    // Set after Answer_Record, which leaves these fields alone. Reply_Cap 0 means there is nobody
    // to reply to.
    record.Set_Endpoint(entry.Endpoint);
    record.Identifier = 0;
    record.Reply_Cap = 0;
}

void Dispatch(Invocation_Record& record) {
    auto found = caps.find(record.Capability);
    if (found == caps.end()) {
        // Counted and answered rather than thrown, so the program runs on and the test can check
        // the count.
        ++bad_calls;
        Answer_Record(record, Answer::Refused(Error_Kind::INVALID_CAPABILITY));
        return;
    }
    // A copy, because a handler may add, replace or delete caps, and the object must stay alive
    // while it runs.
    const Entry entry = found->second;
    // Only a pure receive goes this way; a call that sends and also waits for its reply is
    // dispatched below.
    if (Invocation::Has_Flag(record, Invocation_Flag::RECEIVE) &&
        !Invocation::Has_Flag(record, Invocation_Flag::SEND)) {
        if (entry.What != Kind::RECEIVE) {
            Answer_Record(record, Answer::Refused(Error_Kind::INVALID_CAPABILITY));
            return;
        }
        Receive(record, entry);
        return;
    }
    switch (entry.What) {
    case Kind::INTERFACE:
        Answer_Record(record, Interface_Call(entry, record));
        return;
    case Kind::METHOD:
        Answer_Record(record, entry.Target->Handle(Call_Of(record, entry.Endpoint)));
        return;
    case Kind::CREATE_SIGNAL:
        ++signals_made;
        Answer_Record(record, Answer::Of_Cap(Add({Kind::SIGNAL, nullptr, nullptr, 0})));
        return;
    case Kind::CREATE_ENDPOINT: {
        // Low word first: words 5 and 1 give 4294967301.
        const std::uint64_t endpoint =
            std::uint64_t{record.Data[1]} << 32 | std::uint64_t{record.Data[0]};
        ++receives_made;
        Answer answer;
        answer.Caps.push_back(Add({Kind::RECEIVE, nullptr, nullptr, endpoint}));
        answer.Caps.push_back(Add({Kind::PLAIN, nullptr, nullptr, endpoint}));
        Answer_Record(record, answer);
        return;
    }
    // Signal and plain caps end here, as does a receive cap used for sending. These refusals do
    // not count as bad calls.
    default:
        Answer_Record(record, Answer::Refused(Error_Kind::INVALID_OPERATION));
        return;
    }
}

} // namespace

// A missing word reads as 0, so a handler cannot tell it from a sent 0.
Word Call::Word_At(std::size_t index) const {
    return index < Words.size() ? Words[index] : 0;
}

std::uint64_t Call::Word_64_At(std::size_t index) const {
    return std::uint64_t{Word_At(index + 1)} << 32 | Word_At(index);
}

std::string Call::Text() const {
    return std::string(Buffer.begin(), Buffer.end());
}

// Walks items made of a 4-byte length and the text, padded to a multiple of 4. For "abc" and "de",
// item 1 takes 8 bytes, so item 2 has its length at offset 8 and its text at 12. A missing,
// cut-off or empty item gives an empty string.
std::string Call::Item(int n) const {
    std::size_t offset = 0;
    for (int item = 1; offset + 4 <= Buffer.size(); ++item) {
        Word length = 0;
        std::memcpy(&length, Buffer.data() + offset, 4);
        if (offset + 4 + length > Buffer.size())
            return {};
        if (item == n)
            return std::string(Buffer.begin() + static_cast<std::ptrdiff_t>(offset + 4),
                               Buffer.begin() + static_cast<std::ptrdiff_t>(offset + 4 + length));
        offset += 4 + ((length + 3) & ~Word{3});
    }
    return {};
}

Answer Answer::Refused(Error_Kind error) {
    Answer answer;
    answer.Error = error;
    return answer;
}

Answer Answer::Of_Word(Word word) {
    Answer answer;
    answer.Words = {word};
    return answer;
}

// Low word first, the order Word_64_At reads back.
Answer Answer::Of_Word_64(std::uint64_t value) {
    Answer answer;
    answer.Words = {static_cast<Word>(value), static_cast<Word>(value >> 32)};
    return answer;
}

// Cap 0 gives a successful answer that carries no cap, not an error.
Answer Answer::Of_Cap(Cap cap) {
    Answer answer;
    if (cap != 0)
        answer.Caps = {cap};
    return answer;
}

Answer Answer::Of_Text(std::string_view text) {
    Answer answer;
    answer.Words = {static_cast<Word>(text.size())};
    answer.Buffer = std::vector<std::uint8_t>(text.begin(), text.end());
    return answer;
}

void Reset() {
    caps.clear();
    messages.clear();
    next_cap = 100;
    bad_deletes = 0;
    bad_calls = 0;
    signals_made = 0;
    receives_made = 0;
    invoke_buffer.fill(0);
    System_Calls::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    // Made after the numbering restarts, so these two are 100 and 101 and the first served cap is
    // 102.
    create_endpoint_cap = Add({Kind::CREATE_ENDPOINT, nullptr, nullptr, 0});
    create_signal_cap = Add({Kind::CREATE_SIGNAL, nullptr, nullptr, 0});
}

// Keeps the address of the interface, so a temporary must not be passed.
Cap Serve(std::shared_ptr<Object> object, const Interface& interface) {
    return Add({Kind::INTERFACE, std::move(object), &interface, 0});
}

// Replaces whatever holds the number and does not advance the numbering; a number from 100 up
// could later be overwritten by Add.
void Serve_At(Cap cap, std::shared_ptr<Object> object, const Interface& interface) {
    caps[cap] = {Kind::INTERFACE, std::move(object), &interface, 0};
}

std::shared_ptr<Object> Object_Of(Cap cap) {
    auto found = caps.find(cap);
    if (found == caps.end())
        return nullptr;
    return found->second.Target;
}

const Interface* Interface_Of(Cap cap) {
    auto found = caps.find(cap);
    // Method caps carry a shape too, so the kind has to be checked.
    if (found == caps.end() || found->second.What != Kind::INTERFACE)
        return nullptr;
    return found->second.Shape;
}

bool Is_Live(Cap cap) {
    return caps.contains(cap);
}

// Includes the two kernel caps, so the count right after Reset is 2.
std::size_t Live_Caps() {
    return caps.size();
}

std::size_t Bad_Deletes() {
    return bad_deletes;
}

std::size_t Bad_Calls() {
    return bad_calls;
}

Cap Create_Endpoint_Cap() {
    return create_endpoint_cap;
}

Cap Create_Signal_Cap() {
    return create_signal_cap;
}

std::size_t Signal_Caps_Made() {
    return signals_made;
}

std::size_t Receive_Caps_Made() {
    return receives_made;
}

void Queue_Message(std::uint64_t endpoint, Message message) {
    messages.emplace_back(endpoint, std::move(message));
}

std::size_t Queued_Messages() {
    return messages.size();
}

} // namespace Vorn::Testing::Loopback

namespace Vorn::Kernel_Entry {

namespace Loopback = Testing::Loopback;

void Enter(Invocation::Invocation_Record& record) {
    using Invocation::Invocation_Flag;
    // Deletion removes this one number and leaves the record without an answer.
    if (Invocation::Has_Flag(record, Invocation_Flag::DELETE)) {
        if (Loopback::caps.erase(record.Capability) == 0)
            ++Loopback::bad_deletes;
        return;
    }
    Loopback::Dispatch(record);
}

void Stop(int status) {
    // Throwing returns control to the test instead of ending its process.
    throw std::runtime_error("loopback kernel: the program stopped with status " +
                             std::to_string(status));
}

} // namespace Vorn::Kernel_Entry
