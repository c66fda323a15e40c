// Kettrel replaced through the Replacer on the host kernel: Glemmer's test surface is its root,
// the replacer stand-in runs over the kernel's replacement mechanism, and a probe program acts
// as the display's clients, with a second process waiting in a read of a surface's events. The
// host keeps logs of what reaches the caps the probe hands Kettrel (a surface's notify cap, the
// window requests) and of each read of that process, for the probe to ask. Kettrel's settings
// are a directory server's, over a host folder the test writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// Builds, for each test, a host kernel with the servers the display needs, gathers their caps in
// one vector and hands it to a probe program. The constructor fills the vector slot by slot; each
// test then sends a scenario word, and in one case a further choice, through Probe and checks the
// steps that come back. Messages on the log caps are appended to logs_ by handlers that run in the
// host, and the probe reads them back through the Logs cap, so both sides must use the same log
// numbers.
constexpr Vorn::Host_Kernel::Endpoint_Id Log_Endpoint = 0x4B45'5454'0000'0001ull;
// The cap that reads the logs has an endpoint number of its own. The three caps that write them
// share Log_Endpoint and are told apart by the log number given beside it.
constexpr Vorn::Host_Kernel::Endpoint_Id Logs_Endpoint = 0x4B45'5454'0000'0002ull;

class Kettrel_Replacement : public Vorn::Testing::Server_Tests::Servers_Host {
  protected:
    // A failed EXPECT doesn't end a constructor: the failure is recorded, the slot concerned gets
    // 0 and the setup goes on to the next cap.
    Kettrel_Replacement() {
        const Server replacer = Start("replacer", VORN_REPLACER,
                                      {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                       {"Processes.Kernel_Replacer", kernel.Kernel_Cap(32)}});
        EXPECT_TRUE(replacer.Success) << replacer.Failure;
        // The vector takes its full length first because the slots are addressed by the Caps
        // constants, not appended. A slot that nothing below fills stays 0.
        caps_.assign(Caps::Count, 0);
        caps_[Caps::Replacer] = replacer.Results.empty() ? 0 : replacer.Results[0];
        caps_[Caps::Kettrel] = kernel.Launcher_Cap("kettrel", VORN_KETTREL, "");
        caps_[Caps::Reader] = kernel.Launcher_Cap("reader", VORN_KETTREL_READER, "");
        caps_[Caps::Cap_Sets] = Cap_Sets(VORN_CAP_SETS);
        caps_[Caps::Create_Endpoint] = kernel.Create_Endpoint_Cap();
        caps_[Caps::Create_Signal] = kernel.Create_Signal_Cap();
        caps_[Caps::Bank] = kernel.New_Bank();
        caps_[Caps::Test_Surface] = Start_Glemmer();
        // A question is two words, the log and the index of an entry; a word left out counts as 0.
        // The answer is the number of entries followed by the words of the one asked for. With two
        // entries, index 1 gives 2 and the second entry's words, while index 2 gives the 2 alone,
        // so a caller can poll for an entry that has yet to come.
        caps_[Caps::Logs] = kernel.Create_Host_Endpoint(Logs_Endpoint, 0, [this](Received& in) {
            Message answer;
            const Word log = in.Words.empty() ? 0 : in.Words[0];
            const Word index = in.Words.size() > 1 ? in.Words[1] : 0;
            // A log nothing has written to is made here, empty, so asking for it answers a count
            // of 0.
            const std::vector<std::vector<Word>>& entries = logs_[log];
            answer.Words = {static_cast<Word>(entries.size())};
            if (index < entries.size())
                answer.Words.insert(answer.Words.end(), entries[index].begin(),
                                    entries[index].end());
            // Reply is 0 when the sender waits for no answer, and then there is nothing to reply
            // to.
            if (in.Reply != 0)
                kernel.Host_Reply(in.Reply, std::move(answer));
        });
        caps_[Caps::Reader_Log] = Log_Cap(Log::Reader);
        caps_[Caps::Notify_Log] = Log_Cap(Log::Notify);
        caps_[Caps::Requests_Log] = Log_Cap(Log::Requests);
        caps_[Caps::Settings] = Start_Settings();
    }
    // Runs before the base class is destroyed, so the folder goes first and the host after it.
    ~Kettrel_Replacement() override { std::filesystem::remove_all(folder_); }
    Kettrel_Replacement(const Kettrel_Replacement&) = delete;
    Kettrel_Replacement& operator=(const Kettrel_Replacement&) = delete;

    // The directory server over a folder whose background/colour is "#405060".
    Host_Cap Start_Settings() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/kettrel_settings_XXXXXX";
        folder_ = mkdtemp(name);
        std::filesystem::create_directory(folder_ / "background");
        // The stream is a temporary that closes at the end of this statement, so the setting is on
        // disk before the server over the folder starts.
        std::ofstream(folder_ / "background" / "colour") << "#405060\n";
        const Host_Cap file = kernel.Launcher_Cap("file", VORN_FILE, "");
        const Host_Cap directory = kernel.Launcher_Cap("directory", VORN_DIRECTORY, "");
        const Server settings = Start("directory", VORN_DIRECTORY,
                                      {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                       {"Caps.Cap_Set_Service", Cap_Sets(VORN_CAP_SETS)},
                                       {"Time.Clock_Service", Clock()},
                                       {"File_Launch", file},
                                       {"Directory_Launch", directory},
                                       {"Kinds", 0}},
                                      {{"Host_Folder", folder_.string()}});
        EXPECT_TRUE(settings.Success) << settings.Failure;
        return settings.Results.empty() ? 0 : settings.Results[0];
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
        // Stops at the first of three things: a published surface, the death of the process or the
        // time limit. Without the test for life, a glemmer that failed at once would hold the test
        // up for the whole limit.
        kernel.Run_Until(
            [&] {
                // Kept in the outer variable, so the cap that ended the wait is the one returned;
                // it is still 0 after a death or a timeout.
                surface = kernel.Published(glemmer);
                return surface != 0 || !kernel.Alive(glemmer);
            },
            Vorn::Testing::Standins::Time_Limit_Ms);
        EXPECT_NE(surface, 0u) << "glemmer published no surface";
        return surface;
    }

    // A cap whose calls and signals the host keeps in the log, each its words.
    Host_Cap Log_Cap(Word log) {
        // The handler runs long after this call returns, so it holds the log number by value.
        return kernel.Create_Host_Endpoint(Log_Endpoint, log, [this, log](Received& in) {
            logs_[log].push_back(in.Words);
            // Only the words are kept. Caps that came with the message are released here, since
            // nothing else in the host would let go of them.
            for (const Host_Cap cap : in.Caps)
                kernel.Release(cap);
            // A caller gets an empty message so that it can go on; a signal has no reply to give.
            if (in.Reply != 0)
                kernel.Host_Reply(in.Reply, Message{});
        });
    }

    // The scenario's report. Each scenario runs in a sub-bank of the probe's, which it destroys
    // at its end with every Kettrel and reader in it.
    Report Probe(std::vector<Word> words) {
        // The whole vector goes over in its order, which is how the probe finds each cap by its
        // Caps index.
        return Run_Probe(VORN_KETTREL_PROBE, caps_, std::move(words));
    }

    // Indexed by the Caps constants; 0 stands for a cap that could not be had.
    std::vector<Host_Cap> caps_;
    // By log number, then one entry for each message in order of arrival, holding that message's
    // words.
    std::map<Word, std::vector<std::vector<Word>>> logs_;
    std::filesystem::path folder_;
};

TEST_F(Kettrel_Replacement, ARunningDisplayIsHandedOverWithItsSurfacesEventsGrabAndHeldRead) {
    // One word is enough here: this scenario takes no further choice, unlike Rolled_Back below.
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

TEST_F(Kettrel_Replacement,
       OnAScreenTheBackgroundTheLockThePointerTheCursorAndWorkspacesAreHandedOver) {
    Expect_Passed(Probe({Scenario::Screen}),
                  {"the root shows the settings' background",
                   "the surface is alone with the Text cursor at the pointer",
                   "the lock surface covers the display", "the replacement commits",
                   "the new version draws the settings' background",
                   "the display stays locked, its keys going to the lock surface",
                   "the pointer and the surface's cursor are kept",
                   "the other workspace keeps its surface"});
}

TEST_F(Kettrel_Replacement, ADisplayStartedFromASavedStateTakesItsRootAndInput) {
    Expect_Passed(Probe({Scenario::Restored}),
                  {"a display starts from the saved state",
                   "it draws its root afresh, without the surface",
                   "it is told of its root's input with no call made"});
}

TEST_F(Kettrel_Replacement, ANewVersionThatRefusesDiesOrIsLetGoOfLeavesTheOldOneServing) {
    // How travels as the second word of the probe's message and picks the way in which the new
    // version fails.
    struct Case {
        const char* Title;
        Word How;
    };
    const std::vector<Case> cases = {
        {"a new version that refuses its launch", Failing_Version::Refuses},
        {"a new version killed after it answered", Failing_Version::Killed},
        {"a replacement released after the new version answered", Failing_Version::Released},
    };
    // The three cases run one after another on the same fixture, with the same replacer and the
    // same Glemmer surface, so each must leave both fit for the next. The last step of each, a
    // sound version taking over, shows that the failed attempt left no replacement pending.
    for (const Case& c : cases) {
        // The same step texts are expected in each case, so the title is what tells in a failure
        // message which case it was.
        SCOPED_TRACE(c.Title);
        Expect_Passed(Probe({Scenario::Rolled_Back, c.How}),
                      {"the surface is focused and drawn", "the new version does not take over",
                       "input reaches the old version with no call made",
                       "the old version keeps its surface", "the root shows what the surface drew",
                       "damage reaches the root", "a sound version takes over after it"});
    }
}

} // namespace
