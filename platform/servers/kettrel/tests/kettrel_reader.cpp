// A client that waits for a surface's events in another process: launched with a Streams.Reader
// of the events and a cap to report on, and word 0 the number of events to wait for, it answers
// its launch call at once and then reads one event at a time, its calls held while there is
// none. Each read is reported as a call with the words count, kind, first, second and third
// (count 0 for a read that brought nothing); a read that fails is reported as 16#FFFFFFFF# and
// the error code, and ends it.
#include <array>

#include "library/interfaces/objects.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
using Reader = Vorn::Interfaces::Streams::Reader::Client::Reader_Client;
using Vorn::Invocation::Word;

// Reads that bring nothing (a read answered as the server hands over) besides the events.
constexpr Word Empty_Reads = 8;

Word Word_At(const std::array<std::uint8_t, 16>& bytes, std::size_t i) {
    return Word{bytes[4 * i]} | Word{bytes[4 * i + 1]} << 8 | Word{bytes[4 * i + 2]} << 16 |
           Word{bytes[4 * i + 3]} << 24;
}

void Report(Vorn::Invocation::Cap log, std::initializer_list<Word> words) {
    Vorn::Invocation::Invocation_Record call;
    SC::Initialize_Send(call, log);
    for (const Word word : words)
        SC::Send_Word(call, word);
    SC::Invoke_Capability(call);
}

} // namespace

int main() {
    using namespace Vorn::Testing::Standin_Probe;
    const Launch_Call call = Receive_Launch_Call();
    const Word events = call.Words.empty() ? 0 : call.Words[0];
    const Cap log = call.Caps.size() > 1 ? call.Caps[1] : 0;
    Reader reader(call.Caps.empty() ? 0 : call.Caps[0]);
    Vorn::Invocation::Invocation_Record reply;
    SC::Initialize_Reply(reply, call.Reply_Cap);
    SC::Invoke_Capability(reply);
    Word got = 0;
    for (Word reads = 0; got < events && reads < events + Empty_Reads; ++reads) {
        std::array<std::uint8_t, 16> event{};
        try {
            const std::uint64_t count = reader.Read(event);
            Report(log, {static_cast<Word>(count), Word_At(event, 0), Word_At(event, 1),
                         Word_At(event, 2), Word_At(event, 3)});
            got += count != 0 ? 1 : 0;
        } catch (const Vorn::Interfaces::Objects::Invocation_Error& failure) {
            Report(log, {0xFFFF'FFFF, failure.Code()});
            break;
        }
    }
    SC::exit(0);
}
