// Server-side helpers: endpoints, receive caps, rescinding and replies.
#include "library/kernel/system_calls_server.hpp"

#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls_client.hpp"

namespace Vorn::System_Calls::Server {

namespace {
// Three words out and two caps back: bit 9 with last word index 2 at bit 17, bit 12 with last cap
// index 1 at bit 25.
constexpr Word Two_Cap_Control = 0x2041290;

// The cast keeps the lower 32 bits: 0x0102030405060708 gives 0x05060708 here and 0x01020304 from
// High.
Word Low(Endpoint_Id id) {
    return static_cast<Word>(id);
}
Word High(Endpoint_Id id) {
    return static_cast<Word>(id >> 32);
}
} // namespace

Cap Create_Anonymous_Endpoint(Cap create_cap, Endpoint_Id endpoint) {
    return Client::Get_Capability(create_cap, {Low(endpoint), High(endpoint), 0});
}

Cap Create_Endpoint(Cap create_cap, Endpoint_Id endpoint, Word identifier) {
    return Client::Get_Capability(create_cap, {Low(endpoint), High(endpoint), identifier});
}

Cap_Pair Create_Endpoint(Cap create_cap, Word word_0, Word word_1, Word word_2) {
    // Initialize_Send is not used here, so the braces must clear every field that is not set
    // below.
    Invocation_Record record{};
    record.Capability = create_cap;
    record.Control = Two_Cap_Control;
    record.Data[0] = word_0;
    record.Data[1] = word_1;
    record.Data[2] = word_2;
    Invoke_Capability(record);
    if (Invocation::Failed(record))
        return {};
    // A reply with just one cap leaves Second at 0, as Sent_Cap gives 0 for a cap that did not
    // come.
    return {Invocation::Sent_Cap(record, 0), Invocation::Sent_Cap(record, 1)};
}

Cap Create_Receive_Cap(Cap create_cap) {
    return Client::Get_Capability(create_cap, {0});
}

// Four arguments pick the two-cap overload; an error reply gives an empty pair and so 0.
Cap Create_Receive_Cap(Cap create_cap, Endpoint_Id endpoint, Word identifier) {
    return Create_Endpoint(create_cap, Low(endpoint), High(endpoint), identifier).First;
}

void Delete_Cap(Cap cap) {
    // Without the qualifier the name would find this very function and recurse.
    System_Calls::Delete_Cap(cap);
}

void Rescind_Cap(Cap cap) {
    System_Calls::Rescind_Cap(cap);
}

void Send_Reply(Cap reply_cap, std::span<const Word> words) {
    // Checked before the call, so a reply that is too long is not sent in part; exactly 8 words
    // pass.
    if (words.size() > static_cast<std::size_t>(Invocation::Max_Words))
        throw Range_Error("more than 8 words in a reply");
    Invoke_Reply(reply_cap, words);
}

void Send_Reply(Cap reply_cap, std::initializer_list<Word> words) {
    Send_Reply(reply_cap, std::span<const Word>{words.begin(), words.size()});
}

void Send_Reply_Caps(Cap reply_cap, std::span<const Cap> caps) {
    if (caps.size() > static_cast<std::size_t>(Invocation::Max_Caps))
        throw Range_Error("more than 4 caps in a reply");
    Invoke_Reply(reply_cap, {}, caps);
}

} // namespace Vorn::System_Calls::Server
