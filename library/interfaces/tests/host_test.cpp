// Generated clients and servers in two processes on the host kernel. The test launches the
// probe server (probe_server.cpp), asks its interface caps for method and ancestor caps the
// way the protocol allows and forbids, then launches the probe client (probe_client.cpp) on
// those caps, answers the client's held Wait from outside once the server holds it, and reads
// the client's report.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/host_kernel.hpp"

namespace {

using Vorn::Host_Kernel::Host_Cap;
using Vorn::Host_Kernel::Message;
using Vorn::Host_Kernel::Received;
using Vorn::Invocation::Word;

constexpr int Time_Limit_Ms = 10000;
constexpr std::uint32_t Invalid_Operation = 10;

class Two_Processes : public ::testing::Test {
  protected:
    Vorn::Host_Kernel::Process_Id Start(const char* name, const char* executable) {
        Vorn::Host_Kernel::Process_Options options;
        options.Name = name;
        options.Executable = executable;
        std::string error;
        auto process = kernel.Create_Process(options, error);
        EXPECT_NE(process, 0u) << error;
        return process;
    }

    // A call and its answer, waited for.
    Received Call(Host_Cap cap, Message message) {
        auto got = kernel.Call_And_Wait(cap, std::move(message), Time_Limit_Ms);
        EXPECT_TRUE(got.has_value());
        return got.value_or(Received{});
    }
    Received Call(Host_Cap cap, std::vector<Word> words) {
        Message message;
        message.Words = std::move(words);
        return Call(cap, std::move(message));
    }

    Vorn::Host_Kernel::Kernel kernel;
};

TEST_F(Two_Processes, GeneratedClientsCallGeneratedServersForEveryShape) {
    const auto server = Start("interfaces-probe-server", VORN_PROBE_SERVER);
    const auto client = Start("interfaces-probe-client", VORN_PROBE_CLIENT);
    ASSERT_NE(server, 0u);
    ASSERT_NE(client, 0u);

    Message launch;
    launch.Caps = {kernel.Create_Endpoint_Cap()};
    const Received launched = Call(kernel.Launch_Cap(server), launch);
    ASSERT_FALSE(launched.Is_Error);
    ASSERT_EQ(launched.Caps.size(), 4u);
    const Host_Cap held = launched.Caps[0], named = launched.Caps[1];
    const Host_Cap cap_set = kernel.Published(server);
    ASSERT_NE(cap_set, 0u);

    // The interface endpoint of Held_Call (six method slots, one ancestor) and of Named (one
    // slot, no ancestor: word 0 is not read).
    struct Request {
        const char* what;
        Host_Cap cap;
        std::vector<Word> words;
        std::size_t caps; // the caps of the answer, or
        bool refused;     // INVALID_OPERATION
    };
    const std::vector<Request> requests = {
        {"no words", held, {}, 4, false},
        {"(0, 4)", held, {0, 4}, 2, false},
        {"(0, 5, 1)", held, {0, 5, 1}, 1, false},
        {"(0, 0, 9)", held, {0, 0, 9}, 4, false},
        {"(0, 2, 0)", held, {0, 2, 0}, 0, false},
        {"(0, 6)", held, {0, 6}, 0, true},
        {"(0, 6, 0)", held, {0, 6, 0}, 0, true},
        {"a First that would wrap", held, {0, 0xFFFF'FFFE, 4}, 0, true},
        {"(1)", held, {1}, 1, false},
        {"(2)", held, {2}, 0, true},
        {"Named (5)", named, {5}, 1, false},
        {"Named (0, 1)", named, {0, 1}, 0, true},
        {"Named (0, 0, 0)", named, {0, 0, 0}, 0, false},
    };
    for (const Request& r : requests) {
        const Received got = Call(r.cap, r.words);
        EXPECT_EQ(got.Is_Error, r.refused) << r.what;
        if (r.refused) {
            EXPECT_EQ(got.Error, Invalid_Operation) << r.what;
            continue;
        }
        EXPECT_EQ(got.Caps.size(), r.caps) << r.what;
    }
    // The Common.Resource cap answers with the one Release cap.
    const Received resource = Call(held, std::vector<Word>{1});
    ASSERT_EQ(resource.Caps.size(), 1u);
    EXPECT_EQ(Call(resource.Caps[0], std::vector<Word>{}).Caps.size(), 1u);
    EXPECT_TRUE(Call(resource.Caps[0], std::vector<Word>{0, 1}).Is_Error);

    const Received waiting_cap = Call(held, std::vector<Word>{0, 3, 1});
    const Received answer_cap = Call(held, std::vector<Word>{0, 4, 1});
    ASSERT_EQ(waiting_cap.Caps.size(), 1u);
    ASSERT_EQ(answer_cap.Caps.size(), 1u);

    Message run;
    run.Caps = {held, named, launched.Caps[2], launched.Caps[3], cap_set};
    run.Has_Buffer = true;
    run.Writable = true;
    run.Buffer.assign(4096, 0);
    bool reported = false;
    Received report;
    kernel.Host_Call(kernel.Launch_Cap(client), run, [&](Received& in) {
        report = in;
        reported = true;
    });

    // The client's Wait is held by the server until it is answered from here.
    bool held_once = false;
    for (int tries = 0; tries < 500 && !held_once && !reported; ++tries) {
        const Received waiting = Call(waiting_cap.Caps[0], std::vector<Word>{});
        held_once = !waiting.Words.empty() && waiting.Words[0] == 1;
        if (!held_once)
            kernel.Run_Until([] { return false; }, 10);
    }
    ASSERT_TRUE(held_once) << "the server never held the client's Wait";
    EXPECT_FALSE(reported);
    const Received answered = Call(answer_cap.Caps[0], std::vector<Word>{42});
    EXPECT_FALSE(answered.Is_Error);

    ASSERT_TRUE(kernel.Run_Until([&] { return reported; }, Time_Limit_Ms));
    ASSERT_FALSE(report.Is_Error);
    const std::string text(report.Buffer.begin(), report.Buffer.end());
    std::istringstream lines(text.c_str());
    std::set<std::string> passed;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("FAIL"), std::string::npos) << line;
        if (line.size() > 4 && line.ends_with(": ok"))
            passed.insert(line.substr(0, line.size() - 4));
    }
    for (const char* check :
         {"held call opens in two pages", "a deferred wait is answered later",
          "a text argument arrives", "a text result is whole",
          "a text result is cut to the caller's buffer", "bytes go out and come back",
          "an ancestor cap serves the ancestor", "caps go in and come out",
          "a position out of range is refused", "64-bit values and records travel",
          "an exception in the server reaches the client",
          "an argument that does not decode is an exception",
          "a released object's identifier is not served", "closing twice touches nothing"})
        EXPECT_EQ(passed.count(check), 1u) << check << "\n" << text;
    ASSERT_FALSE(report.Words.empty());
    EXPECT_EQ(report.Words[0], 0u);
    EXPECT_TRUE(kernel.Alive(server));
}

} // namespace
