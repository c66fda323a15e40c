// A client process for the two-process test of the generated units. Its launch call brings
// the interface caps of the probe server's Held_Call, Named, Stream, Bank and Cap_Set objects;
// it runs its checks through the generated clients (and a few raw calls, for the error codes
// the clients do not report) and answers the launch call with the number of failed checks and
// a report of one line per check: "name: ok" or "name: FAIL what".
//
// Its Wait is held by the server until the test answers it from outside.
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "library/interfaces/caps/releasable_cap_set_client.hpp"
#include "library/interfaces/common/named_client.hpp"
#include "library/interfaces/held_call_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace I = Vorn::Interfaces;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

// The two codes below are what Raw_Error must read from a reply: 10 when the server no longer
// serves the identifier, 18 when a handler ended in an exception.
constexpr std::uint32_t Invalid_Operation = 10;
constexpr std::uint32_t Exception_Raised = 18;

// Handed over by address in main and used by the calls after that, so it has to outlive them;
// static storage sees to it.
std::array<std::uint8_t, SC::Invoke_Buffer_Size> invoke_buffer;
// Holds the text of the final reply, up to 4096 bytes, while the report itself grows without a
// limit.
std::array<char, 4096> report_area;
std::string report;
Word failures = 0;

// Adds one report line and is the one place that counts failures. The text in what is dropped when
// the check passed, so a check may fill it in either case.
void Result(const std::string& name, bool ok, const std::string& what = "") {
    report += name + (ok ? ": ok\n" : ": FAIL " + what + "\n");
    if (!ok)
        ++failures;
}

// Runs one check; an exception it did not expect fails it.
template <typename F> void Check(const std::string& name, F&& body) {
    // The body sets what to the values it saw before it returns, so a false result is reported
    // with them. When the body throws, that text is lost and the exception's own message takes its
    // place.
    try {
        std::string what;
        bool ok = body(what);
        Result(name, ok, what);
    } catch (const std::exception& failure) {
        Result(name, false, std::string("unexpected ") + failure.what());
    }
}

// The message of the Invocation_Error the call raises; "none" when it raises nothing.
template <typename F> std::string Failure(F&& call) {
    // Only Invocation_Error becomes a return value. Other exceptions pass through to Check, which
    // reports them as unexpected, so a wrong kind of failure cannot look like the expected one.
    try {
        call();
    } catch (const I::Objects::Invocation_Error& failure) {
        return failure.what();
    }
    return "none";
}

// The error code of a raw call of the method cap with the words.
std::uint32_t Raw_Error(Cap cap, std::initializer_list<Word> words) {
    // The same record carries the call out and the reply back, so the error code is read after the
    // invocation. The result comes back as a number, with no exception to catch; an empty list
    // makes a call without words.
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    for (Word word : words)
        SC::Send_Word(record, word);
    SC::Invoke_Capability(record);
    return Vorn::Invocation::Error_Code(record);
}

// The checks share server state, so their order matters. Name must be read before a handler fails,
// Wait_With relies on the number Wait was answered with, the range check relies on the two caps
// appended just before it, and held is closed last because many checks use it.
void Run(Cap held_cap, Cap named_cap, Cap stream_cap, Cap bank_cap, Cap set_cap) {
    I::Held_Call::Client::Held_Call_Client held(held_cap);
    I::Common::Named::Client::Named_Client named(named_cap);
    I::Streams::Stream::Client::Stream_Client stream(stream_cap);
    I::Storage::Bank::Client::Bank_Client bank(bank_cap);
    I::Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client set(set_cap);

    // Stands before the first Wait, when no call can be held yet, so the count has to be 0.
    Check("held call opens in two pages", [&](std::string& what) {
        const auto waiting = held.Waiting();
        what = std::to_string(waiting) + " waiting";
        return waiting == 0 && held.Is_Open() && held.Another_Method_Cap() != 0;
    });
    // Held by the server until the test answers 42.
    Check("a deferred wait is answered later", [&](std::string& what) {
        const auto answer = held.Wait();
        what = "answered " + std::to_string(answer);
        return answer == 42;
    });
    // The server keeps the 42 from the previous check, so this call is not held: 42 plus the 5
    // characters of "hello" gives 47.
    Check("a text argument arrives", [&](std::string& what) {
        const auto answer = held.Wait_With("hello");
        what = "answered " + std::to_string(answer);
        return answer == 47;
    });
    // The server gives this fixed name only until one of its units has caught a failure; after
    // that Name reports the failure.
    Check("a text result is whole", [&](std::string& what) {
        what = named.Name();
        return what == "interfaces probe server";
    });
    Check("a text result is cut to the caller's buffer", [&](std::string& what) {
        Invocation_Record record;
        // The call is built by hand to offer exactly 9 bytes. The local array has room for 16, so
        // it is not what cuts the text: "interfaces probe server" must come back as "interface",
        // with 9 in word 0.
        SC::Initialize_Send(record, named.Name_Method_Cap());
        SC::Receive_Buffer(record, 9);
        SC::Receive_Words(record, 1);
        SC::Invoke_Capability(record);
        std::array<char, 16> text{};
        const std::size_t copied = SC::Copy_Text(record, 16, text);
        what = std::to_string(SC::Get_Word_32(record, 0)) + " " + std::string(text.data(), copied);
        return SC::Get_Word_32(record, 0) == 9 && std::string(text.data(), copied) == "interface";
    });
    Check("bytes go out and come back", [&](std::string& what) {
        // The pattern i * 7 cut to a byte runs through all 256 values before it repeats (i = 37
        // gives 259, stored as 3), so lost or shifted bytes show up in the comparison.
        std::vector<std::uint8_t> sent(4000);
        for (std::size_t i = 0; i < sent.size(); ++i)
            sent[i] = static_cast<std::uint8_t>(i * 7);
        stream.Write(sent);
        // The room is larger than what was written, so the count must come from the stored bytes:
        // 4000, not 4096. The read also empties the stream, which the next check needs.
        std::vector<std::uint8_t> got(4096, 0xEE);
        const auto count = stream.Read(got);
        what = std::to_string(count) + " bytes";
        return count == sent.size() && std::equal(sent.begin(), sent.end(), got.begin());
    });
    Check("an ancestor cap serves the ancestor", [&](std::string& what) {
        // Written through the stream's client and read through a Reader client on the ancestor's
        // cap. Getting the 3 bytes back shows that both caps lead to one object.
        stream.Write(std::vector<std::uint8_t>{'a', 'b', 'c'});
        I::Streams::Reader::Client::Reader_Client reader(stream.Reader_Cap());
        std::array<std::uint8_t, 8> got{};
        const auto count = reader.Read(got);
        what = std::to_string(count) + " bytes";
        return count == 3 && got[0] == 'a' && got[2] == 'c' && stream.Reader_Cap() != 0;
    });
    Check("caps go in and come out", [&](std::string& what) {
        // The set starts empty and nothing else appends to it, so the length must be 2. Position 1
        // is the held object's cap, and a second client made from it must reach that object.
        set.Append(held.Held_Call_Cap());
        set.Append(named.Named_Cap());
        const auto length = set.Length();
        I::Held_Call::Client::Held_Call_Client copy(set.Get_Cap(1));
        const auto waiting = copy.Waiting();
        what = std::to_string(length) + " caps, " + std::to_string(waiting) + " waiting";
        return length == 2 && waiting == 0;
    });
    Check("a position out of range is refused", [&](std::string& what) {
        bool refused = false;
        // The two bad positions fail in different ways. Position 0 must raise Range_Error, which
        // Failure does not turn into text, so it is caught here; position 3, one past the two
        // caps, must raise an Invocation_Error that names the method.
        try {
            set.Get_Cap(0);
        } catch (const Vorn::Range_Error&) {
            refused = true;
        }
        what = Failure([&] { set.Get_Cap(3); });
        return refused && what == "Caps.Releasable_Cap_Set.Get_Cap";
    });
    Check("64-bit values and records travel", [&](std::string& what) {
        // The limit needs 33 bits, so a value cut to 32 bits would come back as 5. The server
        // derives the rest: twice the limit is 0x2'0000'000A and 7 + 1 is 8. The token's two
        // halves differ, so swapping them would show.
        I::Storage::Bank::Client::Bank_Client sub = bank.Create_Sub_Bank(0x1'0000'0005, 7);
        const auto usage = sub.Get_Usage();
        const auto token = bank.Observer_Token();
        what = std::to_string(usage.Count_1) + " " + std::to_string(usage.Count_2) + " " +
               std::to_string(usage.Count_3) + " " + std::to_string(usage.Count_4);
        return usage.Count_1 == 0x1'0000'0005 && usage.Count_2 == 7 &&
               usage.Count_3 == 0x2'0000'000A && usage.Count_4 == 8 &&
               token == 0x01234567'89ABCDEF && sub.Index() == 7;
    });
    Check("an exception in the server reaches the client", [&](std::string& what) {
        // The same failure is raised twice because the client's exception gives the operation's
        // name while the raw call gives the code. Name is read afterwards, when the server has
        // kept the failure's text.
        const std::string message = Failure([&] { held.Answer(666); });
        const std::uint32_t code = Raw_Error(held.Answer_Method_Cap(), {666});
        const std::string kept = named.Name();
        what = message + ", code " + std::to_string(code) + ", kept " + kept;
        return message == "Held_Call.Answer" && code == Exception_Raised &&
               kept == "Held_Call.Answer: probe: 666 is not an answer";
    });
    Check("an argument that does not decode is an exception", [&](std::string& what) {
        // 0x8000'0000 is one more than the largest std::int32_t, 2147483647, so it cannot become
        // the argument of Answer, and the kept message speaks of the number and not of the probe.
        const std::uint32_t code = Raw_Error(held.Answer_Method_Cap(), {0x8000'0000});
        what = "code " + std::to_string(code) + ", kept " + named.Name();
        return code == Exception_Raised &&
               what.find("number is not a natural number") != std::string::npos;
    });
    Check("a released object's identifier is not served", [&](std::string& what) {
        I::Held_Call::Client::Held_Call_Client other = held.Another();
        const auto waiting = other.Waiting();
        // Taken before Release, while the server still serves the object. The new object has no
        // answer yet, so if its identifier were still served the raw call would be held and not
        // refused.
        const Cap wait = other.Wait_Method_Cap();
        other.Release();
        const std::uint32_t code = Raw_Error(wait, {});
        const std::string message = Failure([&] { other.Wait(); });
        other.Close();
        what = std::to_string(waiting) + " waiting, code " + std::to_string(code) + ", " + message;
        return waiting == 0 && code == Invalid_Operation && message == "Held_Call.Wait";
    });
    Check("closing twice touches nothing", [&](std::string& what) {
        // Comes last, since held is of no use afterwards. The second Close and Release_And_Close
        // start from a closed client and must neither raise nor bring the interface back.
        held.Close();
        held.Close();
        held.Release_And_Close();
        what = "interface " + std::to_string(held.Get_Interface());
        return held.Get_Interface() == 0 && !held.Is_Open();
    });
}

} // namespace

int main() {
    // Has to come before the first invocation, the receive of the launch call just below.
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    // The launch call comes in parts of four caps; each part but the last is answered empty.
    std::vector<Cap> caps;
    Cap reply_cap = 0;
    // Five caps take two parts: four in the first, marked CONTINUED, and one in the last. Caps are
    // appended in order of arrival, because Run is given them by position.
    for (;;) {
        Invocation_Record part;
        SC::Initialize_Receive(part, 2);
        SC::Receive_Words(part, 8);
        SC::Receive_Caps(part, 4);
        SC::Invoke_Capability(part);
        for (int i = 0; i < Vorn::Invocation::Sent_Cap_Count(part); ++i)
            caps.push_back(part.Caps[static_cast<std::size_t>(i)]);
        // The last part's reply cap is kept and not answered here; the final report goes out on
        // it, so the launch call stays open while the checks run.
        if (!Vorn::Invocation::Has_Flag(part, Invocation_Flag::CONTINUED)) {
            reply_cap = part.Reply_Cap;
            break;
        }
        Invocation_Record empty;
        SC::Initialize_Reply(empty, part.Reply_Cap);
        SC::Invoke_Capability(empty);
    }
    // With another number of caps no check can run, and the report is a single failed "launch"
    // line with the count.
    if (caps.size() == 5)
        Run(caps[0], caps[1], caps[2], caps[3], caps[4]);
    else
        Result("launch", false, std::to_string(caps.size()) + " caps");

    // A report longer than the area loses its end, but the number of failures travels in a word of
    // its own and stays exact.
    const std::size_t length = std::min(report.size(), report_area.size());
    std::memcpy(report_area.data(), report.data(), length);
    Invocation_Record reply;
    SC::Initialize_Reply(reply, reply_cap);
    SC::Send_Word(reply, failures);
    SC::Send_Buffer(reply, static_cast<Word>(length), report_area.data(), false);
    SC::Invoke_Capability(reply);
    return 0;
}
