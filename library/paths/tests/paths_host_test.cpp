// The path layer end to end on the host kernel: the files stand-in over a host folder and the
// clock stand-in are started by their manifests, and the probe (paths_probe.cpp), a Vorn
// program, writes, reads and changes the folder through its roles, reads settings and the clock,
// and waits on the clock's timer.
// The test then looks at the folder itself.
// The same probe, given a scenario word, checks the process memory units on the kernel's real
// segments: unsaved memory and temporary stacks, a region shared with a second copy of the
// probe, a write to a read-only mapping, and memory across a simulated restart.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <csignal>
#include <unistd.h>

#include "testing/standins/standin_host.hpp"

namespace {

namespace fs = std::filesystem;
using Vorn::Host_Kernel::Host_Cap;
using Vorn::Host_Kernel::Message;
using Vorn::Host_Kernel::Received;
using Vorn::Invocation::Word;
using Vorn::Testing::Standins::Launched;
using Vorn::Testing::Standins::Standin_Host;

void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Paths_End_To_End : public Standin_Host {
  protected:
    Paths_End_To_End()
        : folder(fs::temp_directory_path() / ("vorn-paths-" + std::to_string(getpid()))) {
        fs::remove_all(folder);
        Put(folder / "docs/a.txt", "alpha");
        Put(folder / "lib/conf", "library's\n");
        fs::create_directories(folder / "state");
        Put(folder / "settings/background/colour", "#ABCDEF\n");
        Put(folder / "settings/view/mode", "Tile");
    }
    ~Paths_End_To_End() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(Paths_End_To_End, AProgramUsesItsFilesSettingsAndClockThroughThePathLayer) {
    const Launched files = Launch(VORN_FILES, {"--root", folder.string()});
    const Launched clock = Launch(VORN_CLOCK, {});
    ASSERT_TRUE(files.Success && files.Results.size() >= 4) << files.Failure;
    ASSERT_TRUE(clock.Success && clock.Results.size() >= 2) << clock.Failure;

    const auto report = Run_Probe(
        VORN_PATHS_PROBE, {kernel.Create_Endpoint_Cap(), kernel.Create_Signal_Cap(),
                           files.Results[0], clock.Results[0], files.Results[3], clock.Results[1]});
    Expect_Passed(report, {"the roles bind", "a text file is committed when the program closes it",
                           "a text file closed without a commit keeps its content",
                           "appending follows the old content",
                           "the named directories give the other roots, read-only",
                           "a file of the library is written into the package state",
                           "directory operations go to the files server",
                           "a directory with entries is not deleted",
                           "a missing directory on the way is a name error",
                           "settings are read through the directory's tree view",
                           "the clock is the run time's time source",
                           "a timer wait ends once its delay has passed"});
    EXPECT_TRUE(reports.empty()) << reports.front();

    // What the program committed is in the host folder; what it did not commit is not.
    EXPECT_EQ(Content(folder / "notes.txt"), "first line\n");
    EXPECT_EQ(Content(folder / "docs/a.txt"), "alpha, beta");
    EXPECT_EQ(Content(folder / "state/conf"), "mine\n");
    EXPECT_EQ(Content(folder / "lib/conf"), "library's\n");
    EXPECT_FALSE(fs::exists(folder / "made"));
}

enum Scenario : Word { UNSAVED = 1, SHARED = 2, SHARED_PEER = 3, RESTART = 4, READ_ONLY_WRITE = 5 };

class Paths_Process_Memory : public Standin_Host {
  protected:
    // Starts a probe and sends its launch call; the answer lands in reply.
    void Start_Probe(Scenario scenario, std::vector<Host_Cap> caps,
                     std::optional<Received>& reply) {
        Vorn::Host_Kernel::Process_Options options;
        options.Name = "probe";
        options.Executable = VORN_PATHS_PROBE;
        std::string error;
        const auto probe = kernel.Create_Process(options, error);
        ASSERT_NE(probe, 0u) << error;
        Message run;
        run.Words = {scenario};
        run.Caps = {kernel.Create_Endpoint_Cap(), kernel.Create_Signal_Cap()};
        run.Caps.insert(run.Caps.end(), caps.begin(), caps.end());
        run.Has_Buffer = true;
        run.Writable = true;
        run.Buffer.assign(Report_Size, 0);
        kernel.Host_Call(kernel.Launch_Cap(probe), std::move(run),
                         [&reply](Received& in) { reply = in; });
    }

    // The failure count and report of a probe's answer.
    static std::string Report_Of(const Received& answer) {
        std::string text(answer.Buffer.begin(), answer.Buffer.end());
        text.resize(std::min(text.size(), text.find('\0')));
        const Word failures = answer.Is_Error || answer.Words.empty() ? 1 : answer.Words[0];
        return std::to_string(failures) + " failed\n" + text;
    }

    Host_Cap pending_reply = 0;
};

TEST_F(Paths_Process_Memory, UnsavedSegmentsAndTemporaryStacksWorkOnTheKernelsSegments) {
    const auto report = Run_Probe(
        VORN_PATHS_PROBE, {kernel.Create_Endpoint_Cap(), kernel.Create_Signal_Cap()}, {UNSAVED});
    Expect_Passed(report,
                  {"unsaved segments lie in their window and keep what is written",
                   "a freed segment's place is reused with fresh zeroed pages",
                   "a segment as large as the window maps all of it",
                   "a segment the kernel refuses takes no slot",
                   "a procedure runs on a temporary unsaved stack and its result comes back",
                   "an exception raised deep on the temporary stack reaches the caller"});
    EXPECT_TRUE(reports.empty()) << reports.front();
}

// The probe maps a region twice and hands it to the host, which starts a second probe that
// maps it and writes; the first sees that write once the host answers it.
TEST_F(Paths_Process_Memory, TwoProcessesThatMapARegionShareItsBytes) {
    std::optional<Received> first;
    std::optional<Received> peer;
    const Host_Cap host =
        kernel.Create_Host_Endpoint(0x5EE'0000'0000'0002ull, 0, [&](Received& in) {
            ASSERT_EQ(in.Caps.size(), 1u);
            const Host_Cap reply = in.Reply;
            Start_Probe(SHARED_PEER, {in.Caps[0]}, peer);
            // Answered once the peer has answered, from the loop below.
            pending_reply = reply;
        });
    Start_Probe(SHARED, {host}, first);
    ASSERT_TRUE(kernel.Run_Until([&] { return peer || first; }, 20000));
    ASSERT_TRUE(peer.has_value()) << "the peer was not started: " << Report_Of(*first);
    const std::string peer_report = Report_Of(*peer);
    EXPECT_EQ(peer_report, "0 failed\nthe peer sees the region's bytes and writes to it: ok\n");
    ASSERT_NE(pending_reply, 0u);
    EXPECT_TRUE(kernel.Host_Reply(pending_reply, {}));
    ASSERT_TRUE(kernel.Run_Until([&] { return first.has_value(); }, 20000));
    EXPECT_EQ(Report_Of(*first),
              "0 failed\n"
              "two mappings of a region lie one after the other and show the same bytes: ok\n"
              "a write of another process that maps the region is seen: ok\n"
              "an unmapped region maps again at the freed place: ok\n");
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(Paths_Process_Memory, AWriteToAReadOnlyMappingEndsTheProcess) {
    std::vector<Vorn::Host_Kernel::Process_End> ends;
    kernel.On_End = [&ends](const Vorn::Host_Kernel::Process_End& end) { ends.push_back(end); };
    std::optional<Received> reply;
    Start_Probe(READ_ONLY_WRITE, {}, reply);
    ASSERT_TRUE(kernel.Run_Until([&] { return reply && !ends.empty(); }, 20000));
    EXPECT_TRUE(reply->Is_Error) << Report_Of(*reply);
    EXPECT_EQ(ends.front().Reason, Vorn::Host_Kernel::End_Reason::CRASHED);
    EXPECT_EQ(ends.front().Status, SIGSEGV);
}

TEST_F(Paths_Process_Memory, ARestartZeroesUnsavedMemoryAndKeepsSavedMemory) {
    bool ready = false;
    std::optional<std::pair<Word, std::string>> verdict;
    const Host_Cap host =
        kernel.Create_Host_Endpoint(0x5EE'0000'0000'0003ull, 0, [&](Received& in) {
            const Word code = in.Words.empty() ? 99 : in.Words[0];
            if (code == 1)
                ready = true;
            else
                verdict = {code, std::string(in.Buffer.begin(), in.Buffer.end())};
            if (in.Reply != 0)
                kernel.Host_Reply(in.Reply, {});
        });
    std::optional<Received> reply;
    Start_Probe(RESTART, {host}, reply);
    ASSERT_TRUE(kernel.Run_Until([&] { return ready; }, 20000));
    kernel.Restart();
    ASSERT_TRUE(kernel.Run_Until([&] { return verdict.has_value(); }, 20000));
    EXPECT_EQ(verdict->first, 0u) << verdict->second;
    // The launch call did not outlive the restart.
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->Is_Error);
}

} // namespace
