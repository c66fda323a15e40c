// Generated clients against the scripted kernel: what they put on the wire, how they open,
// fetch ancestors and close, and how replies become results or failures.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "library/interfaces/caps/bank_constructor_client.hpp"
#include "library/interfaces/caps/releasable_cap_set_client.hpp"
#include "library/interfaces/common/tree_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/held_call_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/dependent_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/entry/fake_entry.hpp"

namespace {

namespace Fake = Vorn::Fake_Entry;
namespace SC = Vorn::System_Calls;
namespace I = Vorn::Interfaces;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;
using Held_Call_Client = I::Held_Call::Client::Held_Call_Client;

// The code for scripted refusals. The tests that use it look at the message and at the caps left
// behind, not at the number.
constexpr std::uint32_t Invalid_Operation = 10;

// The fake answers invocations with the queued replies in order and records what was sent. A test
// therefore queues the replies of a whole exchange, the page fetches of a first call included,
// before making the call, and then reads the entries.
class Client_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        Fake::Reset();
        SC::Use_Buffer(buffer.data(), buffer.size());
        Fake::Set_Default_Buffer(buffer);
    }
    // The array goes away with the fixture, so its address is withdrawn here, before the next test
    // brings its own.
    void TearDown() override {
        SC::Use_Buffer(nullptr, 0);
        Fake::Reset();
    }

    // Gathers the words a record really sends; an empty result means that the call carried no
    // word.
    static std::vector<Word> Words(const Invocation_Record& r) {
        std::vector<Word> words;
        Vorn::Invocation::For_Each_Sent_Word(r, [&](Word w) { words.push_back(w); });
        return words;
    }
    static bool Is_Delete(const Fake::Entry& e) {
        return Vorn::Invocation::Has_Flag(e.Record, Invocation_Flag::DELETE);
    }
    // The caps deleted, in order.
    static std::vector<Cap> Deleted() {
        std::vector<Cap> caps;
        for (const auto& e : Fake::Entries())
            if (Is_Delete(e))
                caps.push_back(e.Record.Capability);
        return caps;
    }
    static Fake::Reply Caps(std::vector<Cap> caps) {
        Fake::Reply reply;
        reply.Caps = std::move(caps);
        return reply;
    }
    // The word count is free: a test may send fewer words than the method's result needs, to see
    // how the gap is read.
    static Fake::Reply Answer(std::vector<Word> words) {
        Fake::Reply reply;
        reply.Words = std::move(words);
        return reply;
    }
    static Fake::Reply Error(std::uint32_t code) {
        Fake::Reply reply;
        reply.Error = code;
        return reply;
    }
    // The words and the bytes are set apart, so that a length word can disagree with the number of
    // bytes that came.
    static Fake::Reply Bytes(std::vector<Word> words, std::string bytes) {
        Fake::Reply reply;
        reply.Words = std::move(words);
        reply.Buffer = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        return reply;
    }
    // Turns the outcome of a call into text for comparison. An Invocation_Error gives its message,
    // a call that returns gives a fixed phrase, and another kind of exception passes through and
    // fails the test.
    template <typename F> static std::string Failure(F&& call) {
        try {
            call();
        } catch (const I::Objects::Invocation_Error& failure) {
            return failure.what();
        }
        return "no failure";
    }

    // Forgets the entries and replies so far.
    void Restart() {
        // Clients are not touched: one that was open stays open with its caps, and entries made
        // from here on are its later calls alone.
        Fake::Reset();
        Fake::Set_Default_Buffer(buffer);
    }

    // A Held_Call client open on method caps 11 to 16, opened through the scripted kernel.
    void Open_Held_Call(Held_Call_Client& client) {
        // Six slots come as four and two, and the third reply answers Waiting itself. The client
        // must not be open yet and no older reply may be queued, or the replies would go to the
        // wrong invocations.
        Fake::Queue(Caps({11, 12, 13, 14}));
        Fake::Queue(Caps({15, 16}));
        Fake::Queue(Answer({0}));
        // There is no separate open call; the first method call fetches the caps.
        client.Waiting();
    }

    std::array<std::uint8_t, SC::Invoke_Buffer_Size> buffer{};
};

TEST_F(Client_Test, OpensInPagesOfFourThenCallsEachMethodOnItsOwnCap) {
    // Making the client invokes nothing: the first entry checked below is already the first page
    // fetch.
    Held_Call_Client client(100);
    Fake::Queue(Caps({11, 12, 13, 14}));
    Fake::Queue(Caps({15, 16}));
    Fake::Queue(Answer({7}));
    EXPECT_EQ(client.Wait(), 7);
    Fake::Queue(Answer({2}));
    EXPECT_EQ(client.Waiting(), 2);

    const auto& e = Fake::Entries();
    ASSERT_EQ(e.size(), 4u);
    // Pages are asked for on the interface cap, methods are called on the caps that the pages
    // brought.
    EXPECT_EQ(e[0].Record.Capability, 100u);
    // The words are 0 for the client's own methods, then the first slot, then the number of slots:
    // 0 and 4 here, 4 and 2 for the second page.
    EXPECT_EQ(Words(e[0].Record), (std::vector<Word>{0, 0, 4}));
    // Receive slots are counted from 0, so a last one of 3 makes room for the four caps of a page.
    EXPECT_EQ(Vorn::Invocation::Last_Recv_Cap(e[0].Record), 3);
    EXPECT_EQ(Words(e[1].Record), (std::vector<Word>{0, 4, 2}));
    EXPECT_EQ(e[2].Record.Capability, 12u); // slot 1: Wait, after Release
    EXPECT_TRUE(Words(e[2].Record).empty());
    // Waiting is slot 3, so its cap is 11 + 3 = 14. No new fetch comes before it.
    EXPECT_EQ(e[3].Record.Capability, 14u);
    EXPECT_TRUE(client.Is_Open());
    EXPECT_EQ(client.Another_Method_Cap(), 16u);
}

TEST_F(Client_Test, AFailedLaterPageDeletesTheCapsOfTheEarlierPages) {
    Held_Call_Client client(100);
    Fake::Queue(Caps({11, 12, 13, 14}));
    Fake::Queue(Error(Invalid_Operation));
    // The message names Open although the caller asked for Wait, because Wait itself was not sent.
    EXPECT_EQ(Failure([&] { client.Wait(); }), "Held_Call.Open");
    // The four caps from the first page would otherwise be lost. The interface cap 100 is not
    // among the deleted, which is what lets the client try again.
    EXPECT_EQ(Deleted(), (std::vector<Cap>{11, 12, 13, 14}));
    EXPECT_FALSE(client.Is_Open());

    // The next call opens again; a page answered with fewer caps leaves null slots.
    Restart();
    Fake::Queue(Caps({21, 22, 23, 24}));
    // One cap for two slots: slot 4 gets 25 and slot 5 stays null. Opening still succeeds, and
    // Waiting in slot 3 is not affected.
    Fake::Queue(Caps({25}));
    Fake::Queue(Answer({3}));
    EXPECT_EQ(client.Waiting(), 3);
    EXPECT_EQ(client.Another_Method_Cap(), 0u);
}

TEST_F(Client_Test, CloseDeletesEachCapOnceAndForgetsItsNumber) {
    Held_Call_Client client(100);
    Open_Held_Call(client);
    // A fetched ancestor cap is kept by the client, so it becomes one more cap that Close has to
    // delete.
    Fake::Queue(Caps({20}));
    EXPECT_EQ(client.Resource_Cap(), 20u);
    Restart();

    client.Close();
    // Method caps go first in slot order, then the ancestor cap 20, and the interface cap last.
    EXPECT_EQ(Deleted(), (std::vector<Cap>{11, 12, 13, 14, 15, 16, 20, 100}));
    EXPECT_EQ(client.Get_Interface(), 0u);
    // Cap numbers are given out again: nothing held before may be deleted a second time.
    Restart();
    client.Close();
    // The client is neither open nor has an interface cap any more, so there is nothing to release
    // through and no Release is sent.
    client.Release_And_Close();
    EXPECT_TRUE(Fake::Entries().empty());
}

TEST_F(Client_Test, ReleaseAndCloseReleasesFirstAndKeepsTheCapsWhenReleaseFails) {
    Held_Call_Client client(100);
    Open_Held_Call(client);
    Restart();
    // When Release is refused the object still exists. Dropping the caps would leave no way to
    // release it, so the client stays open and can be asked again.
    Fake::Queue(Error(Invalid_Operation));
    EXPECT_EQ(Failure([&] { client.Release_And_Close(); }), "Held_Call.Release");
    EXPECT_TRUE(Deleted().empty());
    EXPECT_TRUE(client.Is_Open());

    Restart();
    // No reply is queued, and the fake's own answer counts as success here: a refusal would raise
    // as it did above.
    client.Release_And_Close();
    ASSERT_FALSE(Fake::Entries().empty());
    EXPECT_EQ(Fake::Entries()[0].Record.Capability, 11u); // Release, slot 0
    // There is no ancestor cap in the list, because this client was not asked for one.
    EXPECT_EQ(Deleted(), (std::vector<Cap>{11, 12, 13, 14, 15, 16, 100}));

    // Never opened and without an interface cap: nothing is invoked.
    Restart();
    Held_Call_Client idle;
    idle.Release_And_Close();
    EXPECT_TRUE(Fake::Entries().empty());
}

TEST_F(Client_Test, AncestorCapsAreAskedForByIndexOnceAndNeverWithoutAnInterfaceCap) {
    I::Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client set(100);
    // This answer holds no cap. The null is handed out but not remembered, so the next getter call
    // invokes again.
    Fake::Queue(Caps({}));
    EXPECT_EQ(set.Resource_Cap(), 0u); // a null answer is asked for again
    Fake::Queue(Caps({31}));
    EXPECT_EQ(set.Resource_Cap(), 31u);
    EXPECT_EQ(set.Resource_Cap(), 31u);
    // Three getter calls made two entries: the null answer and the 31. The third was served from
    // the stored cap.
    ASSERT_EQ(Fake::Entries().size(), 2u);
    // The single word is the ancestor's index. Ancestors count from 1, as 0 stands for the
    // interface's own methods.
    EXPECT_EQ(Words(Fake::Entries()[1].Record), std::vector<Word>{2});
    EXPECT_FALSE(set.Is_Open()); // the getter does not open

    // Another ancestor has its own stored cap, so the 31 kept above does not spare this fetch. Its
    // refusal raises under the getter's name.
    Fake::Queue(Error(Invalid_Operation));
    EXPECT_EQ(Failure([&] { set.Cap_Set_Cap(); }), "Caps.Releasable_Cap_Set.Cap_Set_Cap");

    Restart();
    // Without an interface cap there is nobody to ask, so the getters give null at once instead of
    // invoking cap 0.
    Held_Call_Client none;
    EXPECT_EQ(none.Resource_Cap(), 0u);
    EXPECT_EQ(none.Held_Call_Cap(), 0u);
    EXPECT_TRUE(Fake::Entries().empty());
}

TEST_F(Client_Test, ArgumentsOutOfRangeAreRefusedAfterOpeningAndBeforeSending) {
    Held_Call_Client held(100);
    // Opened beforehand, so that the fetches of the first call do not show up among the entries
    // checked at the end.
    Open_Held_Call(held);
    I::Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client set;
    // Given method caps directly, the client is open without an interface cap and needs no
    // scripted pages.
    set.Initialize_From_Method_Caps(std::array<Cap, 4>{1, 2, 3, 4});
    I::Common::Tree::Client::Tree_Client tree;
    tree.Initialize_From_Method_Caps(std::array<Cap, 6>{1, 2, 3, 4, 5, 6});
    Restart();
    EXPECT_THROW(held.Answer(-1), Vorn::Range_Error);
    // Zero is out of range for this argument, while the other two calls are tried with negative
    // numbers. All three throw before anything is sent.
    EXPECT_THROW(set.Get_Cap(0), Vorn::Range_Error);
    EXPECT_THROW(tree.Entry_Name(-3), Vorn::Range_Error);
    EXPECT_TRUE(Fake::Entries().empty());
}

TEST_F(Client_Test, RepliesDecodeByKindAndValuesOutOfRangeAreRangeErrors) {
    Held_Call_Client held(100);
    Open_Held_Call(held);
    // Read as signed this is -1, which the result type of Wait does not admit. The boot build's
    // Waiting hands the same word back as -1.
    Fake::Queue(Answer({0xFFFF'FFFF}));
    EXPECT_THROW(held.Wait(), Vorn::Range_Error);
    // A result word that did not come reads as 0 and is not an error.
    Fake::Queue(Answer({}));
    EXPECT_EQ(held.Waiting(), 0);

    I::Common::Tree::Client::Tree_Client tree;
    tree.Initialize_From_Method_Caps(std::array<Cap, 6>{1, 2, 3, 4, 5, 6});
    Fake::Queue(Answer({1}));
    EXPECT_EQ(tree.Entry_Kind_Of(1), I::Common::Tree::Tree_Entry_Kind::Leaf);
    // The word 3 stands for no value of the enumeration, so it is refused rather than cast.
    Fake::Queue(Answer({3}));
    EXPECT_THROW(tree.Entry_Kind_Of(1), Vorn::Range_Error);

    I::Storage::Dependent::Client::Dependent_Client dependent;
    dependent.Initialize_From_Method_Caps(std::array<Cap, 2>{1, 2});
    // A truth value need not be exactly 1: the 2 here counts as true.
    Fake::Queue(Answer({2}));
    EXPECT_TRUE(dependent.Destroyed());

    I::Storage::Bank::Client::Bank_Client bank;
    bank.Initialize_From_Method_Caps(std::array<Cap, 7>{1, 2, 3, 4, 5, 6, 7});
    // 64-bit counts take two words, low half first: 5 and 0 give Count_1, 7 is Count_2, 9 and 1
    // give 0x1'0000'0009, and the last 2 is Count_4.
    Fake::Queue(Answer({5, 0, 7, 9, 1, 2}));
    const auto usage = bank.Get_Usage();
    EXPECT_EQ(usage.Count_1, 5u);
    EXPECT_EQ(usage.Count_2, 7u);
    EXPECT_EQ(usage.Count_3, 0x1'0000'0009u);
    EXPECT_EQ(usage.Count_4, 2u);
    Restart();
    Fake::Queue(Caps({40}));
    auto sub = bank.Create_Sub_Bank(2, 0);
    // Two arguments make three words, because a 64-bit one is sent as two.
    EXPECT_EQ(Words(Fake::Entries()[0].Record), (std::vector<Word>{2, 0, 0}));
    // The returned client just holds the cap from the reply; its method caps are fetched at its
    // first call.
    EXPECT_EQ(sub.Get_Interface(), 40u);
    EXPECT_FALSE(sub.Is_Open());
}

TEST_F(Client_Test, TextResultsTakeNoMoreThanTheLengthTheBytesThatCameAndTheBuffer) {
    I::Common::Tree::Client::Tree_Client tree;
    tree.Initialize_From_Method_Caps(std::array<Cap, 6>{1, 2, 3, 4, 5, 6});
    // The length word claims 5 but three bytes came, so the bytes set the limit. In the next reply
    // six came and the length 3 does.
    Fake::Queue(Bytes({5}, "abc"));
    EXPECT_EQ(tree.Entry_Name(1), "abc");
    Fake::Queue(Bytes({3}, "abcdef"));
    EXPECT_EQ(tree.Entry_Name(1), "abc");
    // A length far beyond the invoke buffer allocates and copies only what is there.
    Fake::Queue(Bytes({0x7FFF'FFFF}, "0123456789"));
    EXPECT_EQ(tree.Entry_Name(1), "0123456789");
    // The top bit makes the length negative, which is refused rather than taken as a very large
    // size.
    Fake::Queue(Bytes({0x8000'0000}, "x"));
    EXPECT_THROW(tree.Entry_Name(1), Vorn::Range_Error);
    // The name to find travels in the invoke buffer, without a word.
    Fake::Queue(Answer({4}));
    EXPECT_EQ(tree.Find_Entry("memo"), 4);
    const auto& find = Fake::Entries().back();
    // The buffer holds exactly the four characters, with no terminator and no length before them.
    EXPECT_EQ(std::string(find.Buffer.begin(), find.Buffer.end()), "memo");
    EXPECT_TRUE(Words(find.Record).empty());
}

TEST_F(Client_Test, ACountComesBackUnchangedTheArrayHoldsWhatFitsAndCameAndANegativeOneFails) {
    I::Streams::Reader::Client::Reader_Client reader;
    reader.Initialize_From_Method_Caps(std::array<Cap, 1>{9});
    std::array<std::uint8_t, 10> data{};
    // A fill value that is neither zero nor part of a reply shows which bytes were cleared and
    // which were left alone.
    data.fill(0xEE);
    Fake::Queue(Bytes({3}, "xyz"));
    EXPECT_EQ(reader.Read(data), 3u);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 3), "xyz");
    EXPECT_EQ(data[3], 0u); // offering the buffer cleared it
    // The size offered to the server is that of the caller's array, not that of the whole invoke
    // buffer.
    EXPECT_EQ(Fake::Entries().back().Record.Buffer_Length, 10u);

    // A count past the array: the whole was longer; the array holds its first ten bytes.
    Fake::Queue(Bytes({300}, "0123456789"));
    EXPECT_EQ(reader.Read(data), 300u);
    EXPECT_EQ(std::string(data.begin(), data.end()), "0123456789");
    // A count past the bytes that came: only those are in the array, the rest is cleared.
    data.fill(0xEE);
    Fake::Queue(Bytes({5}, "xyz"));
    EXPECT_EQ(reader.Read(data), 5u);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 3), "xyz");
    EXPECT_EQ(data[3], 0u);
    // Without a buffer in the reply (one written back in place) the count is the server's.
    Fake::Queue(Answer({10}));
    EXPECT_EQ(reader.Read(data), 10u);
    // A negative count is no count.
    Fake::Queue(Bytes({0x8000'0000u}, "xyz"));
    // This raises an Invocation_Error that names the method, whereas a negative text length raises
    // a Range_Error.
    EXPECT_EQ(Failure([&] { reader.Read(data); }), "Streams.Reader.Read");
}

TEST_F(Client_Test, TwoTextsTravelAsItemsAndObjectsAsTheCapOfTheirGetter) {
    I::Files::Writable_Directory::Client::Writable_Directory_Client directory;
    std::array<Cap, 25> caps{};
    // The cap of slot i is 200 + i, so an expected cap below tells its slot: 221 is slot 21 and
    // 224 is slot 24.
    for (std::size_t i = 0; i < caps.size(); ++i)
        caps[i] = static_cast<Cap>(200 + i);
    directory.Initialize_From_Method_Caps(caps);

    directory.Rename("a", "memo");
    const auto& rename = Fake::Entries().back();
    EXPECT_EQ(rename.Record.Capability, 221u);
    // An item is a 32-bit length, low byte first, then the characters padded with zeros to a
    // multiple of four. "a" needs three zeros, "memo" needs none.
    const std::vector<std::uint8_t> items = {1, 0, 0, 0, 'a', 0,   0,   0,
                                             4, 0, 0, 0, 'm', 'e', 'm', 'o'};
    EXPECT_EQ(rename.Buffer, items);
    EXPECT_TRUE(Words(rename.Record).empty());

    Restart();
    I::Streams::Stream::Client::Stream_Client stream(77);
    directory.Add_Special_File("pipe", stream);
    ASSERT_EQ(Fake::Entries().size(), 1u); // the stream's own cap: no call
    const auto& add = Fake::Entries()[0];
    EXPECT_EQ(add.Record.Capability, 224u);
    EXPECT_EQ(Vorn::Invocation::Sent_Cap(add.Record, 0), 77u);
    // A single text goes as bare characters; the length headers are there when two texts share the
    // buffer.
    EXPECT_EQ(std::string(add.Buffer.begin(), add.Buffer.end()), "pipe");

    // Through a descendant's client the object's cap is the ancestor's, fetched once.
    Restart();
    I::Storage::Bank::Client::Bank_Client bank(50);
    I::Caps::Bank_Constructor::Client::Bank_Constructor_Client constructor;
    constructor.Initialize_From_Method_Caps(std::array<Cap, 2>{61, 62});
    Fake::Queue(Caps({90}));
    // The bank goes along as its own interface cap 50 and need not be open. Entry 0 is already the
    // call, and the cap in its reply is the result.
    EXPECT_EQ(constructor.Create_In(bank), 90u);
    EXPECT_EQ(Vorn::Invocation::Sent_Cap(Fake::Entries()[0].Record, 0), 50u);
}

TEST_F(Client_Test, MessagesNameTheClientsOwnInterfaceAlsoForInheritedMethods) {
    I::Caps::Bank_Constructor::Client::Bank_Constructor_Client constructor;
    constructor.Initialize_From_Method_Caps(std::array<Cap, 2>{61, 62});
    Fake::Queue(Error(Invalid_Operation));
    // The names table lists this method under Caps.Constructor, which declares it, but the message
    // uses the interface of the client that made the call.
    EXPECT_EQ(Failure([&] { constructor.Create(); }), "Caps.Bank_Constructor.Create");

    Held_Call_Client held(100);
    Open_Held_Call(held);
    Fake::Queue(Caps({30}));
    // The result is a second client on cap 30. The one it was asked of keeps its own interface cap
    // and stays open.
    Held_Call_Client other = held.Another();
    EXPECT_EQ(other.Get_Interface(), 30u);
    EXPECT_FALSE(other.Is_Open());
    EXPECT_TRUE(held.Is_Open());
    EXPECT_EQ(held.Get_Interface(), 100u);
}

TEST_F(Client_Test, ErrorRepliesKeepTheirCodeBesideTheMessage) {
    using Vorn::Invocation::Error_Kind;
    const auto code_of = [](auto&& call) -> std::uint32_t {
        try {
            call();
        } catch (const I::Objects::Invocation_Error& failure) {
            return failure.Code();
        }
        // Returned when nothing was raised. It matches none of the expected codes, so a missing
        // failure cannot pass as one of them.
        return 999;
    };
    I::Streams::Reader::Client::Reader_Client reader;
    reader.Initialize_From_Method_Caps(std::array<Cap, 1>{9});
    std::array<std::uint8_t, 4> data{};
    // A dead server, a refusal and a code no kernel sends stay apart; a reply the client found
    // malformed itself has no code.
    const struct {
        Fake::Reply Reply;
        std::uint32_t Code;
    } cases[] = {
        {Error(static_cast<std::uint32_t>(Error_Kind::INVALID_CAPABILITY)), 1},
        {Error(static_cast<std::uint32_t>(Error_Kind::REQUEST_ERROR)), 5},
        {Error(29), 29},
        {Bytes({0xFFFF'FFFFu}, "a negative count"), 0},
    };
    for (const auto& c : cases) {
        Fake::Queue(c.Reply);
        // The same reader serves all the cases: a failed call leaves its method cap in place, and
        // the next reply goes to the next Read.
        EXPECT_EQ(code_of([&] { reader.Read(data); }), c.Code);
    }

    // Opening: the refused page's code.
    Held_Call_Client client(100);
    // The first page is refused, so Wait fails while opening, and the kernel's code must still
    // reach the caller through that path.
    Fake::Queue(Error(static_cast<std::uint32_t>(Error_Kind::INVALID_CAPABILITY)));
    EXPECT_EQ(code_of([&] { client.Wait(); }), 1u);
}

} // namespace
