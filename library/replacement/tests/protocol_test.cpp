// The replacement protocol against the scripted kernel. A small world answers every kernel
// entry by the cap invoked: the previous version (its Replaceable cap, state reader and cap
// sets), the cap-set constructor, the create-endpoint cap and the receive cap, so that the test
// sees each call the layer makes and the held calls it leaves in its context.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/interfaces/held_call_server.hpp"
#include "library/interfaces/objects.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/replacement/replacement.hpp"
#include "platform/entry/fake_entry.hpp"

namespace {

namespace Fake = Vorn::Fake_Entry;
namespace R = Vorn::Replacement;
namespace SC = Vorn::System_Calls;
namespace Held_Unit = Vorn::Interfaces::Held_Call::Server;
namespace Held_Call = Vorn::Interfaces::Held_Call;
namespace Replaceable = Vorn::Interfaces::Processes::Replaceable;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Error_Kind;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;
using Bytes = std::vector<std::uint8_t>;

constexpr Cap Create_Cap = 900;
constexpr Cap Previous = 600;
constexpr Cap Constructor = 700;
constexpr Cap Writer_Cap = 800;

// The answers a kernel would write, on a record whose sent parts the fake kernel cleared.
void Give_Words(Invocation_Record& r, std::vector<Word> words) {
    Vorn::Invocation::Set_Flag(r, Invocation_Flag::SEND_WORDS);
    Vorn::Invocation::Set_Last_Sent_Word(r, static_cast<int>(words.size()) - 1);
    std::copy(words.begin(), words.end(), r.Data.begin());
}
void Give_Caps(Invocation_Record& r, std::vector<Cap> caps) {
    if (caps.empty())
        return;
    Vorn::Invocation::Set_Flag(r, Invocation_Flag::SEND_CAPS);
    Vorn::Invocation::Set_Last_Sent_Cap(r, static_cast<int>(caps.size()) - 1);
    std::copy(caps.begin(), caps.end(), r.Caps.begin());
}

void Give_Error(Invocation_Record& r, Error_Kind error) {
    Vorn::Invocation::Set_Flag(r, Invocation_Flag::ERROR);
    Vorn::Invocation::Set_Error_Field(r, error);
}

struct Sent {
    Invocation_Record Record;
    Bytes Buffer;
};

class World {
  public:
    using Handler = std::function<void(const Sent& sent, Invocation_Record& reply)>;

    World() {
        for (int i = 0; i < 5000; ++i)
            Fake::Queue({.Edit = [this](Invocation_Record& r) { Respond(r); }});
        // Every endpoint or receive cap asked for is a new cap.
        Serve(Create_Cap, [this](const Sent&, Invocation_Record& r) { Give_Caps(r, {New_Cap()}); });
    }

    Cap New_Cap() { return next_++; }
    void Serve(Cap cap, Handler handler) { handlers_[cap] = std::move(handler); }
    void Incoming(Invocation_Record call) { incoming_.push_back(call); }

    // A cap set whose Get_Cap gives the items by position from 1; counts its releases.
    struct Set {
        Cap Interface = 0;
        std::vector<Cap> Items;
        std::vector<Cap> Appended;
        int Released = 0;
        bool Gone = false; // released by someone else: every call fails
    };
    Set& Serve_Set(std::vector<Cap> items) {
        Set& set = *sets_.emplace_back(std::make_unique<Set>());
        set.Items = std::move(items);
        set.Interface = New_Cap();
        const std::array<Cap, 4> methods = {New_Cap(), New_Cap(), New_Cap(), New_Cap()};
        Serve(set.Interface, [methods](const Sent&, Invocation_Record& r) {
            Give_Caps(r, {methods.begin(), methods.end()});
        });
        Serve(methods[0], [&set](const Sent& s, Invocation_Record&) {
            set.Appended.push_back(s.Record.Caps[0]);
        });
        Serve(methods[1], [&set](const Sent& s, Invocation_Record& r) {
            if (set.Gone) {
                Give_Error(r, Error_Kind::CLOSED);
                return;
            }
            const Word position = s.Record.Data[0];
            if (position >= 1 && position <= set.Items.size())
                Give_Caps(r, {set.Items[position - 1]});
        });
        Serve(methods[3], [&set](const Sent&, Invocation_Record& r) {
            if (set.Gone)
                Give_Error(r, Error_Kind::CLOSED);
            else
                ++set.Released;
        });
        return set;
    }

    // The previous version: its Replaceable cap gives State, Caps and Replies.
    struct Old_Version {
        Bytes State;
        std::size_t Position = 0;
        int State_Calls = 0, Caps_Calls = 0, Replies_Calls = 0, Reader_Released = 0;
        Set* Named = nullptr;
        Set* Replies = nullptr;
    };
    Old_Version& Serve_Previous(Bytes state, std::vector<Cap> named, std::vector<Cap> replies) {
        Old_Version& old = *olds_.emplace_back(std::make_unique<Old_Version>());
        old.State = std::move(state);
        old.Named = &Serve_Set(std::move(named));
        old.Replies = &Serve_Set(std::move(replies));
        const Cap state_cap = New_Cap(), caps_cap = New_Cap(), replies_cap = New_Cap();
        const Cap reader = New_Cap(), read = New_Cap(), release = New_Cap();
        Serve(Previous, [=](const Sent&, Invocation_Record& r) {
            Give_Caps(r, {state_cap, caps_cap, replies_cap});
        });
        Serve(state_cap, [&old, reader](const Sent&, Invocation_Record& r) {
            ++old.State_Calls;
            Give_Caps(r, {reader});
        });
        Serve(caps_cap, [&old](const Sent&, Invocation_Record& r) {
            ++old.Caps_Calls;
            Give_Caps(r, {old.Named->Interface});
        });
        Serve(replies_cap, [&old](const Sent&, Invocation_Record& r) {
            ++old.Replies_Calls;
            Give_Caps(r, {old.Replies->Interface});
        });
        Serve(reader, [=](const Sent&, Invocation_Record& r) { Give_Caps(r, {read, release}); });
        Serve(read, [&old](const Sent& s, Invocation_Record& r) {
            // A few bytes at a time, into the buffer the reader offered.
            const std::size_t n =
                std::min<std::size_t>({s.Record.Buffer_Length, old.State.size() - old.Position, 7});
            auto* target = reinterpret_cast<std::uint8_t*>(
                static_cast<std::uintptr_t>(s.Record.Buffer_Address));
            std::memcpy(target, old.State.data() + old.Position, n);
            old.Position += n;
            Vorn::Invocation::Set_Flag(r, Invocation_Flag::SEND_BUFFER);
            r.Buffer_Address = s.Record.Buffer_Address;
            r.Buffer_Length = static_cast<Word>(n);
            Give_Words(r, {static_cast<Word>(n)});
        });
        Serve(release, [&old](const Sent&, Invocation_Record&) { ++old.Reader_Released; });
        return old;
    }

    // The cap-set constructor: each Create serves a new empty set.
    void Serve_Constructor() {
        const Cap create = New_Cap();
        Serve(Constructor, [create](const Sent&, Invocation_Record& r) { Give_Caps(r, {create}); });
        Serve(create, [this](const Sent&, Invocation_Record& r) {
            Give_Caps(r, {Serve_Set({}).Interface});
        });
    }

    // The records that went out on a cap, with their buffers.
    std::vector<Sent> Sent_On(Cap cap) const {
        std::vector<Sent> found;
        for (const Fake::Entry& e : Fake::Entries())
            if (e.Record.Capability == cap)
                found.push_back({e.Record, e.Buffer});
        return found;
    }

    std::vector<std::unique_ptr<Set>>& Sets() { return sets_; }

  private:
    void Respond(Invocation_Record& r) {
        const Fake::Entry& entry = Fake::Entries().back();
        const Sent sent{entry.Record, entry.Buffer};
        // Deleting a cap is answered by the kernel, not by the object behind it.
        if (Vorn::Invocation::Has_Flag(sent.Record, Invocation_Flag::DELETE))
            return;
        if (Vorn::Invocation::Has_Flag(sent.Record, Invocation_Flag::RECEIVE) &&
            !Vorn::Invocation::Has_Flag(sent.Record, Invocation_Flag::SEND)) {
            ASSERT_FALSE(incoming_.empty()) << "a receive with no call to give";
            const Invocation_Record call = incoming_.front();
            incoming_.pop_front();
            r.Set_Endpoint(call.Endpoint());
            r.Identifier = call.Identifier;
            r.Reply_Cap = call.Reply_Cap;
            return;
        }
        auto found = handlers_.find(sent.Record.Capability);
        if (found != handlers_.end())
            found->second(sent, r);
    }

    Cap next_ = 1000;
    std::map<Cap, Handler> handlers_;
    std::deque<Invocation_Record> incoming_;
    std::vector<std::unique_ptr<Set>> sets_;
    std::vector<std::unique_ptr<Old_Version>> olds_;
};

// A held-call object whose Wait is held until it is released by the test.
class Waiter final : public Held_Unit::Held_Call_Interface {
  public:
    explicit Waiter(Vorn::Server::Server_Context& context) : context_(context) {}
    Cap Resource_Cap() override {
        return Held_Unit::Cap_Of(context_, *this, Held_Call::Resource_Interface);
    }
    void Release() override {}
    Cap Held_Call_Cap() override {
        return Held_Unit::Cap_Of(context_, *this, Held_Call::Held_Call_Interface);
    }
    std::int32_t Wait() override {
        Vorn::Server::Block_Current_Request(context_);
        return 0;
    }
    std::int32_t Wait_With(std::string_view) override { return Wait(); }
    std::int32_t Waiting() override { return 0; }
    void Answer(std::int32_t) override {}
    Held_Call::Client::Held_Call_Client Another() override {
        return Held_Call::Client::Held_Call_Client::To_Client(0);
    }

  private:
    Vorn::Server::Server_Context& context_;
};

Vorn::Server::Server_Context& New_Context() {
    static std::vector<std::unique_ptr<Vorn::Server::Server_Context>> contexts;
    return *contexts.emplace_back(std::make_unique<Vorn::Server::Server_Context>());
}

Invocation_Record Call_On(std::uint64_t endpoint, Word identifier, Cap reply_cap) {
    Invocation_Record call{};
    call.Set_Endpoint(endpoint);
    call.Identifier = identifier;
    call.Reply_Cap = reply_cap;
    return call;
}

// The reply caps the context holds, in arrival order.
std::vector<Cap> Held_Reply_Caps(const Vorn::Server::Server_Context& context) {
    std::vector<Cap> caps;
    for (const auto& [number, call] : Vorn::Server::Held_Calls())
        if (call.Context == &context)
            caps.push_back(call.Params.Reply_Cap);
    return caps;
}

void Put(Bytes& b, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A state of the previous version: its identifiers, one named cap, the held calls given, and
// the program's bytes "ABC".
Bytes Old_State(std::vector<std::uint32_t> identifiers, std::vector<Invocation_Record> calls) {
    Bytes b;
    for (std::uint32_t w : {0x5245504Cu, 2u, static_cast<std::uint32_t>(identifiers.size())})
        Put(b, w);
    for (std::uint32_t id : identifiers)
        Put(b, id);
    for (std::uint32_t w : {1u, 1u, 15u})
        Put(b, w);
    const std::string name = "Cap_Set_Service";
    b.insert(b.end(), name.begin(), name.end());
    Put(b, 1);
    Put(b, static_cast<std::uint32_t>(calls.size()));
    for (const Invocation_Record& call : calls) {
        Put(b, call.Endpoint_Low);
        Put(b, call.Endpoint_High);
        Put(b, call.Identifier);
        for (int flag = 0; flag < 15; ++flag)
            b.push_back(static_cast<std::uint8_t>(call.Control >> flag & 1));
        for (int i = 0; i < 6; ++i)
            b.push_back(0);
        for (Word w : call.Data)
            Put(b, w);
        b.push_back(1);
    }
    for (char c : std::string("ABC"))
        b.push_back(static_cast<std::uint8_t>(c));
    return b;
}

class Protocol_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        Fake::Reset();
        SC::Use_Buffer(buffer.data(), buffer.size());
        SC::Use_Capabilities(Create_Cap, 0, 0, 0);
        R::Initialize();
        world = std::make_unique<World>();
    }
    void TearDown() override {
        world.reset();
        SC::Use_Buffer(nullptr, 0);
        Fake::Reset();
    }

    // The reader the program gives to Start: what follows the header, and its named caps.
    R::Reader_Procedure Recording_Reader() {
        return [this](Vorn::Streams::Root_Stream& stream, R::Named_Caps& caps) {
            std::array<std::uint8_t, 16> rest{};
            read_rest = std::string(reinterpret_cast<const char*>(rest.data()), stream.Read(rest));
            read_caps = caps;
            ++reader_calls;
        };
    }

    std::array<std::uint8_t, 4096> buffer{};
    std::unique_ptr<World> world;
    std::string read_rest;
    R::Named_Caps read_caps;
    int reader_calls = 0;
};

TEST_F(Protocol_Test, ATakeOverRebuildsTheHeldCallsAheadOfTheCallThatFoundThem) {
    // Four calls held by the previous version on its held-call object 700002: the second's
    // reply cap did not survive, the fourth is on an endpoint this version does not serve.
    const std::vector<Invocation_Record> old_calls = {
        Call_On(Held_Call::Wait_Endpoint, 700002, 0), Call_On(Held_Call::Wait_Endpoint, 700002, 0),
        Call_On(Held_Call::Wait_With_Endpoint, 700002, 0), Call_On(0x1234, 700002, 0)};
    World::Old_Version& old =
        world->Serve_Previous(Old_State({700001, 700002}, old_calls), {555}, {301, 0, 303, 304});
    world->Serve_Constructor();

    R::Named_Caps given;
    R::Add_Named_Cap(given, "Create_Endpoint", Create_Cap);
    R::Add_Named_Cap(given, "Cap_Set_Service", 0);
    const R::Named_Caps caps = R::Inherit_Caps(Previous, given);
    EXPECT_EQ(R::Named_Cap(caps, "Cap_Set_Service"), 555u);
    R::Start(Previous, 0, caps, Recording_Reader());

    // The state, the named caps and the reply caps were fetched once each; the reader and the
    // set of named caps went back; the reader got the previous version's caps.
    EXPECT_EQ(old.State_Calls, 1);
    EXPECT_EQ(old.Caps_Calls, 1);
    EXPECT_EQ(old.Replies_Calls, 1);
    EXPECT_EQ(old.Reader_Released, 1);
    EXPECT_EQ(old.Named->Released, 1);
    EXPECT_EQ(reader_calls, 1);
    EXPECT_EQ(read_rest, "ABC");
    EXPECT_EQ(R::Named_Cap(read_caps, "Cap_Set_Service"), 555u);
    EXPECT_EQ(Vorn::Server::In_Use().count(700002), 1u);

    // The program attaches its object under the identifier its state gave back.
    Vorn::Server::Server_Context& context = New_Context();
    Waiter waiter(context);
    Held_Unit::Attach(context, waiter, 700002);
    R::Attach(context, nullptr, Constructor);
    EXPECT_EQ(old.Replies->Released, 0);

    // Calls on the layer's own objects do not set the rebuild off.
    Invocation_Record own = Call_On(Replaceable::State_Endpoint, 0, 0);
    own.Identifier =
        Replaceable::Server::Identifier_Of(context, *Replaceable::Server::Object_Of(context, 0));
    R::Receive_Hook(own);
    EXPECT_TRUE(Held_Reply_Caps(context).empty());

    // The first call to the program's object does, before it is dispatched and held itself.
    const Vorn::Server::Arrival_Number first = Vorn::Server::Next_Arrival();
    world->Incoming(Call_On(Held_Call::Wait_Endpoint, 700002, 400));
    Vorn::Server::Receive_Message(context);
    EXPECT_EQ(Held_Reply_Caps(context), (std::vector<Cap>{301, 303, 400}));
    std::vector<Vorn::Server::Arrival_Number> numbers;
    for (const auto& [number, call] : Vorn::Server::Held_Calls())
        if (call.Context == &context)
            numbers.push_back(number);
    EXPECT_EQ(numbers, (std::vector<Vorn::Server::Arrival_Number>{first, first + 1, first + 2}));
    EXPECT_EQ(old.Replies->Released, 1);

    // The call nobody serves was answered INVALID_ENDPOINT on its reply cap.
    const std::vector<Sent> answered = world->Sent_On(304);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_TRUE(Vorn::Invocation::Has_Flag(answered[0].Record, Invocation_Flag::REPLY));
    EXPECT_EQ(Vorn::Invocation::Error_Code(answered[0].Record),
              static_cast<std::uint32_t>(Error_Kind::INVALID_ENDPOINT));

    // Rebuilt once: the next call is held after them and fetches nothing.
    const std::size_t entries = Fake::Entries().size();
    world->Incoming(Call_On(Held_Call::Wait_Endpoint, 700002, 401));
    Vorn::Server::Receive_Message(context);
    EXPECT_EQ(Held_Reply_Caps(context), (std::vector<Cap>{301, 303, 400, 401}));
    EXPECT_EQ(Fake::Entries().size(), entries + 1); // the receive alone
}

TEST_F(Protocol_Test, ARebuildWhoseReplySetIsGoneLeavesTheCallsAndGoesOnServing) {
    const std::vector<Invocation_Record> old_calls = {Call_On(Held_Call::Wait_Endpoint, 710002, 0),
                                                      Call_On(Held_Call::Wait_Endpoint, 710002, 0)};
    World::Old_Version& old =
        world->Serve_Previous(Old_State({710001, 710002}, old_calls), {555}, {301, 302});
    R::Named_Caps given;
    R::Add_Named_Cap(given, "Cap_Set_Service", 0);
    R::Start(Previous, 0, R::Inherit_Caps(Previous, given), Recording_Reader());
    Vorn::Server::Server_Context& context = New_Context();
    Waiter waiter(context);
    Held_Unit::Attach(context, waiter, 710002);
    R::Attach(context, nullptr, Constructor);

    // The old version took its caps back and released the set before this version's first
    // call: nothing is rebuilt, the call itself is served, and so are later ones.
    old.Replies->Gone = true;
    world->Incoming(Call_On(Held_Call::Wait_Endpoint, 710002, 400));
    Vorn::Server::Receive_Message(context);
    EXPECT_EQ(Held_Reply_Caps(context), std::vector<Cap>{400});
    world->Incoming(Call_On(Held_Call::Wait_Endpoint, 710002, 401));
    Vorn::Server::Receive_Message(context);
    EXPECT_EQ(Held_Reply_Caps(context), (std::vector<Cap>{400, 401}));
}

TEST_F(Protocol_Test, AStartWithBothAVersionAndASavedStateIsRefusedAfterGivingBackWhatItFetched) {
    World::Old_Version& old = world->Serve_Previous(Old_State({}, {}), {556}, {});
    R::Named_Caps given;
    R::Add_Named_Cap(given, "Cap_Set_Service", 0);
    const R::Named_Caps caps = R::Inherit_Caps(Previous, given);
    // No held calls: the reply caps are not asked for.
    EXPECT_EQ(old.Replies_Calls, 0);
    try {
        R::Start(Previous, 650, caps, Recording_Reader());
        ADD_FAILURE() << "started";
    } catch (const R::Bad_Start& refused) {
        EXPECT_STREQ(refused.what(),
                     "Vorn.Replacement: both a version to take over and a saved state");
    }
    EXPECT_EQ(reader_calls, 0);
    EXPECT_EQ(old.State_Calls, 1);
    EXPECT_EQ(old.Reader_Released, 1);
    EXPECT_EQ(old.Named->Released, 1);

    // Neither: nothing is fetched and the reader is not called.
    R::Start(0, 0, given, Recording_Reader());
    EXPECT_EQ(reader_calls, 0);
    EXPECT_EQ(old.State_Calls, 1);
}

TEST_F(Protocol_Test, AnOldVersionGivesItsReplyCapsOutOnceAndTakesThemBackWhenCalledAgain) {
    world->Serve_Constructor();
    Vorn::Server::Server_Context& context = New_Context();
    Waiter waiter(context);
    Held_Unit::Attach(context, waiter);
    const Word held = Held_Unit::Identifier_Of(context, waiter);
    R::Attach(context, nullptr, Constructor);
    const Word server =
        Replaceable::Server::Identifier_Of(context, *Replaceable::Server::Object_Of(context, 0));

    world->Incoming(Call_On(Held_Call::Wait_Endpoint, held, 401));
    world->Incoming(Call_On(Held_Call::Wait_Endpoint, held, 0)); // no reply cap: never handed on
    world->Incoming(Call_On(Held_Call::Wait_With_Endpoint, held, 402));
    for (int i = 0; i < 3; ++i)
        Vorn::Server::Receive_Message(context);
    ASSERT_EQ(Held_Reply_Caps(context), (std::vector<Cap>{401, 0, 402}));

    // Replies through the Replaceable object: a new set with the two reply caps, in order.
    world->Incoming(Call_On(Replaceable::Replies_Endpoint, server, 450));
    Vorn::Server::Receive_Message(context);
    ASSERT_EQ(world->Sets().size(), 1u);
    World::Set& set = *world->Sets()[0];
    EXPECT_EQ(set.Appended, (std::vector<Cap>{401, 402}));
    const std::vector<Sent> reply = world->Sent_On(450);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].Record.Caps[0], set.Interface);

    // Given out once: a second Replies fails in the handler.
    world->Incoming(Call_On(Replaceable::Replies_Endpoint, server, 451));
    Vorn::Server::Receive_Message(context);
    const std::vector<Sent> refused = world->Sent_On(451);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(Vorn::Invocation::Error_Code(refused[0].Record),
              static_cast<std::uint32_t>(Error_Kind::EXCEPTION_RAISED));
    EXPECT_EQ(Vorn::Interfaces::Objects::Last_Handler_Failure().Message,
              "Vorn.Replacement: the reply caps have been given out");

    // A call to its own object: the first call takes its cap back from the set, the second's
    // is gone from the set and the call with it; the old reply caps are deleted.
    set.Items = {501, 0};
    world->Incoming(Call_On(Held_Call::Wait_Endpoint, held, 403));
    Vorn::Server::Receive_Message(context);
    EXPECT_EQ(Held_Reply_Caps(context), (std::vector<Cap>{501, 0, 403}));
    EXPECT_EQ(set.Released, 1);
    for (Cap old : {401u, 402u}) {
        const std::vector<Sent> deleted = world->Sent_On(old);
        ASSERT_EQ(deleted.size(), 1u) << old;
        EXPECT_TRUE(Vorn::Invocation::Has_Flag(deleted[0].Record, Invocation_Flag::DELETE));
    }

    // And can give them out again.
    world->Incoming(Call_On(Replaceable::Replies_Endpoint, server, 452));
    Vorn::Server::Receive_Message(context);
    ASSERT_EQ(world->Sets().size(), 2u);
    EXPECT_EQ(world->Sets()[1]->Appended, (std::vector<Cap>{501, 403}));

    // When the successor released that set first, it took those calls over: the old version
    // drops them and deletes its reply caps, so that no call is answered twice, and keeps the
    // calls that came after (the one without a reply cap and the new one).
    world->Sets()[1]->Gone = true;
    world->Incoming(Call_On(Held_Call::Wait_Endpoint, held, 404));
    Vorn::Server::Receive_Message(context);
    EXPECT_EQ(Held_Reply_Caps(context), (std::vector<Cap>{0, 404}));
    for (Cap old : {501u, 403u}) {
        const std::vector<Sent> deleted = world->Sent_On(old);
        ASSERT_EQ(deleted.size(), 1u) << old;
        EXPECT_TRUE(Vorn::Invocation::Has_Flag(deleted[0].Record, Invocation_Flag::DELETE));
    }
    // Only what it still holds can be given out once more.
    world->Incoming(Call_On(Replaceable::Replies_Endpoint, server, 453));
    Vorn::Server::Receive_Message(context);
    ASSERT_EQ(world->Sets().size(), 3u);
    EXPECT_EQ(world->Sets()[2]->Appended, (std::vector<Cap>{404}));
}

TEST_F(Protocol_Test, SaveWritesAStateWithoutHeldCallsToAWriter) {
    try {
        R::Save(Writer_Cap);
        ADD_FAILURE() << "saved before Attach";
    } catch (const Vorn::Program_Error& e) {
        EXPECT_STREQ(e.what(), "Vorn.Replacement: Save before Attach");
    }
    const Cap write = world->New_Cap();
    world->Serve(Writer_Cap, [write](const Sent&, Invocation_Record& r) { Give_Caps(r, {write}); });
    Vorn::Server::Server_Context& context = New_Context();
    Waiter waiter(context);
    Held_Unit::Attach(context, waiter);
    R::Attach(
        context,
        [](Vorn::Streams::Root_Stream& stream, R::Named_Caps&) {
            const Bytes mine(5000, 7); // more than one transfer
            stream.Write(mine);
        },
        Constructor);
    world->Incoming(
        Call_On(Held_Call::Wait_Endpoint, Held_Unit::Identifier_Of(context, waiter), 401));
    Vorn::Server::Receive_Message(context);
    ASSERT_EQ(Held_Reply_Caps(context).size(), 1u);

    R::Save(Writer_Cap);
    Bytes written;
    for (const Sent& s : world->Sent_On(write))
        written.insert(written.end(), s.Buffer.begin(), s.Buffer.end());
    ASSERT_GE(written.size(), 5000u + 24);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 8),
              (Bytes{0x4C, 0x50, 0x45, 0x52, 2, 0, 0, 0}));
    const std::size_t ids = written[8];
    const std::size_t calls_at = 12 + 4 * ids + 4; // no named caps
    EXPECT_EQ(Bytes(written.begin() + static_cast<long>(calls_at),
                    written.begin() + static_cast<long>(calls_at) + 4),
              (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(written.size(), calls_at + 4 + 5000);
}

} // namespace
