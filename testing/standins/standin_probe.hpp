// The probe side of the stand-in servers' tests: a probe program receives its launch call (in
// parts of four caps), runs its checks through the generated clients and answers the call with
// the number of failed checks as word 0 and its report in the launcher's buffer, one line per
// check: "name: ok" or "name: FAIL what".
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "library/interfaces/objects.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Testing::Standin_Probe {

using Invocation::Cap;
using Invocation::Word;

struct Launch_Call {
    std::vector<Cap> Caps;
    std::vector<Word> Words;
    Cap Reply_Cap = 0;
};

// Sets up the invoke buffer and waits for the launch call.
Launch_Call Receive_Launch_Call();

void Result(const std::string& name, bool ok, const std::string& what = "");

// Runs one check; an exception it did not expect fails it.
template <typename Body> void Check(const std::string& name, Body&& body) {
    try {
        std::string what;
        const bool ok = body(what);
        Result(name, ok, what);
    } catch (const std::exception& failure) {
        Result(name, false, std::string("unexpected ") + failure.what());
    }
}

// The message of the Invocation_Error the call raises; "none" when it raises nothing.
template <typename Call> std::string Failure(Call&& call) {
    try {
        call();
    } catch (const Interfaces::Objects::Invocation_Error& failure) {
        return failure.what();
    }
    return "none";
}

// A call of the cap with the words; the error code of the answer (0 for none) and its words.
struct Raw_Answer {
    std::uint32_t Error = 0;
    std::vector<Word> Words;
    std::vector<Cap> Caps;
};
Raw_Answer Raw_Call(Cap cap, std::initializer_list<Word> words, int caps_wanted = 0);

// Answers the launch call with the report; the probe then ends.
[[noreturn]] void Finish(const Launch_Call& call);

} // namespace Vorn::Testing::Standin_Probe
