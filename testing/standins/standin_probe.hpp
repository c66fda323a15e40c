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
#include "library/server/server.hpp"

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

// A signal a probe's handler logged: when it was handled, and the receive it came in (signals
// pending together come in one message).
struct Event {
    int Signal = 0;
    std::uint64_t Time = 0;
    std::uint64_t Message = 0;
};

// The signals a probe's handlers log, read back in the order they were handled.
class Signal_Log {
  public:
    void Log(int signal, std::uint64_t time);
    // The next signal logged; receives on the context, which runs the handlers, until one is.
    Event Next(Server::Server_Context& context);
    const std::vector<Event>& All() const { return events_; }

  private:
    std::vector<Event> events_;
    std::size_t next_ = 0;
    std::uint64_t receives_ = 0;
};

// The order in which a probe's timers fire, checked only where it is known. A timer's deadline
// is known to lie between two readings of the clock around its Set_Timer. Signals that come
// together in one message are handled lowest first, which says nothing of which was raised
// first; so a signal is out of order only when it came in a later message than one that was
// surely due after it.
class Firing_Order {
  public:
    void Set(int signal, std::uint64_t earliest, std::uint64_t latest);
    // A signal handled at time in the probe's message-th receive: false when it came before its
    // deadline, was never set, or came after one that was surely due later.
    bool Seen(int signal, std::uint64_t time, std::uint64_t message);

  private:
    struct Deadline {
        int Signal = 0;
        std::uint64_t Earliest = 0, Latest = 0;
    };
    std::vector<Deadline> deadlines_;
    std::uint64_t message_ = 0;
    std::uint64_t due_before_ = 0;  // the latest earliest deadline of the earlier messages
    std::uint64_t due_in_this_ = 0; // the same of the signals seen in this message
};

// Answers the launch call with the report; the probe then ends.
[[noreturn]] void Finish(const Launch_Call& call);

} // namespace Vorn::Testing::Standin_Probe
