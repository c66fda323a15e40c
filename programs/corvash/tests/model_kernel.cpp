// The stand-in kernel: every kernel entry of Corvash's code takes a fake-entry reply whose edit
// hands the record to Model_Kernel::Enter, which writes the outcome as a kernel would.
#include "programs/corvash/tests/model_kernel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/entry/fake_entry.hpp"
#include "programs/corvash/corvash.hpp"

namespace Vorn::Corvash_Tests {

namespace Fake = Vorn::Fake_Entry;
namespace Inv = Vorn::Invocation;
using Fake::Cleared;
using Fake::Fail;
using Fake::Wanted_Caps;
using Fake::Wanted_Words;
using Inv::Invocation_Flag;

Object Endpoint(Endpoint_Id id, Word identifier) {
    return {Object_Kind::ENDPOINT, id, identifier};
}

// The number is kept as the identifier, so tokens with different numbers compare as different
// objects.
Object Token(Word number) {
    return {Object_Kind::TOKEN, 0, number};
}

std::string Describe(const Object& object) {
    // With a one-digit kind the longest text is 54 characters, so 64 bytes leave room for the
    // terminator.
    char text[64];
    std::snprintf(text, sizeof text, "kind %d endpoint %016llx identifier %u",
                  static_cast<int>(object.Kind), static_cast<unsigned long long>(object.Endpoint),
                  object.Identifier);
    return text;
}

// These are the caps Corvash holds from the start; later ones get their numbers from Install.
Model_Kernel::Model_Kernel() {
    table_[Corvash::Create_Endpoint_Cap] = {Object_Kind::CREATE_ENDPOINT};
    table_[Corvash::End_Cap] = {Object_Kind::END};
}

// The edit given to the fake entry captures this, so it must not outlive the model.
Model_Kernel::~Model_Kernel() {
    Fake::Reset();
}

// Kernel entries reach this model only while code runs. The fake entry is reset on both sides, but
// the table, inbox and answers belong to the model, so caps made in one run are still held in the
// next.
void Model_Kernel::Run(const std::function<void()>& code) {
    Fake::Reset();
    Fake::Answer_Every_Entry(
        [this](const Invocation_Record& in, Invocation_Record& out) { Enter(in, out); });
    code();
    Fake::Reset();
}

Word Model_Kernel::Queue_Call(const Object& target, std::vector<Word> words,
                              std::vector<Object> caps, bool wants_reply) {
    // Number 0 marks a call without a reply cap, and uses up no call number.
    const Word number = wants_reply ? next_call_++ : 0;
    inbox_.push_back({target, std::move(words), std::move(caps), number});
    return number;
}

Answer Model_Kernel::Call(const Object& target, std::vector<Word> words, std::vector<Object> caps) {
    // Once the end cap has been invoked no pass may run, because Enter would report it as a
    // failure. The caller gets CLOSED straight away instead.
    if (ended_) {
        Answer closed;
        closed.Replied = true;
        closed.Error = static_cast<std::uint32_t>(Inv::Error_Kind::CLOSED);
        return closed;
    }
    const Word number = Queue_Call(target, std::move(words), std::move(caps));
    Pass();
    return Answer_Of(number);
}

// Uses the program's own context. Queue a call first: a receive on an empty inbox aborts the test
// process.
void Model_Kernel::Pass() {
    Run([] { Corvash::Server::Receive(Corvash::Context()); });
    EXPECT_TRUE(inbox_.empty()) << "a queued call was not received";
}

// Gives an object only for an id that Corvash has declared, otherwise the empty object, and leaves
// the table alone. That lets a test poll or compare without changing what Corvash holds.
Object Model_Kernel::Fetch(Endpoint_Id id) const {
    for (Endpoint_Id declared : declared_) {
        if (declared == id)
            return Endpoint(id, 0);
    }
    return {};
}

int Model_Kernel::Held(Object_Kind kind) const {
    int count = 0;
    for (const auto& [cap, object] : table_)
        count += object.Kind == kind ? 1 : 0;
    return count;
}

// Tokens come in the table's order, and one held under two cap numbers is listed twice.
std::vector<Object> Model_Kernel::Held_Tokens() const {
    std::vector<Object> tokens;
    for (const auto& [cap, object] : table_) {
        if (object.Kind == Object_Kind::TOKEN)
            tokens.push_back(object);
    }
    return tokens;
}

// A call that is held, dropped or unknown gives an answer with Replied false. That answer is
// static because the function returns a reference.
const Answer& Model_Kernel::Answer_Of(Word call) const {
    static const Answer none{};
    const auto found = answers_.find(call);
    return found != answers_.end() ? found->second : none;
}

// Takes the lowest free number from 1 up, as 0 means no cap. With 1 and 2 in use the next cap is
// 3, and the number of a deleted cap is given out again.
Cap Model_Kernel::Install(const Object& object) {
    Cap cap = 1;
    while (table_.count(cap) != 0)
        ++cap;
    table_[cap] = object;
    return cap;
}

void Model_Kernel::Give(const Invocation_Record& in, Invocation_Record& out, const Object& object) {
    if (Wanted_Caps(in) < 1)
        return; // a cap the invoker does not take is not made
    Inv::Set_Flag(out, Invocation_Flag::SEND_CAPS);
    Inv::Set_Last_Sent_Cap(out, 0);
    out.Caps[0] = Install(object);
}

// Sorts each entry by its flags. RECEIVE and REPLY go first because their methods do their own
// lookup and also check the kind of cap; anything else must name a cap in the table.
void Model_Kernel::Enter(const Invocation_Record& in, Invocation_Record& out) {
    // Paths that return without Fail or Give, such as DELETE, leave the invoker with just this
    // record.
    out = Cleared(in);
    if (ended_) {
        ADD_FAILURE() << "Corvash entered the kernel after it invoked its end cap";
        Fail(out, Inv::Error_Kind::INVALID_CAPABILITY);
        return;
    }
    const bool receive = Inv::Has_Flag(in, Invocation_Flag::RECEIVE);
    const bool reply = Inv::Has_Flag(in, Invocation_Flag::REPLY);
    if (receive) {
        Receive(in, out);
        return;
    }
    if (reply) {
        Reply(in, out);
        return;
    }
    const auto found = table_.find(in.Capability);
    if (found == table_.end()) {
        Fail(out, Inv::Error_Kind::INVALID_CAPABILITY);
        return;
    }
    // Deleting works on every kind of cap and frees its number for Install.
    if (Inv::Has_Flag(in, Invocation_Flag::DELETE)) {
        table_.erase(found);
        return;
    }
    const Object target = found->second;
    const int words = Inv::Sent_Word_Count(in);
    switch (target.Kind) {
    case Object_Kind::CREATE_ENDPOINT: {
        // The low word comes first: 0x5EED000000000001 arrives as Data[0] = 1 and Data[1] =
        // 0x5EED0000. With fewer than two words the value is not used.
        const Endpoint_Id id = (Endpoint_Id{in.Data[1]} << 32) | in.Data[0];
        // The word count chooses the request: a single 0 asks for the receive cap, two words
        // declare an endpoint, and three make a cap with an identifier.
        if (words == 1 && in.Data[0] == 0) {
            Give(in, out, {Object_Kind::RECEIVE});
        } else if (words == 2) {
            declared_.push_back(id);
            Give(in, out, Endpoint(id, 0));
        } else if (words == 3 && creation_error_ != 0) {
            // Only the three-word form can be made to fail, so endpoints can still be declared
            // while a creation error is set.
            Fail(out, static_cast<Inv::Error_Kind>(creation_error_));
        } else if (words == 3) {
            Give(in, out, Endpoint(id, in.Data[2]));
        } else {
            Fail(out, Inv::Error_Kind::REQUEST_ERROR);
        }
        return;
    }
    case Object_Kind::END:
        // The model cannot end the process, so control goes back to Corvash. The flag turns any
        // later entry into a test failure.
        ended_ = true;
        end_control_ = in.Control;
        return;
    default:
        ADD_FAILURE() << "Corvash invoked cap " << in.Capability << ": " << Describe(target);
        Fail(out, Inv::Error_Kind::INVALID_OPERATION);
        return;
    }
}

void Model_Kernel::Receive(const Invocation_Record& in, Invocation_Record& out) {
    const auto found = table_.find(in.Capability);
    if (found == table_.end() || found->second.Kind != Object_Kind::RECEIVE) {
        Fail(out, Inv::Error_Kind::INVALID_CAPABILITY);
        return;
    }
    if (inbox_.empty()) {
        // A real receive would wait for ever; the test cannot go on.
        std::fprintf(stderr, "Corvash waits for a call that will never come\n");
        std::abort();
    }
    // Copied, because pop_front destroys the queued call.
    const Call_Record call = inbox_.front();
    inbox_.pop_front();
    // Words beyond what the receiver asked for are cut off: three sent to a receiver wanting two
    // arrive as two, with last index 1.
    const int words = std::min<int>(static_cast<int>(call.Words.size()), Wanted_Words(in));
    if (words > 0) {
        Inv::Set_Flag(out, Invocation_Flag::SEND_WORDS);
        Inv::Set_Last_Sent_Word(out, words - 1);
        std::copy_n(call.Words.begin(), words, out.Data.begin());
    }
    const int caps = std::min<int>(static_cast<int>(call.Caps.size()), Wanted_Caps(in));
    if (caps > 0) {
        Inv::Set_Flag(out, Invocation_Flag::SEND_CAPS);
        Inv::Set_Last_Sent_Cap(out, caps - 1);
        // An empty object arrives as cap 0 but keeps its place, so later caps do not move up.
        // Every other cap is installed and stays in the table until Corvash deletes it, which is
        // how the tests notice caps left behind.
        for (int i = 0; i < caps; ++i)
            out.Caps[i] = call.Caps[i].Kind == Object_Kind::NONE ? 0 : Install(call.Caps[i]);
    }
    out.Set_Endpoint(call.Target.Endpoint);
    out.Identifier = call.Target.Identifier;
    // The reply object carries the call number as its identifier, and Reply files the answer under
    // it.
    if (call.Number != 0)
        out.Reply_Cap = Install({Object_Kind::REPLY, 0, call.Number});
}

void Model_Kernel::Reply(const Invocation_Record& in, Invocation_Record& out) {
    const auto found = table_.find(in.Capability);
    if (found == table_.end() || found->second.Kind != Object_Kind::REPLY) {
        Fail(out, Inv::Error_Kind::INVALID_CAPABILITY);
        return;
    }
    Answer answer;
    answer.Replied = true;
    answer.Error = Inv::Error_Code(in);
    Inv::For_Each_Sent_Word(in, [&](Word word) { answer.Words.push_back(word); });
    // Caps are recorded as the objects they name, so tests can compare them without knowing
    // Corvash's cap numbers. The sent caps also stay in Corvash's table. Cap 0 is recorded as the
    // empty object.
    for (int i = 0; i < Inv::Sent_Cap_Count(in); ++i) {
        const auto cap = table_.find(in.Caps[i]);
        if (in.Caps[i] != 0 && cap == table_.end())
            ADD_FAILURE() << "Corvash replied with cap " << in.Caps[i]
                          << ", which it does not hold";
        answer.Caps.push_back(cap != table_.end() ? cap->second : Object{});
    }
    // Read before the erase, which invalidates found.
    const Word number = found->second.Identifier;
    answers_[number] = answer;
    replies_.push_back(number);
    table_.erase(found); // a reply cap answers once
}

} // namespace Vorn::Corvash_Tests
