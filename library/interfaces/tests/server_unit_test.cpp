// Generated server units against the scripted kernel, with their handlers called the way the
// receive loop calls them: registrations, caps of objects and ancestors, slots reused or
// retired after Detach, and the answers to calls the unit cannot serve.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/interfaces/common/named_server.hpp"
#include "library/interfaces/held_call_server.hpp"
#include "library/interfaces/objects.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/entry/fake_entry.hpp"

namespace {

namespace Fake = Vorn::Fake_Entry;
namespace SC = Vorn::System_Calls;
namespace I = Vorn::Interfaces;
namespace Held = I::Held_Call::Server;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

// Fixed cap numbers, distinct from each other and from the 1000 to 1099 the scripted kernel hands
// out, so a cap found in a record shows where it came from.
constexpr Cap Create_Cap = 3;
constexpr Cap Rescind = 4;
constexpr Cap Reply_Cap = 77;

// Records what the handlers pass on. It takes the context by reference because each test has its
// own, which must outlive the object.
class Probe_Held final : public Held::Held_Call_Interface {
  public:
    explicit Probe_Held(Vorn::Server::Server_Context& context) : context_(context) {}
    Cap Resource_Cap() override {
        return Held::Cap_Of(context_, *this, I::Held_Call::Resource_Interface);
    }
    Cap Held_Call_Cap() override {
        return Held::Cap_Of(context_, *this, I::Held_Call::Held_Call_Interface);
    }
    void Release() override { ++released; }
    std::int32_t Wait() override { return 5; }
    std::int32_t Wait_With(std::string_view text) override {
        last_text = std::string(text);
        return 1;
    }
    std::int32_t Waiting() override { return -1; } // no natural: the unit refuses it
    void Answer(std::int32_t number) override {
        // Throws before recording, so the failing number never appears in last_answer.
        if (number == 7)
            throw std::runtime_error("seven");
        last_answer = number;
    }
    I::Held_Call::Client::Held_Call_Client Another() override {
        return I::Held_Call::Client::Held_Call_Client::To_Client(Held_Call_Cap());
    }

    int released = 0;
    // The starting values are ones a defaulted argument cannot give: a missing word arrives as 0
    // and a missing buffer as "", so a test can tell a handler that ran from one that did not.
    std::int32_t last_answer = -1;
    std::string last_text = "none";

  private:
    Vorn::Server::Server_Context& context_;
};

class Server_Unit_Test : public ::testing::Test {
  public:
    void SetUp() override {
        Fake::Reset();
        SC::Use_Buffer(buffer.data(), buffer.size());
        // Every creation of an endpoint gets a cap of its own.
        for (Cap cap = 1000; cap < 1100; ++cap) {
            // Because every queued reply holds a different cap, two equal caps in a test mean that
            // the unit reused one and did not create it again. The queue covers 100 creations.
            Fake::Reply reply;
            reply.Caps = {cap};
            Fake::Queue(reply);
        }
    }
    void TearDown() override {
        // The buffer is a member of the fixture and goes away with it, so the system calls must
        // stop pointing at it first.
        SC::Use_Buffer(nullptr, 0);
        Fake::Reset();
    }

    // A call as the receive loop hands it to a handler.
    static Invocation_Record Call(Vorn::Server::Identifier identifier, std::vector<Word> words) {
        // Builds the record directly, without the scripted kernel. A handler turns the same record
        // into its reply, so the tests read the error code, words and caps from the record they
        // passed in.
        Invocation_Record record;
        record.Reply_Cap = Reply_Cap;
        record.Identifier = identifier;
        record.Control = Vorn::Invocation::Receive_Control;
        for (Word word : words)
            Vorn::Invocation::Send_Word(record, word);
        return record;
    }
    static std::uint32_t Error(const Invocation_Record& r) {
        return Vorn::Invocation::Error_Code(r);
    }

    std::array<std::uint8_t, SC::Invoke_Buffer_Size> buffer{};
};

// Two objects are attached but the count stays at 8, not 16: the endpoints belong to the unit and
// are registered once. The interfaces come before the methods, the ancestor's first.
TEST_F(Server_Unit_Test, TheFirstAttachRegistersTheUnitsEndpointsInOrder) {
    SC::Use_Capabilities(Create_Cap, 0, 0, 0);
    Vorn::Server::Server_Context context;
    Probe_Held a(context), b(context);
    Held::Attach(context, a);
    Held::Attach(context, b);
    const std::vector<std::uint64_t> expected = {
        I::Held_Call::Resource_Interface, I::Held_Call::Held_Call_Interface,
        I::Held_Call::Release_Endpoint,   I::Held_Call::Wait_Endpoint,
        I::Held_Call::Wait_With_Endpoint, I::Held_Call::Waiting_Endpoint,
        I::Held_Call::Answer_Endpoint,    I::Held_Call::Another_Endpoint};
    // An assertion that stops the test, since the loop below reads the endpoints by index.
    ASSERT_EQ(context.Endpoint_Count, 8);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(context.Endpoints[i].Endpoint, expected[i]) << i;
    EXPECT_NE(Held::Identifier_Of(context, a), Held::Identifier_Of(context, b));
    EXPECT_EQ(Held::Object_Of(context, Held::Identifier_Of(context, b)), &b);
    EXPECT_EQ(Held::Object_Of(context, 0), &a); // identifier 0: the object in slot 0

    // Its own cap, an ancestor's cap made once, nothing else.
    EXPECT_EQ(Held::Cap_Of(context, a, I::Held_Call::Held_Call_Interface),
              Held::Interface_Cap_Of(context, a));
    // The first request makes the ancestor's cap and the second must return the same one; another
    // creation would have taken the next number from the queue.
    const Cap resource = Held::Cap_Of(context, a, I::Held_Call::Resource_Interface);
    EXPECT_NE(resource, 0u);
    EXPECT_EQ(Held::Cap_Of(context, a, I::Held_Call::Resource_Interface), resource);
    // Written out, and not as EXPECT_THROW, because the operation named in the exception is
    // checked too.
    try {
        Held::Cap_Of(context, a, I::Common::Named::Named_Interface);
        ADD_FAILURE() << "no failure";
    } catch (const I::Objects::Not_Served& failure) {
        EXPECT_STREQ(failure.what(), "Vorn.Interfaces.Held_Call.Server.Cap_Of");
    }
    // Never attached: Cap_Of refuses it with an exception, while the two plain lookups answer 0.
    Probe_Held stranger(context);
    EXPECT_THROW(Held::Cap_Of(context, stranger, I::Held_Call::Held_Call_Interface),
                 I::Objects::Not_Served);
    EXPECT_EQ(Held::Identifier_Of(context, stranger), 0u);
    EXPECT_EQ(Held::Interface_Cap_Of(context, stranger), 0u);
}

TEST_F(Server_Unit_Test, HandlersDecodeCallTheObjectAndAnswerWhatTheyCannotServe) {
    SC::Use_Capabilities(Create_Cap, 0, 0, 0);
    Vorn::Server::Server_Context context;
    Probe_Held a(context);
    Held::Attach(context, a);
    const auto id = Held::Identifier_Of(context, a);

    Invocation_Record answer = Call(id, {});
    Held::Handle_Answer(context, answer); // no word sent: 0
    EXPECT_EQ(a.last_answer, 0);
    // The handler has aimed the record at the cap the call brought for its answer, 77, which makes
    // it a reply.
    EXPECT_EQ(answer.Capability, Reply_Cap);
    EXPECT_EQ(Error(answer), 0u);

    Invocation_Record wait_with = Call(id, {});
    Held::Handle_Wait_With(context, wait_with); // no buffer: the empty text
    EXPECT_EQ(a.last_text, "");

    // No object has this identifier. If it were served by mistake, Wait would return 5 without an
    // error.
    Invocation_Record stranger = Call(id + 50, {});
    Held::Handle_Wait(context, stranger);
    EXPECT_EQ(Error(stranger), 10u); // INVALID_OPERATION

    // Shows three effects of one exception: the caller gets a code, the reply still goes to the
    // reply cap, and the operation and message are kept for Last_Handler_Failure.
    Invocation_Record raising = Call(id, {7});
    Held::Handle_Answer(context, raising);
    EXPECT_EQ(Error(raising), 18u); // EXCEPTION_RAISED
    EXPECT_EQ(raising.Capability, Reply_Cap);
    EXPECT_EQ(I::Objects::Last_Handler_Failure().Operation, "Held_Call.Answer");
    EXPECT_EQ(I::Objects::Last_Handler_Failure().Message, "seven");

    // The object returns -1, so here the result is refused and not an argument. The caller gets
    // the same code as for an exception, and the kept failure is now this one in place of "seven".
    Invocation_Record waiting = Call(id, {});
    Held::Handle_Waiting(context, waiting);
    EXPECT_EQ(Error(waiting), 18u);
    EXPECT_NE(I::Objects::Last_Handler_Failure().Message.find("below 0"), std::string::npos);

    // Two interface requests for one object give the same method caps.
    Invocation_Record first = Call(id, {0, 1, 2});
    Held::Handle_Interface(context, first);
    Invocation_Record second = Call(id, {0, 1, 2});
    Held::Handle_Interface(context, second);
    // The count is checked first, because two replies without caps would also compare equal.
    ASSERT_EQ(Vorn::Invocation::Sent_Cap_Count(first), 2);
    EXPECT_EQ(first.Caps, second.Caps);
    // The Common.Resource handler gives the Release cap of slot 0.
    Invocation_Record slot_0 = Call(id, {0, 0, 1});
    Held::Handle_Interface(context, slot_0);
    // The ancestor's handler has to give the very cap that the object's own interface gave for
    // Release, not a second one for the same method.
    Invocation_Record release = Call(id, {});
    Held::Handle_Resource_Interface(context, release);
    EXPECT_EQ(release.Caps[0], slot_0.Caps[0]);
}

// Releases the object through its handler and attaches another; true when the second took
// the first one's slot. The released object's interface cap is deleted either way, and
// rescinded first when the process holds a rescind cap.
bool Release_Then_Attach(bool with_rescind) {
    // A context of its own makes each run start with an empty table, so the first object takes
    // slot 0 and the table's size tells what happened to that slot.
    Vorn::Server::Server_Context context;
    Probe_Held a(context), b(context);
    Held::Attach(context, a);
    const auto id_a = Held::Identifier_Of(context, a);
    // Read before the release, since afterwards the unit no longer knows the object and could not
    // give its cap.
    const Cap cap_a = Held::Interface_Cap_Of(context, a);
    // Marks the end of the kernel's log, so that the loop below looks only at what the release and
    // nothing earlier caused.
    const std::size_t before = Fake::Entries().size();
    Invocation_Record release = Server_Unit_Test::Call(id_a, {});
    Held::Handle_Release(context, release);
    EXPECT_EQ(a.released, 1);
    EXPECT_EQ(Vorn::Invocation::Error_Code(release), 0u);
    // The identifier must lead to no object as soon as the handler returns, even though the object
    // itself still exists.
    EXPECT_EQ(Held::Object_Of(context, id_a), nullptr);
    bool deleted = false, rescinded = false;
    for (std::size_t i = before; i < Fake::Entries().size(); ++i) {
        const auto& e = Fake::Entries()[i];
        if (Vorn::Invocation::Has_Flag(e.Record, Invocation_Flag::DELETE) &&
            e.Record.Capability == cap_a)
            deleted = true;
        if (e.Record.Capability == Rescind && e.Record.Caps[0] == cap_a)
            rescinded = true;
    }
    EXPECT_TRUE(deleted);
    EXPECT_EQ(rescinded, with_rescind);

    Held::Attach(context, b);
    // Holds even when the slot is reused: a call with the released identifier must not reach the
    // new object.
    EXPECT_NE(Held::Identifier_Of(context, b), id_a);
    Held::Attached_Table* table = Held::Table_Of(context);
    // Links the two outcomes. If the slot was reused there is one slot and it is not retired; if
    // it was not, there are two and the first is retired.
    EXPECT_EQ(table->Attached_Vectors[0].Retired, table->Attached_Vectors.size() == 2);
    return table->Attached_Vectors.size() == 1;
}

// The process's rescind cap can be given but not taken back, so the case without it is first.
TEST_F(Server_Unit_Test, AReleasedSlotIsReusedOnlyWhenItsCapsWereRescinded) {
    SC::Use_Capabilities(Create_Cap, 0, 0, 0);
    // The rescind cap outlasts a test, so when something in this process has already given one,
    // the first case cannot be set up and is passed over.
    if (SC::Rescind_Cap_Capability() == 0) {
        EXPECT_FALSE(Release_Then_Attach(false));
    }
    // With the caps rescinded, nobody can still call through them, so the slot is free to be used
    // again.
    SC::Use_Capabilities(Create_Cap, 0, Rescind, 0);
    EXPECT_TRUE(Release_Then_Attach(true));
}

TEST_F(Server_Unit_Test, TheNamedUnitCutsTheNameToTheCallersBuffer) {
    struct Name_Probe final : I::Common::Named::Server::Named_Interface {
        Cap Named_Cap() override { return 0; }
        std::string Name() override { return "a long name"; }
    };
    SC::Use_Capabilities(Create_Cap, 0, 0, 0);
    Vorn::Server::Server_Context context;
    // Two objects, with the call made to the second, so the handler must find its object by
    // identifier and not just take the first slot.
    Name_Probe one, two;
    I::Common::Named::Server::Attach(context, one);
    I::Common::Named::Server::Attach(context, two);
    ASSERT_EQ(I::Common::Named::Server::Table_Of(context)->Attached_Vectors.size(), 2u);
    const auto id = I::Common::Named::Server::Identifier_Of(context, two);

    Invocation_Record call = Call(id, {});
    // Offers 6 bytes for a name of 11, so word 0 must be the 6 bytes copied and not the full
    // length.
    SC::Send_Buffer(call, 6, buffer.data(), true);
    I::Common::Named::Server::Handle_Name(context, call);
    EXPECT_EQ(SC::Get_Word_32(call, 0), 6u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), "a long");
    EXPECT_EQ(call.Buffer_Length, 6u); // the bytes go back with the reply

    // Without a buffer there is no room at all: the call is still answered, with a length of 0.
    Invocation_Record none = Call(id, {});
    I::Common::Named::Server::Handle_Name(context, none);
    EXPECT_EQ(SC::Get_Word_32(none, 0), 0u);
}

} // namespace
