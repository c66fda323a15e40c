// Kettrel replaced through the Replacer on the host kernel: Glemmer's test surface is its root,
// the replacer stand-in runs over the kernel's replacement mechanism, and a probe program acts
// as the display's clients, with a second process waiting in a read of a surface's events. The
// host keeps logs of what reaches the caps the probe hands Kettrel (a surface's notify cap, the
// window requests) and of each read of that process, for the probe to ask.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/servers/file/tests/servers_host.hpp"
#include "platform/servers/kettrel/tests/kettrel_probe_scenarios.hpp"

namespace {

namespace Scenario = Vorn::Kettrel_Probe::Scenario;
namespace Failing_Version = Vorn::Kettrel_Probe::Failing_Version;
namespace Caps = Vorn::Kettrel_Probe::Caps;
namespace Log = Vorn::Kettrel_Probe::Log;
using Vorn::Host_Kernel::Message;
using Vorn::Host_Kernel::Received;
using Vorn::Testing::Server_Tests::Host_Cap;
using Vorn::Testing::Server_Tests::Word;
using Report = Vorn::Testing::Standins::Probe_Report;

constexpr Vorn::Host_Kernel::Endpoint_Id Log_Endpoint = 0x4B45'5454'0000'0001ull;
constexpr Vorn::Host_Kernel::Endpoint_Id Logs_Endpoint = 0x4B45'5454'0000'0002ull;

class Kettrel_Replacement : public Vorn::Testing::Server_Tests::Servers_Host {
  protected:
    Kettrel_Replacement() {
        const Server replacer = Start("replacer", VORN_REPLACER,
                                      {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                       {"Processes.Kernel_Replacer", kernel.Kernel_Cap(32)}});
        EXPECT_TRUE(replacer.Success) << replacer.Failure;
        caps_.assign(Caps::Count, 0);
        caps_[Caps::Replacer] = replacer.Results.empty() ? 0 : replacer.Results[0];
        caps_[Caps::Kettrel] = kernel.Launcher_Cap("kettrel", VORN_KETTREL, "");
        caps_[Caps::Reader] = kernel.Launcher_Cap("reader", VORN_KETTREL_READER, "");
        caps_[Caps::Cap_Sets] = Cap_Sets(VORN_CAP_SETS);
        caps_[Caps::Create_Endpoint] = kernel.Create_Endpoint_Cap();
        caps_[Caps::Create_Signal] = kernel.Create_Signal_Cap();
        caps_[Caps::Bank] = kernel.New_Bank();
        caps_[Caps::Test_Surface] = Start_Glemmer();
        caps_[Caps::Logs] = kernel.Create_Host_Endpoint(Logs_Endpoint, 0, [this](Received& in) {
            Message answer;
            const Word log = in.Words.empty() ? 0 : in.Words[0];
            const Word index = in.Words.size() > 1 ? in.Words[1] : 0;
            const std::vector<std::vector<Word>>& entries = logs_[log];
            answer.Words = {static_cast<Word>(entries.size())};
            if (index < entries.size())
                answer.Words.insert(answer.Words.end(), entries[index].begin(),
                                    entries[index].end());
            if (in.Reply != 0)
                kernel.Host_Reply(in.Reply, std::move(answer));
        });
        caps_[Caps::Reader_Log] = Log_Cap(Log::Reader);
        caps_[Caps::Notify_Log] = Log_Cap(Log::Notify);
        caps_[Caps::Requests_Log] = Log_Cap(Log::Requests);
    }

    // Glemmer started as Processes.Launch's Launch starts it: it publishes its test surface.
    Host_Cap Start_Glemmer() {
        Vorn::Host_Kernel::Process_Options options;
        options.Name = "glemmer";
        options.Executable = VORN_GLEMMER;
        options.Create_Endpoint_Second = true;
        std::string error;
        const auto glemmer = kernel.Create_Process(options, error);
        EXPECT_NE(glemmer, 0u) << error;
        Host_Cap surface = 0;
        kernel.Run_Until(
            [&] {
                surface = kernel.Published(glemmer);
                return surface != 0 || !kernel.Alive(glemmer);
            },
            Vorn::Testing::Standins::Time_Limit_Ms);
        EXPECT_NE(surface, 0u) << "glemmer published no surface";
        return surface;
    }

    // A cap whose calls and signals the host keeps in the log, each its words.
    Host_Cap Log_Cap(Word log) {
        return kernel.Create_Host_Endpoint(Log_Endpoint, log, [this, log](Received& in) {
            logs_[log].push_back(in.Words);
            for (const Host_Cap cap : in.Caps)
                kernel.Release(cap);
            if (in.Reply != 0)
                kernel.Host_Reply(in.Reply, Message{});
        });
    }

    // The scenario's report; the processes it started are all gone at its end.
    Report Probe(std::vector<Word> words) {
        const std::size_t before = kernel.Live_Processes();
        Report report = Run_Probe(VORN_KETTREL_PROBE, caps_, std::move(words));
        kernel.Run_Until([&] { return kernel.Live_Processes() <= before; }, 5000);
        EXPECT_EQ(kernel.Live_Processes(), before) << "processes left running";
        return report;
    }

    std::vector<Host_Cap> caps_;
    std::map<Word, std::vector<std::vector<Word>>> logs_;
};

TEST_F(Kettrel_Replacement, ARunningDisplayIsHandedOverWithItsSurfacesEventsGrabAndHeldRead) {
    Expect_Passed(Probe({Scenario::Hand_Over}),
                  {"the newer surface is the master, widened",
                   "both surfaces are drawn on the root", "the reader process waits for a's events",
                   "the replacement commits", "the old process is retired",
                   "the new version's own display cap is retired",
                   "the display keeps both surfaces and their tiling",
                   "the events not read yet are still there",
                   "the grab goes on and the held read is answered by the new version",
                   "a surface's buffer is the one its client mapped",
                   "the notify cap given before is signalled by the new version",
                   "window requests go to the cap given before",
                   "the display lock answers from the new version",
                   "the new version is replaced in its turn through the same caps"});
}

TEST_F(Kettrel_Replacement, ANewVersionThatRefusesDiesOrIsLetGoOfLeavesTheOldOneServing) {
    struct Case {
        const char* Title;
        Word How;
    };
    const std::vector<Case> cases = {
        {"a new version that refuses its launch", Failing_Version::Refuses},
        {"a new version killed after it answered", Failing_Version::Killed},
        {"a replacement released after the new version answered", Failing_Version::Released},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        Expect_Passed(Probe({Scenario::Rolled_Back, c.How}),
                      {"the surface is focused and drawn", "the new version does not take over",
                       "input reaches the old version with no call made",
                       "the old version keeps its surface", "the root shows what the surface drew",
                       "damage reaches the root", "a sound version takes over after it"});
    }
}

} // namespace
