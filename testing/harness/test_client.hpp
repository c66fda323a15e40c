// The client side of the interface tests: a Vorn program whose cases the host side runs one by
// one. Each case calls a test server through the client units under test and checks what came
// back with the checks below; the server's call log shows what the stubs really sent.
//
// A case is declared with VORN_CLIENT_CASE(name) in a source of the client program; its name is
// the one the host side asks for. A check that fails records where and why and the case goes
// on; an exception that leaves a case is recorded as its failure.
#pragma once

#include <charconv>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "library/interfaces/objects.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/invocation.hpp"
#include "testing/harness/call_log.hpp"

namespace Vorn::Testing::Harness {

using Invocation::Cap;
using Invocation::Word;

using Case_Procedure = void (*)();

struct Case_Registration {
    Case_Registration(std::string_view name, Case_Procedure run);
};

#define VORN_CLIENT_CASE(NAME)                                                                     \
    static void NAME();                                                                            \
    static const ::Vorn::Testing::Harness::Case_Registration NAME##_registration{#NAME, NAME};     \
    static void NAME()

// A helper: a second copy of the client program, started by a case on one of the launchable
// processes, that runs a routine of its own with the caps and words the case gave it (to make
// a call while the case's own call is held, for example). It answers its launch at once and
// then runs the routine; after it, it waits for ever.
using Helper_Procedure = void (*)(std::span<const Cap> caps, std::span<const Word> words);

struct Helper_Registration {
    Helper_Registration(std::string_view name, Helper_Procedure run);
};

#define VORN_CLIENT_HELPER(NAME)                                                                   \
    static void NAME(std::span<const ::Vorn::Invocation::Cap> caps,                                \
                     std::span<const ::Vorn::Invocation::Word> words);                             \
    static const ::Vorn::Testing::Harness::Helper_Registration NAME##_registration{#NAME, NAME};   \
    static void NAME(std::span<const ::Vorn::Invocation::Cap> caps,                                \
                     std::span<const ::Vorn::Invocation::Word> words)

// Starts the helper on launchable process number launchable (each can be started once); at
// most 4 caps and 8 words. Returns once the helper has them.
void Start_Helper(int launchable, std::string_view name, std::span<const Cap> caps,
                  std::span<const Word> words);

// A fresh copy of the cap of the server's object number index (from 0); the case owns it. The
// null cap when the server offers no such object.
Cap Object_Cap(int index);
// The calls the server received since the case began, or since the last Take_Log.
std::vector<Logged_Call> Take_Log();
// The launch caps the host side handed over (each a new process to launch once), from 0.
Cap Launchable_Cap(int index);

// Recording failures.
void Record_Failure(const char* file, int line, const std::string& text);

// Texts of values for failure messages. Built without streams: a confined program may not make
// the system calls the C++ stream library does on first use (locale set-up).
template <typename T> std::string Show(const T& value) {
    if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        std::string text = std::to_string(+value);
        if (value > 9) {
            char hex[2 * sizeof(T) + 1];
            auto [end, error] = std::to_chars(hex, hex + sizeof hex, +value, 16);
            (void)error;
            text += " (0x" + std::string(hex, end) + ")";
        }
        return text;
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return "\"" + std::string(std::string_view(value)) + "\"";
    } else {
        std::string text = "{";
        bool first = true;
        for (const auto& element : value) {
            text += (first ? "" : ", ") + Show(element);
            first = false;
        }
        return text + "}";
    }
}

template <typename A, typename B>
void Check_Equal(const A& actual, const B& expected, const char* actual_text,
                 const char* expected_text, const char* file, int line) {
    if (actual == expected)
        return;
    Record_Failure(file, line,
                   std::string(actual_text) + " is " + Show(actual) + ", expected " +
                       expected_text + " = " + Show(expected));
}

// The calls (as Calls_On picks them) are exactly one, and it sent these words.
void Check_One_Call_Sent(const std::vector<Logged_Call>& calls, const std::vector<Word>& words,
                         const char* calls_text, const char* words_text, const char* file,
                         int line);

#define VORN_CHECK(CONDITION)                                                                      \
    do {                                                                                           \
        if (!(CONDITION))                                                                          \
            ::Vorn::Testing::Harness::Record_Failure(__FILE__, __LINE__, "not true: " #CONDITION); \
    } while (false)

#define VORN_CHECK_EQ(ACTUAL, EXPECTED)                                                            \
    ::Vorn::Testing::Harness::Check_Equal((ACTUAL), (EXPECTED), #ACTUAL, #EXPECTED, __FILE__,      \
                                          __LINE__)

// VORN_CHECK_ONE_CALL_SENT(calls, words...): one call, which sent exactly these words.
#define VORN_CHECK_ONE_CALL_SENT(CALLS, ...)                                                       \
    ::Vorn::Testing::Harness::Check_One_Call_Sent(                                                 \
        (CALLS), std::vector<::Vorn::Invocation::Word>{__VA_ARGS__}, #CALLS, #__VA_ARGS__,         \
        __FILE__, __LINE__)

// The statement raises Interfaces::Objects::Invocation_Error with exactly this message.
#define VORN_CHECK_INVOCATION_ERROR(STATEMENT, MESSAGE)                                            \
    do {                                                                                           \
        try {                                                                                      \
            STATEMENT;                                                                             \
            ::Vorn::Testing::Harness::Record_Failure(__FILE__, __LINE__,                           \
                                                     "no Error_Kind from " #STATEMENT);            \
        } catch (const ::Vorn::Interfaces::Objects::Invocation_Error& error) {                     \
            ::Vorn::Testing::Harness::Check_Equal(std::string(error.what()), std::string(MESSAGE), \
                                                  "message", #MESSAGE, __FILE__, __LINE__);        \
        }                                                                                          \
    } while (false)

// The statement raises the exception type (Vorn::Range_Error, Vorn::Index_Error).
#define VORN_CHECK_RAISES(STATEMENT, TYPE)                                                         \
    do {                                                                                           \
        try {                                                                                      \
            STATEMENT;                                                                             \
            ::Vorn::Testing::Harness::Record_Failure(__FILE__, __LINE__,                           \
                                                     "no " #TYPE " from " #STATEMENT);             \
        } catch (const TYPE&) {                                                                    \
        }                                                                                          \
    } while (false)

} // namespace Vorn::Testing::Harness
