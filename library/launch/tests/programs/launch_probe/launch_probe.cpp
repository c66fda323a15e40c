// The launch tests' probe program: greets by its arguments, answers with results, and fails
// or crashes when asked.
#include "library/launch/tests/programs/launch_probe/launch_probe_main.hpp"

#include <string>

#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"
#include "library/runtime/command_arguments.hpp"
#include "library/runtime/crtl_stdio.hpp"

namespace Vorn::Tests::Launch_Probe {

namespace {

namespace Stdio = Crtl::Stdio;

void Write(Stdio::Stream stream, std::string_view text) {
    Stdio::fwrite(text.data(), 1, text.size(), stream);
}

} // namespace

void Run(std::string_view name, std::uint32_t count, bool loud, std::string_view greeting,
         std::uint32_t status, bool crash, std::string_view raise, bool copy,
         Invocation::Cap& echo) {
    // Copies standard input until a read gives 0 bytes, and passes on just the n bytes that were
    // read, so a short last chunk doesn't bring old bytes along.
    if (copy) {
        char chunk[512];
        for (std::size_t n;
             (n = Stdio::fread(chunk, 1, sizeof chunk, Stdio::Standard_Input_Stream)) > 0;)
            Write(Stdio::Standard_Output_Stream, {chunk, n});
    }
    std::string line = std::string(greeting) + ", " + std::string(name) + "!";
    // Changes the letters a to z and leaves other bytes as they are, so a UTF-8 name stays intact.
    if (loud)
        for (char& c : line)
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    for (std::uint32_t i = 0; i < count; ++i)
        Write(Stdio::Standard_Output_Stream, line + "\n");
    Write(Stdio::Standard_Error_Stream, "launch_probe: greeted " + std::to_string(count) + "\n");

    // The results are set before the program can crash or raise, so a launch that ends badly has
    // results pending as well. With a count of 0 nothing is greeted, but the line is still a
    // result.
    auto& call = Program_Launch_Call();
    Command_Line::Launch::Set_Result_Natural(call, 1, static_cast<int>(count));
    Command_Line::Launch::Add_Result_Item(call, line);
    echo = System_Calls::Server::Create_Anonymous_Endpoint(
        System_Calls::Create_Endpoint_Capability(), 0x1A0C'4E5Bu);
    if (crash)
        __builtin_trap();
    if (!raise.empty()) {
        // Written without a line end just before the exception, so this text may still be buffered
        // when the failure is handled.
        Write(Stdio::Standard_Output_Stream, raise);
        throw Program_Error(std::string(raise));
    }
    Command_Arguments::Set_Exit_Status(static_cast<int>(status));
}

void Serve() {}

} // namespace Vorn::Tests::Launch_Probe
