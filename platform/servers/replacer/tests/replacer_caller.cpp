// A process that keeps calling a server: launched with a Streams.Releasable_Writer and a count,
// it answers its launch call at once and then writes that many lines through the writer, "c0001"
// and so on, and last "end" followed by the number of writes that failed.
#include <string>
#include <string_view>

#include "library/interfaces/objects.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
using Writer = Vorn::Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client;

bool Write(Writer& writer, std::string_view text) {
    try {
        writer.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        return true;
    } catch (const Vorn::Interfaces::Objects::Invocation_Error&) {
        return false;
    }
}

} // namespace

int main() {
    using namespace Vorn::Testing::Standin_Probe;
    const Launch_Call call = Receive_Launch_Call();
    const Word lines = call.Words.empty() ? 0 : call.Words[0];
    Writer writer(call.Caps.empty() ? 0 : call.Caps[0]);
    Vorn::Invocation::Invocation_Record reply;
    SC::Initialize_Reply(reply, call.Reply_Cap);
    SC::Invoke_Capability(reply);
    Word failed = 0;
    for (Word i = 1; i <= lines; ++i) {
        std::string number = std::to_string(i);
        if (!Write(writer, "c" + std::string(4 - std::min<std::size_t>(number.size(), 4), '0') +
                               number + "\n"))
            ++failed;
    }
    Write(writer, "end " + std::to_string(failed) + "\n");
    SC::exit(0);
}
