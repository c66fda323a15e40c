// The caps family's clients against the caps test server (caps_server.cpp).
#include <cstdint>
#include <vector>

#include "library/interfaces/caps/bank_constructor_client.hpp"
#include "library/interfaces/caps/cap_client.hpp"
#include "library/interfaces/caps/constructor_client.hpp"
#include "library/interfaces/caps/releasable_cap_set_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Caps = Vorn::Interfaces::Caps;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;
using Caps::Bank_Constructor::Client::Bank_Constructor_Client;
using Caps::Cap::Client::Cap_Client;
using Caps::Constructor::Client::Constructor_Client;
using Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client;
using Vorn::Interfaces::Storage::Bank::Client::Bank_Client;

constexpr int Constructor_Object = 0;
constexpr int Bank_Constructor_Object = 1;
constexpr int Counter_Object = 2;
constexpr int Bank_Object = 3;
constexpr int Huge_Set_Object = 4;
constexpr int Silent_Set_Object = 5;

} // namespace

VORN_CLIENT_CASE(cap_set_keeps_the_caps_appended) {
    Constructor_Client constructor(Object_Cap(Constructor_Object));
    Releasable_Cap_Set_Client set(constructor.Create());
    VORN_CHECK(set.Get_Interface() != 0);
    set.Append(Object_Cap(Counter_Object));
    VORN_CHECK_EQ(set.Length(), 1);
    Cap_Client counter(set.Get_Cap(1));
    VORN_CHECK_EQ(counter.Get_Object_Id(), 0x0000'0042'8000'0001u);

    const auto log = Take_Log();
    const auto opening = Calls_On(log, Caps::Releasable_Cap_Set::Releasable_Cap_Set_Interface);
    VORN_CHECK_ONE_CALL_SENT(opening, 0, 0, 4);
    const auto append = Calls_On(log, Caps::Releasable_Cap_Set::Append_Endpoint);
    VORN_CHECK_EQ(append.size(), 1u);
    if (append.size() == 1) {
        VORN_CHECK_EQ(append[0].Cap_Count, 1);
        VORN_CHECK(append[0].Cap_Present[0]);
    }
    const auto get = Calls_On(log, Caps::Releasable_Cap_Set::Get_Cap_Endpoint);
    VORN_CHECK_ONE_CALL_SENT(get, 1);

    // The ancestor caps: Cap_Set with the word 1, Resource with 2, each asked for once.
    const auto cap_set = set.Cap_Set_Cap();
    const auto resource = set.Resource_Cap();
    VORN_CHECK(cap_set != 0 && resource != 0 && cap_set != resource);
    VORN_CHECK_EQ(set.Cap_Set_Cap(), cap_set);
    VORN_CHECK_EQ(set.Resource_Cap(), resource);
    const auto asked = Calls_On(Take_Log(), Caps::Releasable_Cap_Set::Releasable_Cap_Set_Interface);
    VORN_CHECK_EQ(asked.size(), 2u);
    if (asked.size() == 2) {
        VORN_CHECK_EQ(asked[0].Sent_Words(), std::vector<Word>{1});
        VORN_CHECK_EQ(asked[1].Sent_Words(), std::vector<Word>{2});
    }

    set.Release_And_Close();
    VORN_CHECK_EQ(Calls_On(Take_Log(), Caps::Releasable_Cap_Set::Release_Endpoint).size(), 1u);
    // A client neither open nor holding a cap releases nothing and calls no one.
    Releasable_Cap_Set_Client nothing(0);
    nothing.Release_And_Close();
    VORN_CHECK_EQ(Take_Log().size(), 0u);
    counter.Close();
    constructor.Close();
}

VORN_CLIENT_CASE(error_replies_name_the_client_interface) {
    Constructor_Client constructor(Object_Cap(Constructor_Object));
    Releasable_Cap_Set_Client set(constructor.Create());
    for (int i = 0; i < 4; ++i)
        set.Append(Object_Cap(Counter_Object));
    VORN_CHECK_INVOCATION_ERROR(set.Append(Object_Cap(Counter_Object)),
                                "Caps.Releasable_Cap_Set.Append");
    VORN_CHECK_EQ(set.Length(), 4);
    VORN_CHECK_INVOCATION_ERROR(set.Get_Cap(5), "Caps.Releasable_Cap_Set.Get_Cap");
    Releasable_Cap_Set_Client second(constructor.Create());
    Releasable_Cap_Set_Client third(constructor.Create());
    VORN_CHECK_INVOCATION_ERROR(constructor.Create(), "Caps.Constructor.Create");

    // The inherited Create reports the client's own interface.
    Bank_Constructor_Client bank_constructor(Object_Cap(Bank_Constructor_Object));
    Releasable_Cap_Set_Client fourth(bank_constructor.Create());
    Releasable_Cap_Set_Client fifth(bank_constructor.Create());
    VORN_CHECK_INVOCATION_ERROR(bank_constructor.Create(), "Caps.Bank_Constructor.Create");
    Bank_Client no_bank(0);
    VORN_CHECK_INVOCATION_ERROR(bank_constructor.Create_In(no_bank),
                                "Caps.Bank_Constructor.Create_In");

    Cap_Client counter(Object_Cap(Counter_Object));
    counter.Destroy();
    VORN_CHECK_INVOCATION_ERROR(counter.Get_Object_Id(), "Caps.Cap.Get_Object_Id");
    VORN_CHECK_INVOCATION_ERROR(counter.Destroy(), "Caps.Cap.Destroy");
    Cap_Client nothing(0);
    VORN_CHECK_INVOCATION_ERROR(nothing.Destroy(), "Caps.Cap.Open");
    VORN_CHECK(!nothing.Is_Open());

    for (auto* client : {&set, &second, &third, &fourth, &fifth})
        client->Release_And_Close();
    counter.Close();
    bank_constructor.Close();
    constructor.Close();
}

VORN_CLIENT_CASE(positions_below_one_are_refused_before_sending) {
    Constructor_Client constructor(Object_Cap(Constructor_Object));
    Releasable_Cap_Set_Client set(constructor.Create());
    set.Append(Object_Cap(Counter_Object));
    Take_Log();
    VORN_CHECK_RAISES(set.Get_Cap(0), Vorn::Range_Error);
    VORN_CHECK_RAISES(set.Get_Cap(-1), Vorn::Range_Error);
    VORN_CHECK_EQ(Take_Log().size(), 0u);
    // A client not yet open opens first, then refuses.
    Releasable_Cap_Set_Client other(constructor.Create());
    Take_Log();
    VORN_CHECK_RAISES(other.Get_Cap(0), Vorn::Range_Error);
    const auto log = Take_Log();
    VORN_CHECK_EQ(log.size(), 1u);
    if (log.size() == 1)
        VORN_CHECK_EQ(log[0].Endpoint, Caps::Releasable_Cap_Set::Releasable_Cap_Set_Interface);
    set.Release_And_Close();
    other.Release_And_Close();
    constructor.Close();
}

VORN_CLIENT_CASE(create_in_sends_the_bank_cap_it_holds) {
    Bank_Constructor_Client bank_constructor(Object_Cap(Bank_Constructor_Object));
    Bank_Client bank(Object_Cap(Bank_Object));
    Take_Log();
    Releasable_Cap_Set_Client set(bank_constructor.Create_In(bank));
    VORN_CHECK(set.Get_Interface() != 0);
    VORN_CHECK(!bank.Is_Open());
    const auto log = Take_Log();
    // The bank client gives its interface cap without a call of its own.
    VORN_CHECK_EQ(Calls_On(log, Vorn::Interfaces::Storage::Bank::Bank_Interface).size(), 0u);
    const auto create = Calls_On(log, Caps::Bank_Constructor::Create_In_Endpoint);
    VORN_CHECK_EQ(create.size(), 1u);
    if (create.size() == 1) {
        VORN_CHECK_EQ(create[0].Cap_Count, 1);
        VORN_CHECK(create[0].Cap_Present[0]);
        VORN_CHECK_EQ(create[0].Word_Count, 0);
    }
    set.Append(Object_Cap(Counter_Object));
    VORN_CHECK_EQ(set.Length(), 1);

    // The Constructor ancestor is asked for with the word 1.
    VORN_CHECK(bank_constructor.Constructor_Cap() != 0);
    const auto asked = Calls_On(Take_Log(), Caps::Bank_Constructor::Bank_Constructor_Interface);
    VORN_CHECK_ONE_CALL_SENT(asked, 1);
    set.Release_And_Close();
    bank.Close();
    bank_constructor.Close();
}

VORN_CLIENT_CASE(results_out_of_range_or_missing) {
    Releasable_Cap_Set_Client huge(Object_Cap(Huge_Set_Object));
    VORN_CHECK_RAISES(huge.Length(), Vorn::Range_Error);
    VORN_CHECK_EQ(huge.Get_Cap(1), 0u);
    huge.Close();
    Releasable_Cap_Set_Client silent(Object_Cap(Silent_Set_Object));
    VORN_CHECK_EQ(silent.Length(), 0);
    silent.Close();
}
