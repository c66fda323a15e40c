// The fake kernel entry: replies come from a queue the test fills, and every record that
// entered is kept for the test to look at.
#include "platform/entry/fake_entry.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "library/kernel/kernel_entry.hpp"

namespace Vorn::Fake_Entry {

using Invocation::Invocation_Flag;

namespace {

// This state lasts for the whole process, so what one test leaves here is seen by the next unless
// Reset runs between them.
std::deque<Reply> replies;
std::vector<Entry> entries;
std::span<std::uint8_t> default_buffer;
std::optional<int> stopped_status;
std::function<void(const Invocation_Record&, Invocation_Record&)> model;

std::uint8_t* Address_Of(Word address) {
    return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
}

// The bytes are copied at entry because the reply may land in the same buffer and overwrite what
// was sent.
Entry Capture(const Invocation_Record& record) {
    Entry entry{record, {}};
    if (Invocation::Has_Flag(record, Invocation_Flag::SEND_BUFFER) && record.Buffer_Address != 0) {
        const std::uint8_t* bytes = Address_Of(record.Buffer_Address);
        entry.Buffer.assign(bytes, bytes + record.Buffer_Length);
    }
    return entry;
}

// The buffer the invoker offered for the reply: its own writable buffer, else the default.
std::span<std::uint8_t> Offered(const Invocation_Record& record) {
    if (Invocation::Has_Flag(record, Invocation_Flag::SEND_BUFFER) &&
        Invocation::Has_Flag(record, Invocation_Flag::WRITABLE_BUFFER) &&
        record.Buffer_Address != 0)
        return {Address_Of(record.Buffer_Address), record.Buffer_Length};
    return default_buffer;
}

void Apply(Invocation_Record& record, const Reply& reply) {
    // Found before the flags are cleared below: Offered reads SEND_BUFFER, which by then would be
    // gone.
    auto offered = Offered(record);
    using namespace Invocation;
    // The reply replaces what the record says was sent.
    for (auto flag : {Invocation_Flag::ERROR, Invocation_Flag::SEND_WORDS,
                      Invocation_Flag::SEND_CAPS, Invocation_Flag::SEND_BUFFER})
        Clear_Flag(record, flag);
    Set_Last_Sent_Word(record, 0);
    Set_Last_Sent_Cap(record, 0);
    Put_Field(record.Control, Control_Fields::Error_Shift, 31, 0);

    // Words beyond Max_Words are dropped. The field holds the index of the last word, so three
    // words are stored as 2; one word and none both give 0, and the SEND_WORDS flag tells them
    // apart.
    std::size_t words = std::min<std::size_t>(reply.Words.size(), Max_Words);
    if (words != 0) {
        Set_Flag(record, Invocation_Flag::SEND_WORDS);
        Set_Last_Sent_Word(record, static_cast<int>(words) - 1);
        std::copy_n(reply.Words.begin(), words, record.Data.begin());
    }
    std::size_t caps = std::min<std::size_t>(reply.Caps.size(), Max_Caps);
    if (caps != 0) {
        Set_Flag(record, Invocation_Flag::SEND_CAPS);
        Set_Last_Sent_Cap(record, static_cast<int>(caps) - 1);
        std::copy_n(reply.Caps.begin(), caps, record.Caps.begin());
    }
    if (reply.Error) {
        Set_Flag(record, Invocation_Flag::ERROR);
        Put_Field(record.Control, Control_Fields::Error_Shift, 31, static_cast<int>(*reply.Error));
    }
    // Without an offered buffer the reply's bytes are dropped and SEND_BUFFER stays clear. An
    // empty reply buffer with room offered still sets the flag, with length 0.
    if (reply.Buffer && !offered.empty()) {
        std::size_t count = std::min(reply.Buffer->size(), offered.size());
        if (count != 0)
            std::memcpy(offered.data(), reply.Buffer->data(), count);
        Set_Flag(record, Invocation_Flag::SEND_BUFFER);
        record.Buffer_Address = static_cast<Word>(reinterpret_cast<std::uintptr_t>(offered.data()));
        record.Buffer_Length = static_cast<Word>(count);
    }
    // Written for every reply, so one that leaves these at their defaults zeroes them in the
    // record.
    record.Reply_Cap = reply.Reply_Cap;
    record.Set_Endpoint(reply.Endpoint);
    record.Identifier = reply.Identifier;
    if (reply.Edit)
        reply.Edit(record);
}

// The reply that hands the entry to the model, the next entry's queued first.
void Queue_Model_Reply() {
    // This does not recurse without end: the lambda runs when an entry takes the reply, and queues
    // one successor each time.
    Reply reply;
    reply.Edit = [](Invocation_Record& record) {
        // Enter has just pushed the current entry, so it is the last one. It is copied because a
        // model that enters the kernel itself makes entries grow, which may move its elements.
        const Invocation_Record in = entries.back().Record;
        Queue_Model_Reply();
        model(in, record);
    };
    replies.push_back(std::move(reply));
}

} // namespace

void Reset() {
    replies.clear();
    entries.clear();
    default_buffer = {};
    stopped_status.reset();
    model = nullptr;
}

void Queue(Reply reply) {
    replies.push_back(std::move(reply));
}

void Answer_Every_Entry(
    std::function<void(const Invocation_Record& in, Invocation_Record& out)> answer) {
    model = std::move(answer);
    // Goes to the back of the queue, so replies queued earlier are used up before the model
    // answers.
    Queue_Model_Reply();
}

void Queue_Empty(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        replies.emplace_back();
}

std::size_t Pending() {
    return replies.size();
}

const std::vector<Entry>& Entries() {
    return entries;
}

// Keeps a view and no copy: the caller's memory must outlive every entry that may land a reply in
// it.
void Set_Default_Buffer(std::span<std::uint8_t> buffer) {
    default_buffer = buffer;
}

std::optional<int> Stopped_Status() {
    return stopped_status;
}

// The field holds the index of the last word wanted, so 3 means four words. The flag must be
// tested first, since 0 there would otherwise read as one word.
int Wanted_Words(const Invocation_Record& record) {
    return Invocation::Has_Flag(record, Invocation::Invocation_Flag::RECV_WORDS)
               ? Invocation::Last_Recv_Word(record) + 1
               : 0;
}

int Wanted_Caps(const Invocation_Record& record) {
    return Invocation::Has_Flag(record, Invocation::Invocation_Flag::RECV_CAPS)
               ? Invocation::Last_Recv_Cap(record) + 1
               : 0;
}

Invocation_Record Cleared(const Invocation_Record& record) {
    using Invocation::Invocation_Flag;
    // Starts from a copy so that what the invoker asked for, such as the receive flags and the
    // buffer's address and length, is still there for the model to read.
    Invocation_Record out = record;
    for (auto flag : {Invocation_Flag::ERROR, Invocation_Flag::SEND_WORDS,
                      Invocation_Flag::SEND_CAPS, Invocation_Flag::SEND_BUFFER})
        Invocation::Clear_Flag(out, flag);
    Invocation::Set_Last_Sent_Word(out, 0);
    Invocation::Set_Last_Sent_Cap(out, 0);
    Invocation::Put_Field(out.Control, Invocation::Control_Fields::Error_Shift, 31, 0);
    out.Data = {};
    out.Caps = {};
    out.Reply_Cap = 0;
    out.Set_Endpoint(0);
    out.Identifier = 0;
    return out;
}

void Fail(Invocation_Record& outcome, Invocation::Error_Kind error) {
    Invocation::Set_Flag(outcome, Invocation::Invocation_Flag::ERROR);
    Invocation::Set_Error_Field(outcome, error);
}

} // namespace Vorn::Fake_Entry

namespace Vorn::Kernel_Entry {

void Enter(Invocation::Invocation_Record& record) {
    // Captured before Apply, which writes the outcome over the same record.
    Fake_Entry::entries.push_back(Fake_Entry::Capture(record));
    Fake_Entry::Reply reply;
    if (!Fake_Entry::replies.empty()) {
        // The reply leaves the queue before it is applied, because its Edit may queue more replies
        // or enter the kernel again. With nothing queued the default Reply stands: a success that
        // carries nothing.
        reply = std::move(Fake_Entry::replies.front());
        Fake_Entry::replies.pop_front();
    }
    Fake_Entry::Apply(record, reply);
}

void Stop(int status) {
    // Stored before the throw, so that a test can still read the status after catching Fake_Stop.
    Fake_Entry::stopped_status = status;
#ifndef VORN_BOOT_BUILD
    throw Fake_Entry::Fake_Stop{status};
#else
    std::abort();
#endif
}

} // namespace Vorn::Kernel_Entry
