// The model kernel: every kernel entry of init's code takes a fake-entry reply whose edit hands
// the record to Machine::Enter, which answers as a kernel with these objects would.
#include "programs/init/tests/model_machine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/entry/fake_entry.hpp"

namespace Vorn::Init_Model {

namespace Fake = Vorn::Fake_Entry;
namespace Inv = Vorn::Invocation;
using Fake::Cleared;
using Fake::Fail;
using Fake::Wanted_Caps;
using Fake::Wanted_Words;
using Inv::Invocation_Flag;

namespace {

// Plays kernel entries against a map from cap numbers to object numbers, which are indexes into
// nodes_. Run arms the fake entry and calls init's code; Enter looks up the invoked cap and takes
// the record down a receive, reply, delete or call path. A call goes to a queue or through
// Dispatch to a handler, and Write_Answer turns returned objects into new caps. Do_Receive takes
// queued calls out, and Do_Reply passes init's answer to the callback that came with one. nodes_
// and queues_ only grow, so numbers stay good, but references into them may not survive an
// addition.
constexpr Cap Last_Kernel_Cap = 43;

// Init's code runs in the test's own process, so an address in a record is used as a real pointer;
// it has to fit in a Word.
std::uint8_t* Address_Of(Word address) {
    return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
}

} // namespace

// No handler can be named yet, so the kernel objects start without one and refuse calls with
// INVALID_OPERATION until Set_Handler gives them one.
Machine::Machine() {
    // Fills index 0, so that the first real object gets number 1 and 0 can stand for a null cap.
    nodes_.push_back(Node{"no cap"});
    for (Cap number = 1; number <= Last_Kernel_Cap; ++number) {
        const Object object = Make("k" + std::to_string(number));
        table_[number] = object;
    }
}

// Run gives the fake entry a lambda that holds this. An exception out of init's code would skip
// the reset in Run, so it is done here too.
Machine::~Machine() {
    Fake::Reset();
}

// A handler passed in wins over a named one. The name is looked up only now, so a later
// Handle_Named does not reach objects already made. The object is held by no cap until Install
// puts it in the table.
Object Machine::Make(std::string name, Handler handler) {
    if (!handler) {
        const auto named = named_handlers_.find(name);
        if (named != named_handlers_.end())
            handler = named->second;
    }
    nodes_.push_back(Node{std::move(name), std::move(handler)});
    return static_cast<Object>(nodes_.size() - 1);
}

Object Machine::Make_Interface(std::string name, std::vector<Object> methods, Handler handler) {
    const Object object = Make(std::move(name), std::move(handler));
    nodes_[static_cast<std::size_t>(object)].Methods = std::move(methods);
    return object;
}

// Gives a reference into nodes_, good only until the next object is made; copy the name to keep it
// longer.
const std::string& Machine::Name(Object object) const {
    static const std::string none = "no object";
    if (object < 0 || static_cast<std::size_t>(object) >= nodes_.size())
        return none;
    return nodes_[static_cast<std::size_t>(object)].Name;
}

std::vector<std::string> Machine::Names(const std::vector<Object>& objects) const {
    std::vector<std::string> names;
    for (const Object object : objects)
        names.push_back(Name(object));
    return names;
}

// Reads the table as it is now: it throws std::out_of_range once the cap is deleted or forgotten,
// and gives the new object if the number was taken again.
Object Machine::Kernel_Cap(Cap number) const {
    return table_.at(number);
}

void Machine::Set_Handler(Object object, Handler handler) {
    nodes_.at(static_cast<std::size_t>(object)).Handle = std::move(handler);
}

Answer Machine::Dispatch(Object object, const Call& call) {
    const Node& node = nodes_.at(static_cast<std::size_t>(object));
    // With five methods, words 0, 3, 4 give methods 3 and 4, as the count is cut to the two left;
    // a first of 5 is refused. An object without methods gets such a call in its handler instead.
    if (!node.Methods.empty() && call.Words.size() == 3 && call.Words[0] == 0) {
        const std::size_t first = call.Words[1];
        if (first >= node.Methods.size())
            return Answer::Fail(Error_Kind::INVALID_OPERATION);
        const std::size_t count = std::min<std::size_t>(call.Words[2], node.Methods.size() - first);
        return Answer::Of_Caps(
            std::vector<Object>(node.Methods.begin() + static_cast<std::ptrdiff_t>(first),
                                node.Methods.begin() + static_cast<std::ptrdiff_t>(first + count)));
    }
    if (!node.Handle)
        return Answer::Fail(Error_Kind::INVALID_OPERATION);
    const Handler handler = node.Handle; // the handler may replace itself
    return handler(call);
}

void Machine::Handle_Named(std::string name, Handler handler) {
    named_handlers_[std::move(name)] = std::move(handler);
}

// Several caps may lead to one object, so the whole table is searched. The node stays, and the
// object can be handed to init again later.
void Machine::Forget(Object object) {
    std::erase_if(table_, [&](const auto& entry) { return entry.second == object; });
}

int Machine::New_Queue(std::string name) {
    queues_.push_back(Queue{std::move(name), {}, {}});
    return static_cast<int>(queues_.size() - 1);
}

void Machine::Queue_Call(int queue, Incoming call) {
    queues_.at(static_cast<std::size_t>(queue)).Calls.push_back(std::move(call));
}

void Machine::Set_Provider(int queue, std::function<bool()> provider) {
    queues_.at(static_cast<std::size_t>(queue)).Provider = std::move(provider);
}

Object Machine::Receive_Object(int queue) {
    const Object object = Make("receive " + queues_.at(static_cast<std::size_t>(queue)).Name);
    Node& node = nodes_[static_cast<std::size_t>(object)];
    node.Queue = queue;
    node.Is_Receive = true;
    return object;
}

// Is_Receive stays false, which is how Enter tells an endpoint, whose calls are queued, from the
// receive object of the same queue.
Object Machine::Endpoint_Object(int queue, std::string name) {
    const Object object = Make(std::move(name));
    nodes_[static_cast<std::size_t>(object)].Queue = queue;
    return object;
}

// Gives -1 for a null cap, an unknown number and an object without a queue.
int Machine::Queue_Of(Object endpoint) const {
    if (endpoint <= 0 || static_cast<std::size_t>(endpoint) >= nodes_.size())
        return -1;
    return nodes_[static_cast<std::size_t>(endpoint)].Queue;
}

int Machine::Held(Object object) const {
    return static_cast<int>(std::count_if(
        table_.begin(), table_.end(), [&](const auto& entry) { return entry.second == object; }));
}

// Names come in order of cap number, and an object held through two caps is named twice.
std::vector<std::string> Machine::Held_Names() const {
    std::vector<std::string> names;
    for (const auto& [cap, object] : table_)
        names.push_back(Name(object));
    return names;
}

// Only the ending is set afresh: table, queues, trace and handlers carry over from an earlier run.
Ending Machine::Run(const std::function<void()>& code) {
    Fake::Reset();
    running_ = true;
    ended_ = Ending::RUNNING;
    Fake::Answer_Every_Entry(
        [this](const Invocation_Record& in, Invocation_Record& out) { Enter(in, out); });
    // setjmp gives 0 at first and 1 when End_Run jumps back, so STOPPED is set only if the code
    // returned by itself, and the ending End_Run stored is kept.
    if (setjmp(ending_) == 0) {
        code();
        ended_ = Ending::STOPPED;
    }
    running_ = false;
    Fake::Reset();
    return ended_;
}

// Works only while Run is on the stack, since ending_ points into its frame. The ending is stored
// first because the jump does not return.
void Machine::End_Run(Ending ending) {
    ended_ = ending;
    std::longjmp(ending_, 1);
}

// Takes the lowest free number: after the constructor that is 44, but if cap 7 has been deleted it
// is 7. An object already held gets a further cap.
Cap Machine::Install(Object object) {
    if (object == 0)
        return 0;
    Cap cap = 1;
    while (table_.count(cap) != 0)
        ++cap;
    table_[cap] = object;
    return cap;
}

bool Machine::Resolve_Caps(const Invocation_Record& in, std::vector<Object>& caps) {
    caps.clear();
    for (int i = 0; i < Inv::Sent_Cap_Count(in); ++i) {
        const Cap cap = in.Caps[static_cast<std::size_t>(i)];
        // A null cap stays as object 0, so the caps after it keep their positions.
        if (cap == 0) {
            caps.push_back(0);
            continue;
        }
        const auto found = table_.find(cap);
        if (found == table_.end())
            return false;
        caps.push_back(found->second);
    }
    return true;
}

void Machine::Write_Answer(const Invocation_Record& in, Invocation_Record& out,
                           const Answer& answer) {
    // An error goes back alone; words, caps and buffer of the answer are dropped.
    if (answer.Error != 0) {
        Fail(out, static_cast<Error_Kind>(answer.Error));
        return;
    }
    // The record holds the index of the last word, not a count: five words for an invoker that
    // wants three set it to 2. With none to send the flag must stay unset, as there is no index
    // for zero.
    const int words = std::min<int>(static_cast<int>(answer.Words.size()), Wanted_Words(in));
    if (words > 0) {
        Inv::Set_Flag(out, Invocation_Flag::SEND_WORDS);
        Inv::Set_Last_Sent_Word(out, words - 1);
        std::copy_n(answer.Words.begin(), words, out.Data.begin());
    }
    // Caps the invoker does not take are not installed (as the host kernel does).
    const int caps = std::min<int>(static_cast<int>(answer.Caps.size()), Wanted_Caps(in));
    if (caps > 0) {
        Inv::Set_Flag(out, Invocation_Flag::SEND_CAPS);
        Inv::Set_Last_Sent_Cap(out, caps - 1);
        for (int i = 0; i < caps; ++i)
            out.Caps[static_cast<std::size_t>(i)] =
                Install(answer.Caps[static_cast<std::size_t>(i)]);
    }
    // The bytes go into the memory init offered, cut to its length. An empty answer buffer still
    // sets the flag, with length 0.
    if (answer.Buffer && Inv::Has_Flag(in, Invocation_Flag::SEND_BUFFER) &&
        Inv::Has_Flag(in, Invocation_Flag::WRITABLE_BUFFER) && in.Buffer_Address != 0) {
        const std::size_t count = std::min<std::size_t>(answer.Buffer->size(), in.Buffer_Length);
        if (count != 0)
            std::memcpy(Address_Of(in.Buffer_Address), answer.Buffer->data(), count);
        Inv::Set_Flag(out, Invocation_Flag::SEND_BUFFER);
        out.Buffer_Address = in.Buffer_Address;
        out.Buffer_Length = static_cast<Word>(count);
    }
}

void Machine::Enter(const Invocation_Record& in, Invocation_Record& out) {
    out = Cleared(in);
    // The test failure does not stop the code, so the entry must still be answered, here with an
    // error.
    if (ended_ != Ending::RUNNING) {
        ADD_FAILURE() << "init entered the kernel after its run ended";
        Fail(out, Error_Kind::INVALID_CAPABILITY);
        return;
    }
    const auto found = table_.find(in.Capability);
    if (in.Capability == 0 || found == table_.end()) {
        Fail(out, Error_Kind::INVALID_CAPABILITY);
        return;
    }
    const Object object = found->second;
    Node& node = nodes_[static_cast<std::size_t>(object)];
    if (Inv::Has_Flag(in, Invocation_Flag::RECEIVE))
        return Do_Receive(in, out, node);
    if (Inv::Has_Flag(in, Invocation_Flag::REPLY))
        return Do_Reply(in, out, node);
    // Removes this one cap; other caps to the same object stay.
    if (Inv::Has_Flag(in, Invocation_Flag::DELETE)) {
        table_.erase(found);
        return;
    }
    Call call;
    call.Target = object;
    Inv::For_Each_Sent_Word(in, [&](Word word) { call.Words.push_back(word); });
    if (!Resolve_Caps(in, call.Caps)) {
        Fail(out, Error_Kind::INVALID_CAPABILITY);
        return;
    }
    // Caps [a, b] in one part and [c] in the last reach the handler as [a, b, c]. Parts are kept
    // by object, so they join even when sent through different caps to it. A part is neither
    // traced nor dispatched.
    if (Inv::Has_Flag(in, Invocation_Flag::CONTINUED)) {
        auto& parts = parts_[object];
        parts.insert(parts.end(), call.Caps.begin(), call.Caps.end());
        return;
    }
    if (const auto earlier = parts_.find(object); earlier != parts_.end()) {
        call.Caps.insert(call.Caps.begin(), earlier->second.begin(), earlier->second.end());
        parts_.erase(earlier);
    }
    call.Has_Buffer = Inv::Has_Flag(in, Invocation_Flag::SEND_BUFFER);
    // A writable buffer is room for the answer, so only its size is passed on; a read-only one is
    // the call's data and is copied, since a queued call may outlive init's memory.
    if (call.Has_Buffer && in.Buffer_Address != 0) {
        const std::uint8_t* bytes = Address_Of(in.Buffer_Address);
        if (!Inv::Has_Flag(in, Invocation_Flag::WRITABLE_BUFFER))
            call.Buffer.assign(bytes, bytes + in.Buffer_Length);
        else
            call.Offered = in.Buffer_Length;
        call.Has_Buffer = !Inv::Has_Flag(in, Invocation_Flag::WRITABLE_BUFFER);
    }
    call.Wanted_Words = Wanted_Words(in);
    call.Wanted_Caps = Wanted_Caps(in);
    call.Waits = Inv::Has_Flag(in, Invocation_Flag::BLOCK);
    // Traced before the handler runs, so that a call which ends the run is in the trace too. The
    // node is not used after Dispatch, because a handler that makes objects can move it.
    trace_.push_back(node.Name);

    Answer answer;
    if (node.Queue >= 0 && !node.Is_Receive) {
        // A call on one of init's own endpoints: it waits in the queue.
        Queue_Call(node.Queue,
                   Incoming{call.Words, call.Caps, call.Has_Buffer, call.Buffer, object, {}});
    } else {
        answer = Dispatch(object, call);
    }
    // A send that does not wait gets no answer: even a handler's error is dropped, and caps it
    // returned are not installed.
    if (!call.Waits)
        return;
    Write_Answer(in, out, answer);
}

void Machine::Do_Receive(const Invocation_Record& in, Invocation_Record& out, const Node& node) {
    if (!node.Is_Receive) {
        Fail(out, Error_Kind::INVALID_OPERATION);
        return;
    }
    // A provider may make nodes and queues, which moves them: what is needed of this node is
    // copied first, the provider is called from a copy and the queue is found again after it.
    const std::string name = node.Name;
    const auto at = static_cast<std::size_t>(node.Queue);
    if (queues_[at].Calls.empty()) {
        const auto provider = queues_[at].Provider;
        if (!(provider && provider()))
            End_Run(Ending::BLOCKED);
    }
    Queue& queue = queues_[at];
    // A provider that returns true but has queued nothing blocks the run as well.
    if (queue.Calls.empty())
        End_Run(Ending::BLOCKED);
    Incoming call = std::move(queue.Calls.front());
    queue.Calls.pop_front();
    trace_.push_back(name);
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
        for (int i = 0; i < caps; ++i)
            out.Caps[static_cast<std::size_t>(i)] = Install(call.Caps[static_cast<std::size_t>(i)]);
    }
    if (call.Has_Buffer && Inv::Has_Flag(in, Invocation_Flag::SEND_BUFFER) &&
        in.Buffer_Address != 0) {
        const std::size_t count = std::min<std::size_t>(call.Buffer.size(), in.Buffer_Length);
        if (count != 0)
            std::memcpy(Address_Of(in.Buffer_Address), call.Buffer.data(), count);
        Inv::Set_Flag(out, Invocation_Flag::SEND_BUFFER);
        out.Buffer_Address = in.Buffer_Address;
        out.Buffer_Length = static_cast<Word>(count);
    }
    // A reply cap is made only for a call that has somewhere to send the answer; calls init makes
    // on its own endpoints are queued without one. It is installed after the call's caps, so it
    // takes the next free number after theirs.
    if (call.Reply) {
        const Object reply = Make("reply");
        Node& reply_node = nodes_[static_cast<std::size_t>(reply)];
        reply_node.Is_Reply = true;
        reply_node.Reply = std::move(call.Reply);
        out.Reply_Cap = Install(reply);
    }
}

void Machine::Do_Reply(const Invocation_Record& in, Invocation_Record& out, Node& node) {
    if (!node.Is_Reply || !node.Reply) {
        Fail(out, Error_Kind::INVALID_CAPABILITY);
        return;
    }
    Answer answer;
    answer.Error = Inv::Error_Code(in);
    Inv::For_Each_Sent_Word(in, [&](Word word) { answer.Words.push_back(word); });
    // Checked before the callback is taken, so after a bad cap the reply cap is still there and
    // init can answer again.
    if (!Resolve_Caps(in, answer.Caps)) {
        Fail(out, Error_Kind::INVALID_CAPABILITY);
        return;
    }
    // The callback may make objects and so move the node, hence it is taken out before it is
    // called. Emptying the node makes a second cap to the same reply object fail as well.
    const auto reply = std::move(node.Reply);
    node.Reply = {};
    table_.erase(in.Capability); // a reply cap answers once
    trace_.push_back("reply");
    reply(answer);
}

} // namespace Vorn::Init_Model
