// The held-call client against the held-call test server (held_call_server.cpp). A held Wait
// is answered by a helper, a second client process that waits until the server holds the call.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/interfaces/held_call_client.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Held = Vorn::Interfaces::Held_Call;
using Held::Client::Held_Call_Client;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;

constexpr int Held_Object = 0;
constexpr int Odd_Object = 1;

// Starts the helper on the object's cap with the words.
void Helper(int launchable, const char* name, int object, std::vector<Word> words) {
    const Cap cap = Object_Cap(object);
    Start_Helper(launchable, name, std::span<const Cap>(&cap, 1), words);
}

// Returns once the server holds count calls on the object.
void Wait_For_Held_Calls(Held_Call_Client& held, Word count) {
    while (held.Waiting() < static_cast<std::int32_t>(count)) {
    }
}

} // namespace

// Helpers: once the server holds words[0] calls on the object of caps[0], answer them with
// words[1], or release the object.
VORN_CLIENT_HELPER(answer_when_waiting) {
    Held_Call_Client held(caps[0]);
    Wait_For_Held_Calls(held, words[0]);
    held.Answer(static_cast<std::int32_t>(words[1]));
    held.Close();
}

VORN_CLIENT_HELPER(release_when_waiting) {
    Held_Call_Client held(caps[0]);
    Wait_For_Held_Calls(held, words[0]);
    held.Release_And_Close();
}

VORN_CLIENT_CASE(wait_returns_the_number_given_to_answer) {
    Held_Call_Client held(Object_Cap(Held_Object));
    VORN_CHECK_EQ(held.Waiting(), 0);
    const auto opening = Calls_On(Take_Log(), Held::Held_Call_Interface);
    VORN_CHECK_EQ(opening.size(), 2u);
    if (opening.size() == 2) {
        VORN_CHECK_EQ(opening[0].Sent_Words(), (std::vector<Word>{0, 0, 4}));
        VORN_CHECK_EQ(opening[1].Sent_Words(), (std::vector<Word>{0, 4, 2}));
    }
    Helper(0, "answer_when_waiting", Held_Object, {1, 42});
    VORN_CHECK_EQ(held.Wait(), 42);
    Helper(1, "answer_when_waiting", Held_Object, {1, 7});
    VORN_CHECK_EQ(held.Wait_With("a text that is not used"), 7);
    const auto with = Calls_On(Take_Log(), Held::Wait_With_Endpoint);
    VORN_CHECK_EQ(with.size(), 1u);
    if (with.size() == 1) {
        VORN_CHECK_EQ(with[0].Buffer_Length, 23u);
        VORN_CHECK_EQ(with[0].Word_Count, 0);
    }
    VORN_CHECK_EQ(held.Waiting(), 0);
    held.Close();
}

VORN_CLIENT_CASE(release_answers_held_calls_with_an_error) {
    Held_Call_Client held(Object_Cap(Held_Object));
    Helper(0, "release_when_waiting", Held_Object, {1});
    VORN_CHECK_INVOCATION_ERROR(held.Wait(), "Held_Call.Wait");
    VORN_CHECK_INVOCATION_ERROR(held.Waiting(), "Held_Call.Waiting");
    held.Close();
}

VORN_CLIENT_CASE(another_object_holds_its_own_calls) {
    Held_Call_Client held(Object_Cap(Held_Object));
    Held_Call_Client other = held.Another();
    VORN_CHECK(!other.Is_Open());
    VORN_CHECK(other.Get_Interface() != 0);
    // The other object's answer does not reach this object's calls, nor the reverse.
    Helper(0, "answer_when_waiting", Held_Object, {1, 3});
    VORN_CHECK_EQ(held.Wait(), 3);
    held.Answer(99);
    VORN_CHECK_EQ(other.Waiting(), 0);
    other.Release_And_Close();
    VORN_CHECK_EQ(Calls_On(Take_Log(), Held::Release_Endpoint).size(), 1u);
    VORN_CHECK_EQ(held.Waiting(), 0);
    held.Close();
}

VORN_CLIENT_CASE(negative_answers_and_long_texts_are_refused_before_sending) {
    Held_Call_Client held(Object_Cap(Held_Object));
    VORN_CHECK_RAISES(held.Answer(-1), Vorn::Range_Error);
    // Opening went out; the answer did not.
    const auto log = Take_Log();
    VORN_CHECK_EQ(log.size(), 2u);
    VORN_CHECK_EQ(Calls_On(log, Held::Held_Call_Interface).size(), log.size());
    const std::string too_long(4097, 'x');
    VORN_CHECK_RAISES(held.Wait_With(too_long), std::out_of_range);
    VORN_CHECK_EQ(Take_Log().size(), 0u);
    held.Close();
}

VORN_CLIENT_CASE(results_out_of_range_or_missing) {
    Held_Call_Client odd(Object_Cap(Odd_Object));
    VORN_CHECK_EQ(odd.Wait(), 7);
    VORN_CHECK_RAISES(odd.Wait_With("x"), Vorn::Range_Error);
    VORN_CHECK_EQ(odd.Waiting(), 0);
    Held_Call_Client none = odd.Another();
    VORN_CHECK_EQ(none.Get_Interface(), 0u);
    VORN_CHECK(!none.Is_Open());
    VORN_CHECK_INVOCATION_ERROR(none.Waiting(), "Held_Call.Open");
    odd.Close();
}
