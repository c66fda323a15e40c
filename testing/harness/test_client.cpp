// The client program's main loop: the launch call brings the primitive caps, the harness cap of
// the test server and the launchable processes; then each call on the launch endpoint names a
// case, which runs and is answered with its failures (an empty text when it passed).
#include "testing/harness/test_client.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Testing::Harness {

namespace {

namespace SC = System_Calls;
using Invocation::Invocation_Flag;
using Invocation::Invocation_Record;
using Invocation::Word;

// Runs registered test cases inside the client process and reports their failures to the host.
// Static registration objects fill the case and helper tables before main starts; Receive_Launch
// then collects the caps in given_caps, and main loops over receiving a name, running that case
// and answering. Checks append to the shared failures text, which is cleared at the start of a
// case and sent at its end. A process launched as a helper stays in Receive_Launch and does not
// reach the case loop.
constexpr Cap Launch_Endpoint = 2;
// A failure text longer than this is cut: of 5000 characters the first 4096 are sent.
constexpr std::size_t Answer_Size = 4096;

alignas(16) std::array<std::uint8_t, SC::Invoke_Buffer_Size> invoke_buffer;
// Each receive overwrites this area, so a name viewed in it holds only until the next one.
alignas(16) std::array<std::uint8_t, 4096> instruction;
alignas(16) std::array<char, Answer_Size> answer;

// Positions carry the meaning, so caps are kept in arrival order and a null harness cap still
// takes its place. In a helper these are simply the caps its case passed.
std::vector<Cap> given_caps; // create-endpoint, create-signal, harness, launchables
std::string failures;

// A function-local static is built on first use, so registrations in other source files can run
// before this file's own globals are initialized. The transparent std::less<> allows lookup by
// string_view.
std::map<std::string, Helper_Procedure, std::less<>>& Helpers() {
    static std::map<std::string, Helper_Procedure, std::less<>> helpers;
    return helpers;
}

std::map<std::string, Case_Procedure, std::less<>>& Cases() {
    static std::map<std::string, Case_Procedure, std::less<>> cases;
    return cases;
}

// Gives 0 when fewer than three caps arrived; Object_Cap and Take_Log then return empty results
// without making a call.
Cap Harness_Cap() {
    return given_caps.size() > 2 ? given_caps[2] : 0;
}

// Receives one call on the launch endpoint, its buffer into the instruction area.
Invocation_Record Receive_Instruction() {
    Invocation_Record record;
    SC::Initialize_Receive(record, Launch_Endpoint);
    SC::Receive_Words(record, Invocation::Max_Words);
    SC::Receive_Caps(record, Invocation::Max_Caps);
    SC::Send_Buffer(record, static_cast<Word>(instruction.size()), instruction.data(), true);
    SC::Invoke_Capability(record);
    return record;
}

void Answer(Cap reply_cap, Word status, std::string_view text) {
    const std::size_t length = std::min(text.size(), answer.size());
    std::copy_n(text.begin(), length, answer.begin());
    Invocation_Record reply;
    SC::Initialize_Reply(reply, reply_cap);
    SC::Send_Word(reply, status);
    // An empty text sends no buffer at all, so the status word alone tells the result.
    if (length != 0)
        SC::Send_Buffer(reply, static_cast<Word>(length), answer.data(), false);
    SC::Invoke_Capability(reply);
}

// The launch call, in parts when it carries more than four caps. A call from the host names
// no helper; a helper's call from a case names it in its buffer, and the helper runs here.
void Receive_Launch() {
    for (;;) {
        Invocation_Record part = Receive_Instruction();
        for (int i = 0; i < Invocation::Sent_Cap_Count(part); ++i)
            given_caps.push_back(Invocation::Sent_Cap(part, i));
        // All parts must be gathered before the caps are used. Six caps arrive as four and then
        // two: the first part is answered with 0 so that the caller goes on, and the second
        // completes the list.
        if (Invocation::Has_Flag(part, Invocation_Flag::CONTINUED)) {
            Answer(part.Reply_Cap, 0, {});
            continue;
        }
        std::size_t length = 0;
        if (Invocation::Has_Flag(part, Invocation_Flag::SEND_BUFFER))
            length = std::min<std::size_t>(part.Buffer_Length, instruction.size());
        if (length == 0) {
            // An empty name means a launch by the host. The primitive caps are set before the
            // answer, since the next call may already be a case that needs them.
            SC::Use_Capabilities(given_caps.empty() ? 0 : given_caps[0], 0, 0,
                                 given_caps.size() > 1 ? given_caps[1] : 0);
            Answer(part.Reply_Cap, 0, {});
            return;
        }
        const std::string name(reinterpret_cast<const char*>(instruction.data()), length);
        std::vector<Word> words;
        for (int i = 0; i < Invocation::Sent_Word_Count(part); ++i)
            words.push_back(Invocation::Sent_Word(part, i));
        const auto found = Helpers().find(name);
        // Answering before the routine runs lets Start_Helper return, so case and helper can
        // proceed side by side. Status 1 tells the case that no helper has this name.
        Answer(part.Reply_Cap, found == Helpers().end() ? 1 : 0, {});
        if (found != Helpers().end()) {
            try {
                found->second(given_caps, words);
            } catch (...) {
                // A helper's failure shows in the case that waits for it.
            }
        }
        // Keeps the helper process alive and out of main's case loop; calls that still arrive are
        // received but not answered.
        for (;;)
            Receive_Instruction();
    }
}

void Run_Case(std::string_view name) {
    failures.clear();
    const auto found = Cases().find(name);
    if (found == Cases().end()) {
        failures = "no case named " + std::string(name);
        return;
    }
    try {
        // The result is dropped on purpose: taking the log empties it on the server, so the case
        // sees only calls made after this point. Inside the try, an exception from here is
        // recorded too.
        Take_Log();
        found->second();
    } catch (const std::exception& error) {
        Record_Failure("case", 0, std::string("exception: ") + error.what());
    } catch (...) {
        Record_Failure("case", 0, "an exception that is not a std::exception");
    }
}

} // namespace

// The first registration of a name stays; emplace ignores a later one with the same name.
Helper_Registration::Helper_Registration(std::string_view name, Helper_Procedure run) {
    Helpers().emplace(std::string(name), run);
}

void Start_Helper(int launchable, std::string_view name, std::span<const Cap> caps,
                  std::span<const Word> words) {
    Invocation_Record record;
    SC::Initialize_Send(record, Launchable_Cap(launchable));
    for (Word word : words)
        SC::Send_Word(record, word);
    for (Cap cap : caps)
        SC::Send_Cap(record, cap);
    SC::Send_Text(record, name);
    SC::Receive_Words(record, 1);
    SC::Invoke_Capability(record);
    // The call must be known to have succeeded before word 0 is read as the helper's status, where
    // anything but 0 is a failure.
    if (Invocation::Failed(record) || SC::Get_Word_32(record, 0) != 0)
        Record_Failure("helper", 0, "the helper " + std::string(name) + " did not start");
}

Case_Registration::Case_Registration(std::string_view name, Case_Procedure run) {
    Cases().emplace(std::string(name), run);
}

void Record_Failure(const char* file, int line, const std::string& text) {
    std::string_view path(file);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    failures += std::string(path) + ":" + std::to_string(line) + ": " + text + "\n";
}

void Check_One_Call_Sent(const std::vector<Logged_Call>& calls, const std::vector<Word>& words,
                         const char* calls_text, const char* words_text, const char* file,
                         int line) {
    // Returning here keeps calls[0] below from being read on an empty list.
    if (calls.size() != 1) {
        Record_Failure(file, line,
                       std::string(calls_text) + " holds " + Show(calls.size()) +
                           " calls, expected one");
        return;
    }
    const std::string sent = std::string(calls_text) + "[0].Sent_Words()";
    const std::string expected = "{" + std::string(words_text) + "}";
    Check_Equal(calls[0].Sent_Words(), words, sent.c_str(), expected.c_str(), file, line);
}

Cap Object_Cap(int index) {
    // A negative index is refused before the cast to Word, which would turn it into a large
    // positive one.
    if (index < 0 || Harness_Cap() == 0)
        return 0;
    Invocation_Record record;
    SC::Initialize_Send(record, Harness_Cap());
    SC::Send_Word(record, static_cast<Word>(Harness_Request::OBJECT_CAPS));
    SC::Send_Word(record, static_cast<Word>(index));
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    // The server answers with up to four caps from the index on, and only the first is used here.
    // An index past its last object brings no caps, so the missing flag gives 0.
    if (Invocation::Failed(record) || !Invocation::Has_Flag(record, Invocation_Flag::SEND_CAPS))
        return 0;
    return record.Caps[0];
}

// Taking is destructive: a second call right after the first returns none of the same calls. A
// failed call or a reply without a buffer looks the same as an empty log.
std::vector<Logged_Call> Take_Log() {
    if (Harness_Cap() == 0)
        return {};
    Invocation_Record record;
    SC::Initialize_Send(record, Harness_Cap());
    SC::Send_Word(record, static_cast<Word>(Harness_Request::TAKE_LOG));
    SC::Receive_Buffer(record);
    SC::Invoke_Capability(record);
    if (Invocation::Failed(record) || !Invocation::Has_Flag(record, Invocation_Flag::SEND_BUFFER))
        return {};
    const std::size_t length = std::min<std::size_t>(record.Buffer_Length, SC::Buffer_Length());
    // The bytes lie in the shared invoke buffer, so they are decoded at once, before another call
    // can reuse it.
    return Decode_Log(std::span<const std::uint8_t>(SC::Buffer_Address(), length));
}

Cap Launchable_Cap(int index) {
    const std::size_t at = 3 + static_cast<std::size_t>(index);
    // Launchables follow the three fixed caps, so index 0 is given_caps[3]. The sign test matters:
    // index -1 would wrap round to position 2, the harness cap.
    return index >= 0 && at < given_caps.size() ? given_caps[at] : 0;
}

} // namespace Vorn::Testing::Harness

int main() {
    using namespace Vorn::Testing::Harness;
    // The invoke buffer has to be in place before Receive_Launch makes the first invocation.
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    Receive_Launch();
    for (;;) {
        const Invocation_Record call = Receive_Instruction();
        std::size_t length = 0;
        if (Vorn::Invocation::Has_Flag(call, Vorn::Invocation::Invocation_Flag::SEND_BUFFER))
            length = std::min<std::size_t>(call.Buffer_Length, instruction.size());
        Run_Case(std::string_view(reinterpret_cast<const char*>(instruction.data()), length));
        Answer(call.Reply_Cap, failures.empty() ? 0 : 1, failures);
    }
}
