// The console module's probe: writes lines through console 1 (the generated Writer client) and
// through the output stream alone (a Writer client on the Write method cap), then switches with
// console 3 to the new console it is given, and writes again. Its launch call brings console 1,
// the output stream, console 3 and the new console's Writer.
#include <string>
#include <string_view>

#include "library/interfaces/streams/writer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
using Writer_Client = Vorn::Interfaces::Streams::Writer::Client::Writer_Client;
using namespace Vorn::Testing::Standin_Probe;

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    const auto cap = [&](std::size_t i) { return i < call.Caps.size() ? call.Caps[i] : Cap{0}; };
    Writer_Client console(cap(0));
    Writer_Client output;
    const std::array<Cap, 1> write{cap(1)};
    output.Initialize_From_Method_Caps(write);

    Check("console 1 takes a line", [&](std::string&) {
        console.Write(Bytes("init: one\n"));
        return true;
    });
    Check("the output stream takes lines", [&](std::string&) {
        output.Write(Bytes("two lines\nthree\n"));
        return true;
    });
    Check("a long line and control bytes", [&](std::string&) {
        output.Write(Bytes(std::string(100, 'x') + "\ntab\tand\x01"
                                                   "bell\n"));
        return true;
    });
    Check("an empty write is answered", [&](std::string&) {
        console.Write({});
        return true;
    });
    Check("console 3 takes the new console", [&](std::string& what) {
        Vorn::Invocation::Invocation_Record record;
        SC::Initialize_Send(record, cap(2));
        SC::Send_Cap(record, cap(3));
        SC::Invoke_Capability(record);
        const bool failed = Vorn::Invocation::Failed(record);
        what = "error " + std::to_string(Vorn::Invocation::Error_Code(record));
        return !failed;
    });
    Check("a write after the switch is answered", [&](std::string&) {
        console.Write(Bytes("after the switch\n"));
        return true;
    });
    Check("console 3 with nothing is answered", [&](std::string& what) {
        const Raw_Answer answer = Raw_Call(cap(2), {7, 8, 9});
        what = "error " + std::to_string(answer.Error);
        return answer.Error == 0;
    });
    Check("the output stream still forwards", [&](std::string&) {
        output.Write(Bytes("last\n"));
        return true;
    });
    Finish(call);
}
