// Init's part in the boot modules' tests: a Vorn program that makes a module's caps as init
// makes them (device caps from the kernel caps, or caps the test gives) and serves them as the
// Get_Cap of a cap set, the module's cap 2.
//
// Its launch call: caps 1 the create-endpoint cap, 2 the port-range cap (kernel cap 21), 3 the
// device-page cap (23), 4 the boot-tag cap (25), 5 the interrupt cap (22), 6 on the test's own;
// the buffer a script, one line for each cap of the set in order:
//   cap N            the launch call's cap N
//   port A W F L     a port range: access A, width W, ports F to L
//   page P           the device page P
//   tag T            the boot tag of type T
//   interrupt V      the interrupt vector V
//   none             no cap (0)
// It answers the launch call with the Get_Cap cap, and then serves Get_Cap for ever: one word,
// the position from 1, answered with a copy of the cap there (an error outside the set).
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "library/interfaces/caps/cap_set.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
using Inv::Cap;
using Inv::Invocation_Flag;
using Inv::Invocation_Record;
using Inv::Word;

std::array<std::uint8_t, SC::Invoke_Buffer_Size> invoke_buffer{};

constexpr Cap Launch_Cap = 2;
constexpr std::size_t Create_Endpoint = 0;
constexpr std::size_t Port_Ranges = 1;
constexpr std::size_t Device_Pages = 2;
constexpr std::size_t Boot_Tags = 3;
constexpr std::size_t Interrupts = 4;

struct Launch {
    std::vector<Cap> Caps;
    std::string Script;
    Cap Reply = 0;
};

Launch Receive_Launch() {
    Launch launch;
    for (;;) {
        Invocation_Record part;
        SC::Initialize_Receive(part, Launch_Cap);
        SC::Expect_Buffer(part);
        SC::Receive_Buffer(part);
        SC::Receive_Words(part, 8);
        SC::Receive_Caps(part, 4);
        SC::Invoke_Capability(part);
        for (int i = 0; i < Inv::Sent_Cap_Count(part); ++i)
            launch.Caps.push_back(part.Caps[static_cast<std::size_t>(i)]);
        if (!Inv::Has_Flag(part, Invocation_Flag::CONTINUED)) {
            if (Inv::Has_Flag(part, Invocation_Flag::SEND_BUFFER) && part.Buffer_Address != 0)
                launch.Script.assign(
                    reinterpret_cast<const char*>(std::uintptr_t{part.Buffer_Address}),
                    part.Buffer_Length);
            launch.Reply = part.Reply_Cap;
            return launch;
        }
        Invocation_Record empty;
        SC::Initialize_Reply(empty, part.Reply_Cap);
        SC::Invoke_Capability(empty);
    }
}

Cap Given(const Launch& launch, std::size_t index) {
    return index < launch.Caps.size() ? launch.Caps[index] : Cap{0};
}

Cap Ask(Cap maker, std::initializer_list<Word> words) {
    if (maker == 0)
        return 0;
    Invocation_Record record;
    SC::Initialize_Send(record, maker);
    for (const Word word : words)
        SC::Send_Word(record, word);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

std::vector<Cap> Make_Caps(const Launch& launch) {
    std::vector<Cap> caps;
    std::istringstream lines(launch.Script);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        std::vector<Word> words;
        for (std::string field; fields >> field;)
            words.push_back(static_cast<Word>(std::stoul(field, nullptr, 0)));
        words.resize(4, 0);
        if (kind == "cap")
            caps.push_back(words[0] >= 1 ? Given(launch, words[0] - 1) : Cap{0});
        else if (kind == "port")
            caps.push_back(
                Ask(Given(launch, Port_Ranges), {words[0], words[1], words[2], words[3]}));
        else if (kind == "page")
            caps.push_back(Ask(Given(launch, Device_Pages), {words[0]}));
        else if (kind == "tag")
            caps.push_back(Ask(Given(launch, Boot_Tags), {words[0]}));
        else if (kind == "interrupt")
            caps.push_back(Ask(Given(launch, Interrupts), {words[0]}));
        else if (!kind.empty())
            caps.push_back(0);
    }
    return caps;
}

} // namespace

int main() {
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    const Launch launch = Receive_Launch();
    SC::Use_Capabilities(Given(launch, Create_Endpoint), 0, 0, 0);
    const std::vector<Cap> caps = Make_Caps(launch);

    const Cap receive = SC::Server::Create_Receive_Cap(Given(launch, Create_Endpoint));
    const Cap get = SC::Server::Create_Anonymous_Endpoint(
        Given(launch, Create_Endpoint), Vorn::Interfaces::Caps::Cap_Set::Get_Cap_Endpoint);
    Invocation_Record reply;
    SC::Initialize_Reply(reply, launch.Reply);
    SC::Send_Word(reply, 0);
    SC::Send_Cap(reply, get);
    SC::Invoke_Capability(reply);

    for (;;) {
        Invocation_Record call;
        SC::Initialize_Receive(call, receive);
        SC::Receive_Words(call, 8);
        SC::Receive_Caps(call, 4);
        SC::Invoke_Capability(call);
        if (Inv::Failed(call) || call.Reply_Cap == 0)
            continue;
        for (int i = 0; i < Inv::Sent_Cap_Count(call); ++i)
            SC::Delete_Cap(call.Caps[static_cast<std::size_t>(i)]);
        const Word position = SC::Get_Word_32(call, 0);
        const Cap reply_cap = call.Reply_Cap;
        Invocation_Record answer;
        SC::Initialize_Reply(answer, reply_cap);
        if (position < 1 || position > caps.size())
            SC::Send_Error(answer, Inv::Error_Kind::REQUEST_ERROR);
        else if (caps[position - 1] != 0)
            SC::Send_Cap(answer, caps[position - 1]);
        SC::Invoke_Capability(answer);
    }
}
