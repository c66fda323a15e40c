// The framework end to end: a real server process (probe_server.cpp) on the host kernel,
// called by the test as a client: dispatch, the two error answers, held calls answered in
// arrival order, and a signal that frees a held call.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "library/server/tests/probe_endpoints.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace Vorn::Server {
namespace {

using Host_Kernel::Host_Cap;
using Host_Kernel::Message;
using Host_Kernel::Received;
using Invocation::Error_Kind;
using Invocation::Word;

constexpr int Time_Limit_Ms = 10000;

class Probe_Client {
  public:
    Probe_Client() {
        Host_Kernel::Process_Options options;
        options.Name = "server-probe";
        options.Executable = VORN_PROBE_SERVER;
        std::string error;
        process_ = kernel_.Create_Process(options, error);
        EXPECT_NE(process_, 0u) << error;
    }

    // Sends the call; its answer is appended to Answers under the tag.
    void Call(std::string tag, Host_Cap cap, std::vector<Word> words = {}) {
        Message message;
        message.Words = std::move(words);
        kernel_.Host_Call(cap, message,
                          [this, tag](Received& answer) { Answers.emplace_back(tag, answer); });
    }

    bool Wait_For(std::size_t answers) {
        return kernel_.Run_Until([&] { return Answers.size() >= answers; }, Time_Limit_Ms);
    }

    // Lets the kernel run a little; for checking that nothing comes.
    void Settle() {
        kernel_.Run_Until([] { return false; }, 200);
    }

    std::vector<std::string> Tags() const {
        std::vector<std::string> tags;
        for (const auto& answer : Answers)
            tags.push_back(answer.first);
        return tags;
    }

    Host_Kernel::Kernel& Kernel() { return kernel_; }
    Host_Kernel::Process_Id Process() const { return process_; }

    std::vector<std::pair<std::string, Received>> Answers;

  private:
    Host_Kernel::Kernel kernel_;
    Host_Kernel::Process_Id process_ = 0;
};

TEST(Server_On_Host_Kernel, ServesHoldsAndReleasesCallsOfARealClient) {
    Probe_Client probe;
    ASSERT_NE(probe.Process(), 0u);
    auto& kernel = probe.Kernel();

    Message launch;
    launch.Caps = {kernel.Create_Endpoint_Cap(), kernel.Create_Signal_Cap()};
    kernel.Host_Call(kernel.Launch_Cap(probe.Process()), launch,
                     [&](Received& answer) { probe.Answers.emplace_back("launch", answer); });
    ASSERT_TRUE(probe.Wait_For(1));
    const Received launched = probe.Answers[0].second;
    ASSERT_FALSE(launched.Is_Error);
    ASSERT_EQ(launched.Caps.size(), 4u);
    const Host_Cap echo = launched.Caps[0], wait = launched.Caps[1], answer = launched.Caps[2],
                   extra = launched.Caps[3];

    probe.Call("extra", extra);
    ASSERT_TRUE(probe.Wait_For(2));
    const Received extras = probe.Answers[1].second;
    ASSERT_EQ(extras.Caps.size(), 3u);
    const Host_Cap raise = extras.Caps[0], echo_2 = extras.Caps[1], unknown = extras.Caps[2];

    probe.Call("echo", echo, {41});
    probe.Call("echo 2", echo_2, {41});
    probe.Call("unknown", unknown, {41});
    ASSERT_TRUE(probe.Wait_For(5));
    EXPECT_FALSE(probe.Answers[2].second.Is_Error);
    EXPECT_EQ(probe.Answers[2].second.Words, std::vector<Word>{42});
    EXPECT_TRUE(probe.Answers[3].second.Is_Error);
    EXPECT_EQ(probe.Answers[3].second.Error,
              static_cast<std::uint32_t>(Error_Kind::INVALID_OPERATION));
    EXPECT_TRUE(probe.Answers[4].second.Is_Error);
    EXPECT_EQ(probe.Answers[4].second.Error,
              static_cast<std::uint32_t>(Error_Kind::INVALID_ENDPOINT));

    // Held calls: answered when the answer comes, in the order they came, before the answer.
    probe.Answers.clear();
    probe.Call("wait 1", wait);
    probe.Call("wait 2", wait);
    probe.Settle();
    EXPECT_TRUE(probe.Answers.empty());
    probe.Call("answer", answer, {7});
    ASSERT_TRUE(probe.Wait_For(3));
    EXPECT_EQ(probe.Tags(), (std::vector<std::string>{"wait 1", "wait 2", "answer"}));
    EXPECT_EQ(probe.Answers[0].second.Words, std::vector<Word>{7});
    EXPECT_EQ(probe.Answers[1].second.Words, std::vector<Word>{7});

    // A signal the server raises for itself frees a held call through the signal handler.
    probe.Answers.clear();
    probe.Call("wait 3", wait);
    probe.Settle();
    EXPECT_TRUE(probe.Answers.empty());
    probe.Call("raise", raise);
    ASSERT_TRUE(probe.Kernel().Run_Until(
        [&] {
            for (const auto& a : probe.Answers)
                if (a.first == "wait 3")
                    return true;
            return false;
        },
        Time_Limit_Ms));
    for (const auto& [tag, got] : probe.Answers) {
        if (tag == "wait 3") {
            EXPECT_EQ(got.Words, std::vector<Word>{999});
        }
        if (tag == "raise") {
            EXPECT_EQ(got.Words, std::vector<Word>{0});
        }
    }
    EXPECT_TRUE(kernel.Alive(probe.Process()));
}

} // namespace
} // namespace Vorn::Server
