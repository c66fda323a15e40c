// Corvash as init and the boot modules see it: the test plays init (and a module), the stand-in
// kernel plays the kernel, and Corvash's own code runs its passes in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "programs/corvash/corvash.hpp"
#include "programs/corvash/tests/model_kernel.hpp"

namespace {

using namespace Vorn::Corvash_Tests;
namespace Ids = Vorn::Corvash::Server::Ids;
using Vorn::Invocation::Error_Kind;

constexpr std::uint32_t Code(Error_Kind error) {
    return static_cast<std::uint32_t>(error);
}

constexpr Object No_Cap{};

struct Set_Caps {
    Object Interface;
    Object Owner;
    Object Append, Get_Cap, Length;
};

class Corvash_Service : public testing::Test {
  protected:
    void SetUp() override {
        kernel.Run([] { Vorn::Corvash::Register_Handlers(); });
        create = kernel.Fetch(Ids::Constructor_Create);
        stop = kernel.Fetch(Vorn::Corvash::Stop_Endpoint);
    }

    // What init does for a module: a new set, then its three method caps.
    Set_Caps Make_Set() {
        Set_Caps set;
        const Answer made = kernel.Call(create);
        EXPECT_EQ(made.Error, 0u);
        if (made.Caps.size() != 2)
            return set;
        set.Interface = made.Caps[0];
        set.Owner = made.Caps[1];
        const Answer methods = kernel.Call(set.Interface);
        EXPECT_EQ(methods.Caps.size(), 3u);
        if (methods.Caps.size() == 3) {
            set.Append = methods.Caps[0];
            set.Get_Cap = methods.Caps[1];
            set.Length = methods.Caps[2];
        }
        return set;
    }

    Word Length(const Set_Caps& set) {
        const Answer answer = kernel.Call(set.Length);
        EXPECT_EQ(answer.Error, 0u);
        return answer.Words.empty() ? 0 : answer.Words[0];
    }

    // Init's stop call, received by Corvash's serving loop; returns the call's answer.
    Answer Stop() {
        const Word call = kernel.Queue_Call(stop);
        kernel.Run([] { Vorn::Corvash::Serve(); });
        return kernel.Answer_Of(call);
    }

    Model_Kernel kernel;
    Object create, stop;
};

TEST_F(Corvash_Service, DeclaresItsEndpointsInOrderAndKeepsOnlyTheCreateMethodCap) {
    std::vector<Endpoint_Id> first_seen;
    for (Endpoint_Id id : kernel.Declared()) {
        if (std::find(first_seen.begin(), first_seen.end(), id) == first_seen.end())
            first_seen.push_back(id);
    }
    const std::vector<Endpoint_Id> expected{
        Ids::Constructor,    Ids::Constructor_Create, Vorn::Corvash::Stop_Endpoint, Ids::Cap_Set,
        Ids::Cap_Set_Append, Ids::Cap_Set_Get_Cap,    Ids::Cap_Set_Length,          Ids::Cap,
        Ids::Cap_Destroy,    Ids::Cap_Get_Object_Id};
    EXPECT_EQ(first_seen, expected);
    EXPECT_EQ(create, Endpoint(Ids::Constructor_Create, 0));
    EXPECT_EQ(kernel.Held(Object_Kind::ENDPOINT), 1);

    // The constructor's interface gives that same Create cap.
    const Answer methods = kernel.Call(Endpoint(Ids::Constructor, 0));
    EXPECT_EQ(methods.Error, 0u);
    EXPECT_EQ(methods.Caps, (std::vector<Object>{create}));
}

TEST_F(Corvash_Service, InitFillsSetsAndEachModuleReadsItsOwn) {
    const Set_Caps first = Make_Set();
    EXPECT_EQ(first.Interface, Endpoint(Ids::Cap_Set, 1));
    EXPECT_EQ(first.Owner, Endpoint(Ids::Cap, 1));
    EXPECT_EQ(first.Append, Endpoint(Ids::Cap_Set_Append, 1));
    EXPECT_EQ(first.Get_Cap, Endpoint(Ids::Cap_Set_Get_Cap, 1));
    EXPECT_EQ(first.Length, Endpoint(Ids::Cap_Set_Length, 1));
    EXPECT_EQ(Length(first), 0u);

    // A call without a cap appends the null cap, so the positions stay the appender's.
    for (const auto& caps : std::vector<std::vector<Object>>{{Token(1)}, {}, {Token(3)}}) {
        const Answer appended = kernel.Call(first.Append, {}, caps);
        EXPECT_TRUE(appended.Replied);
        EXPECT_EQ(appended.Error, 0u);
        EXPECT_TRUE(appended.Words.empty() && appended.Caps.empty());
    }
    const Set_Caps second = Make_Set();
    EXPECT_EQ(second.Interface, Endpoint(Ids::Cap_Set, 2));
    kernel.Call(second.Append, {}, {Token(10)});

    // The first module holds only the first set's Get_Cap cap.
    const Object module_cap_2 = first.Get_Cap;
    EXPECT_EQ(kernel.Call(module_cap_2, {1}).Caps, (std::vector<Object>{Token(1)}));
    const Answer null_position = kernel.Call(module_cap_2, {2});
    EXPECT_EQ(null_position.Error, 0u);
    EXPECT_EQ(null_position.Caps, (std::vector<Object>{No_Cap}));
    EXPECT_EQ(kernel.Call(module_cap_2, {3}).Caps, (std::vector<Object>{Token(3)}));
    EXPECT_EQ(kernel.Call(second.Get_Cap, {1}).Caps, (std::vector<Object>{Token(10)}));
    EXPECT_EQ(Length(first), 3u);
    EXPECT_EQ(Length(second), 1u);

    // Positions outside 1 .. the count are refused, not answered with a null cap.
    for (Word index : {Word{0}, Word{4}, Word{0xFFFFFFFF}}) {
        const Answer refused = kernel.Call(module_cap_2, {index});
        EXPECT_EQ(refused.Error, Code(Error_Kind::REQUEST_ERROR)) << "index " << index;
        EXPECT_TRUE(refused.Caps.empty());
    }

    // Interface requests choose their slots; the caps made for one pass work in the next.
    EXPECT_EQ(kernel.Call(first.Interface, {0, 1, 1}).Caps, (std::vector<Object>{first.Get_Cap}));
    EXPECT_EQ(kernel.Call(first.Interface, {0, -1u, 2}).Caps, (std::vector<Object>{first.Append}));
    EXPECT_TRUE(kernel.Call(first.Interface, {0, 0, 0}).Caps.empty());
    EXPECT_EQ(kernel.Call(first.Interface, {0, 3}).Error, Code(Error_Kind::INVALID_OPERATION));
    const Answer again = kernel.Call(first.Interface);
    ASSERT_EQ(again.Caps.size(), 3u);
    EXPECT_EQ(kernel.Call(again.Caps[2]).Words, (std::vector<Word>{3}));

    // Corvash keeps the appended caps and, of all the endpoint caps it made, only Create's.
    EXPECT_EQ(kernel.Held_Tokens(), (std::vector<Object>{Token(1), Token(3), Token(10)}));
    EXPECT_EQ(kernel.Held(Object_Kind::ENDPOINT), 1);
    EXPECT_EQ(kernel.Held(Object_Kind::REPLY), 0);
}

TEST_F(Corvash_Service, StopEmptiesEverySetAnswersAndEndsThroughCap2) {
    const Set_Caps set = Make_Set();
    kernel.Call(set.Append, {}, {Token(5)});
    const Answer stopped = Stop();

    EXPECT_TRUE(Vorn::Corvash::Stopped());
    EXPECT_TRUE(stopped.Replied);
    EXPECT_EQ(stopped.Error, 0u);
    EXPECT_TRUE(stopped.Words.empty() && stopped.Caps.empty());
    EXPECT_TRUE(kernel.Held_Tokens().empty());
    // One send on cap 2: SEND, BLOCK and CREATE_REPLY_CAP, no data; nothing enters after it.
    EXPECT_TRUE(kernel.Ended());
    EXPECT_EQ(kernel.End_Control(), 0x190u);
    EXPECT_EQ(kernel.Call(set.Get_Cap, {1}).Error, Code(Error_Kind::CLOSED));
}

TEST_F(Corvash_Service, AFullSetRefusesTheThirtyFirstCapAndDropsIt) {
    const Set_Caps set = Make_Set();
    for (Word n = 1; n <= 30; ++n)
        EXPECT_EQ(kernel.Call(set.Append, {}, {Token(n)}).Error, 0u) << "cap " << n;
    const Answer refused = kernel.Call(set.Append, {}, {Token(31)});
    EXPECT_TRUE(refused.Replied);
    EXPECT_EQ(refused.Error, Code(Error_Kind::REQUEST_ERROR));
    EXPECT_EQ(kernel.Call(set.Append).Error, Code(Error_Kind::REQUEST_ERROR));

    EXPECT_EQ(Length(set), 30u);
    EXPECT_EQ(kernel.Call(set.Get_Cap, {30}).Caps, (std::vector<Object>{Token(30)}));
    EXPECT_EQ(kernel.Call(set.Get_Cap, {31}).Error, Code(Error_Kind::REQUEST_ERROR));
    // The refused cap was deleted, not kept past the table.
    const auto held = kernel.Held_Tokens();
    EXPECT_EQ(held.size(), 30u);
    EXPECT_EQ(std::count(held.begin(), held.end(), Token(31)), 0);
}

TEST_F(Corvash_Service, TheHundredAndFirstSetIsRefusedUntilOneIsReleased) {
    std::vector<Object> owners;
    for (int n = 1; n <= Vorn::Corvash::Max_Sets; ++n) {
        const Answer made = kernel.Call(create);
        ASSERT_EQ(made.Error, 0u) << "set " << n;
        ASSERT_EQ(made.Caps.size(), 2u);
        owners.push_back(made.Caps[1]);
    }
    const Answer refused = kernel.Call(create);
    EXPECT_EQ(refused.Error, Code(Error_Kind::REQUEST_ERROR));
    EXPECT_TRUE(refused.Caps.empty());

    // The owner of set 37 releases it through its cap object: the set's caps are deleted.
    const Object owner = owners[36];
    const Object old_append = Endpoint(Ids::Cap_Set_Append, owner.Identifier);
    kernel.Call(old_append, {}, {Token(70)});
    EXPECT_EQ(kernel.Held_Tokens(), (std::vector<Object>{Token(70)}));
    const Answer cap_methods = kernel.Call(owner);
    ASSERT_EQ(cap_methods.Caps.size(), 2u);
    EXPECT_EQ(kernel.Call(cap_methods.Caps[1]).Words, (std::vector<Word>{0, 0}));
    const Answer released = kernel.Call(cap_methods.Caps[0]);
    EXPECT_EQ(released.Error, 0u);
    EXPECT_TRUE(kernel.Held_Tokens().empty());

    // Its place is made again, under a new identifier: the old caps lead nowhere.
    const Set_Caps remade = Make_Set();
    EXPECT_EQ(remade.Interface, Endpoint(Ids::Cap_Set, Vorn::Corvash::Max_Sets + 1));
    EXPECT_EQ(Length(remade), 0u);
    EXPECT_EQ(kernel.Call(old_append, {}, {Token(71)}).Error, Code(Error_Kind::INVALID_OBJECT));
    EXPECT_EQ(kernel.Call(cap_methods.Caps[0]).Error, Code(Error_Kind::INVALID_OBJECT));
    EXPECT_TRUE(kernel.Held_Tokens().empty());
    EXPECT_EQ(kernel.Call(create).Error, Code(Error_Kind::REQUEST_ERROR));
    EXPECT_EQ(kernel.Held(Object_Kind::ENDPOINT), 1);
}

TEST_F(Corvash_Service, MalformedCallsGetErrorRepliesAndServingGoesOn) {
    const Set_Caps set = Make_Set();
    kernel.Call(set.Append, {}, {Token(1)});
    struct Case {
        const char* What;
        Object Target;
        std::vector<Word> Words;
        std::uint32_t Error;
    };
    const std::vector<Case> cases{
        {"an endpoint nobody serves", Endpoint(0x1234, 1), {}, Code(Error_Kind::INVALID_ENDPOINT)},
        {"Get_Cap without words", set.Get_Cap, {}, Code(Error_Kind::REQUEST_ERROR)},
        {"Get_Cap naming no set",
         Endpoint(Ids::Cap_Set_Get_Cap, 2),
         {1},
         Code(Error_Kind::INVALID_OBJECT)},
        {"Length naming no set",
         Endpoint(Ids::Cap_Set_Length, 0),
         {},
         Code(Error_Kind::INVALID_OBJECT)},
        {"an interface request naming no set",
         Endpoint(Ids::Cap_Set, 77),
         {},
         Code(Error_Kind::INVALID_OBJECT)},
        {"Destroy naming no set",
         Endpoint(Ids::Cap_Destroy, 9),
         {},
         Code(Error_Kind::INVALID_OBJECT)},
        {"a constructor request past its slot",
         Endpoint(Ids::Constructor, 0),
         {0, 1},
         Code(Error_Kind::INVALID_OPERATION)},
    };
    for (const Case& c : cases) {
        // Caps sent along with a call that does not keep them are not kept either.
        const Answer answer = kernel.Call(c.Target, c.Words, {Token(50), Token(51)});
        EXPECT_TRUE(answer.Replied) << c.What;
        EXPECT_EQ(answer.Error, c.Error) << c.What;
        EXPECT_EQ(kernel.Held_Tokens(), (std::vector<Object>{Token(1)})) << c.What;
    }
    // A call with no reply cap is dropped without a word.
    kernel.Queue_Call(set.Length, {}, {}, false);
    kernel.Pass();

    EXPECT_EQ(kernel.Call(set.Get_Cap, {1}).Caps, (std::vector<Object>{Token(1)}));
    EXPECT_EQ(Length(set), 1u);
    EXPECT_EQ(kernel.Held(Object_Kind::ENDPOINT), 1);
    EXPECT_EQ(kernel.Held(Object_Kind::REPLY), 0);
}

} // namespace
