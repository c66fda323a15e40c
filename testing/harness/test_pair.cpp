// The host side of the interface tests (see test_pair.hpp).
#include "testing/harness/test_pair.hpp"

#include <utility>

namespace Vorn::Testing::Harness {

namespace {

using Host_Kernel::Host_Cap;
using Host_Kernel::Message;
using Host_Kernel::Received;

// Starts a test server and a client under one host kernel, passes the server's harness cap on to
// the client, and then runs cases by calling the client with their names. The constructor stops at
// the first step that fails and leaves the reason in setup_failure_, which Run checks first. The
// end of a process is noted in ends_ by a kernel callback and added to the failure texts. Each
// call waits at most 20000 ms.
constexpr int Time_Limit_Ms = 20000;

} // namespace

Test_Pair::Test_Pair(const Pair_Options& options) {
    // Set before the first process starts, so that one ending during setup is noted as well.
    kernel_.On_End = [this](const Host_Kernel::Process_End& end) {
        ends_.push_back(kernel_.Name(end.Process) +
                        " ended: " + std::string(Host_Kernel::Image(end.Reason)) + " " +
                        std::to_string(end.Status));
    };
    // Stays 0 when there is no server but is still sent as the third cap, so that the launchables
    // keep their positions.
    Host_Cap harness = 0;
    if (!options.Server.empty()) {
        server_ = Start("test-server", options.Server);
        if (server_ == 0)
            return;
        Message launch;
        launch.Caps = {kernel_.Create_Endpoint_Cap(), kernel_.Create_Signal_Cap()};
        Received answer;
        if (!Call_And_Wait(kernel_.Launch_Cap(server_), launch, answer))
            return;
        if (answer.Is_Error || answer.Caps.empty() || answer.Caps[0] == 0) {
            setup_failure_ = "the test server answered its launch without a harness cap";
            return;
        }
        harness = answer.Caps[0];
    }

    Message launch;
    launch.Caps = {kernel_.Create_Endpoint_Cap(), kernel_.Create_Signal_Cap(), harness};
    // These start before the client because their launch caps travel in its launch call.
    for (int i = 0; i < options.Launchable_Count; ++i) {
        const Host_Kernel::Process_Id process = Start("launchable", options.Launchable);
        if (process == 0)
            return;
        launch.Caps.push_back(kernel_.Launch_Cap(process));
    }
    client_ = Start("test-client", options.Client);
    if (client_ == 0)
        return;
    Received answer;
    if (!Call_And_Wait(kernel_.Launch_Cap(client_), launch, answer))
        return;
    if (answer.Is_Error)
        setup_failure_ = "the client refused its launch call";
}

Host_Kernel::Process_Id Test_Pair::Start(const std::string& name, const std::string& executable) {
    Host_Kernel::Process_Options options;
    options.Name = name;
    options.Executable = executable;
    std::string error;
    const Host_Kernel::Process_Id process = kernel_.Create_Process(options, error);
    if (process == 0)
        setup_failure_ = "cannot start " + executable + ": " + error;
    return process;
}

bool Test_Pair::Call_And_Wait(Host_Cap cap, Message message, Received& answer) {
    if (auto got = kernel_.Call_And_Wait(cap, std::move(message), Time_Limit_Ms)) {
        answer = std::move(*got);
        return true;
    }
    // A timeout during a case also lands in setup_failure_, so later Run calls return this text at
    // once and do not wait again.
    setup_failure_ = "no answer in time";
    for (const std::string& end : ends_)
        setup_failure_ += "; " + end;
    return false;
}

std::string Test_Pair::Run(std::string_view case_name) {
    if (!setup_failure_.empty())
        return setup_failure_;
    Message message;
    message.Words = {0};
    message.Has_Buffer = true;
    message.Buffer.assign(case_name.begin(), case_name.end());
    Received answer;
    // Drops the ends noted before this case, so the result names only processes that ended while
    // it ran.
    ends_.clear();
    if (!Call_And_Wait(kernel_.Launch_Cap(client_), std::move(message), answer))
        return setup_failure_;
    std::string result;
    if (answer.Is_Error)
        result = "the client's answer is an error " + std::to_string(answer.Error) + "\n";
    else if (!answer.Words.empty() && answer.Words[0] != 0)
        result.assign(answer.Buffer.begin(), answer.Buffer.end());
    // The client's text can lack a final newline, for example when it was cut at its size limit;
    // without one the first end line would run into it.
    if (!result.empty() && result.back() != '\n')
        result += '\n';
    // A process that ended makes the result non-empty, so the case counts as failed even if the
    // client answered 0.
    for (const std::string& end : ends_)
        result += end + "\n";
    return result;
}

} // namespace Vorn::Testing::Harness
