// What the server tests share: delivering one scripted call to a context through the fake
// kernel entry, and reading back what the server sent.
#pragma once

#include <cstddef>
#include <vector>

#include "library/kernel/invocation.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "platform/entry/fake_entry.hpp"

namespace Vorn::Server::Testing {

using Invocation::Invocation_Flag;

struct Call {
    Endpoint_Id Endpoint = 0;
    Identifier Id = 0;
    Cap Reply_Cap = 0;
    std::vector<Word> Words = {};
};

// The error reply the framework sends: REPLY with ERROR and the code, nothing else.
constexpr Word Error_Reply_Control(Error_Kind error) {
    return Invocation::Reply_Control | Invocation::Flag_Bit(Invocation_Flag::ERROR) |
           (static_cast<Word>(error) << Invocation::Control_Fields::Error_Shift);
}

// Queues the call as the answer to the server's next receive and runs one pass of the loop.
// Only one call is queued at a time, so that a reply the handler sends does not take it.
inline void Deliver(Server_Context& context, const Call& call) {
    Fake_Entry::Reply arriving;
    arriving.Endpoint = call.Endpoint;
    arriving.Identifier = call.Id;
    arriving.Reply_Cap = call.Reply_Cap;
    arriving.Words = call.Words;
    Fake_Entry::Queue(arriving);
    Receive_Message(context);
}

// Every record that entered the kernel as a reply since the mark (an index into Entries).
inline std::vector<Invocation_Record> Replies_Since(std::size_t mark = 0) {
    std::vector<Invocation_Record> replies;
    const auto& entries = Fake_Entry::Entries();
    for (std::size_t i = mark; i < entries.size(); ++i)
        if (Invocation::Has_Flag(entries[i].Record, Invocation_Flag::REPLY))
            replies.push_back(entries[i].Record);
    return replies;
}

inline std::size_t Mark() {
    return Fake_Entry::Entries().size();
}

// A handler's answer: one word on the call's reply cap.
inline void Answer(Invocation_Record& record, Word word) {
    System_Calls::Initialize_Reply(record, record.Reply_Cap);
    System_Calls::Send_Word(record, word);
}

} // namespace Vorn::Server::Testing
