// Vetrum's report: under vorn run every one of its 80 entries is written, with PASS or FAIL at
// column 50 and the summary; the run-time tests pass. On the host kernel, with a clock and the
// Create_Signal cap, the signal and reply caps tests pass too, and each of the heap, clock and
// reply caps tests fails with its own reason against a defect of what it tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/caps/cap.hpp"
#include "library/interfaces/streams/writer.hpp"
#include "library/interfaces/time/clock.hpp"
#include "library/launch/run_command_line.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "testing/vorn_run/run_outcome.hpp"

namespace {

using Vorn::Host_Kernel::Host_Cap;
using Vorn::Host_Kernel::Kernel;
using Vorn::Host_Kernel::Message;
using Vorn::Host_Kernel::Received;
using Vorn::Invocation::Word;
namespace Clock_Ids = Vorn::Interfaces::Time::Clock;

constexpr int Time_Limit_Ms = 60000;

// One test's line of the report: what stands before the verdict, the verdict, and the byte
// offset at which the verdict stands.
struct Entry {
    std::string Text;
    std::string Verdict;
    std::size_t Offset = 0;
};

struct Report {
    std::vector<Entry> Entries;
    std::string First_Line;
    std::string Summary;
};

std::string Without_Trailing_Blanks(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(last == std::string_view::npos ? std::string_view()
                                                      : text.substr(0, last + 1));
}

// A verdict stands at the end of a line; a line of blanks and a verdict belongs to the line
// before it, whose text ran past column 50.
Report Read_Report(const std::string& output) {
    Report report;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < output.size();) {
        const std::size_t end = output.find('\n', start);
        lines.push_back(output.substr(start, end - start));
        start = end == std::string::npos ? output.size() : end + 1;
    }
    std::optional<std::string> pending;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (i == 0) {
            report.First_Line = line;
            continue;
        }
        if (line.rfind("Test result: ", 0) == 0) {
            report.Summary = line;
            continue;
        }
        const bool verdict = line.size() >= 4 && (line.ends_with("PASS") || line.ends_with("FAIL"));
        if (!verdict) {
            pending = line;
            continue;
        }
        const std::string before = line.substr(0, line.size() - 4);
        Entry entry{Without_Trailing_Blanks(before), line.substr(line.size() - 4), before.size()};
        if (entry.Text.empty() && pending)
            entry.Text = *pending;
        pending.reset();
        report.Entries.push_back(entry);
    }
    return report;
}

const Entry* Find(const Report& report, std::string_view name) {
    for (const Entry& entry : report.Entries)
        if (entry.Text.rfind(name, 0) == 0 &&
            (entry.Text.size() == name.size() || entry.Text[name.size()] == ':' ||
             entry.Text[name.size()] == ' '))
            return &entry;
    return nullptr;
}

// The run-time tests of this program, which need nothing but a clock.
const std::vector<std::string> Run_Time_Tests{
    "Smoke test",           "Stack test",         "Secondary stack test",  "String test",
    "Server instance test", "Heap test",          "Dispatching test",      "Exception test",
    "Stream test",          "Container test",     "Finalization test",     "Numerics test",
    "Numerics arrays test", "Float text test",    "Calendar test",         "Standard calendar test",
    "Random seed test",     "Invalid cap test",   "No invoke buffer test", "Reply caps test",
    "Memory copy test",     "Signed integer test"};

void Expect_Passed(const Report& report, const std::string& name, std::string_view suffix = "") {
    const Entry* entry = Find(report, name);
    ASSERT_NE(entry, nullptr) << name << " is not in the report";
    EXPECT_EQ(entry->Verdict, "PASS") << entry->Text;
    if (suffix.empty()) {
        EXPECT_EQ(entry->Text, name);
    } else {
        EXPECT_TRUE(entry->Text == name || entry->Text == name + std::string(suffix))
            << entry->Text;
    }
}

TEST(Vetrum_Run, WritesEveryEntryAndTheRunTimeTestsPass) {
    const Vorn::Testing::Run_Outcome::Outcome run =
        Vorn::Testing::Run_Outcome::Run_Child({VORN_COMMAND, "run", "--fast-time", "vetrum"});
    const Report report = Read_Report(run.Output);
    EXPECT_EQ(report.First_Line, "Starting tests");
    ASSERT_EQ(report.Entries.size(), 80u) << run.Output << run.Error;
    int passed = 0;
    for (const Entry& entry : report.Entries) {
        passed += entry.Verdict == "PASS" ? 1 : 0;
        // The verdict is at column 50, but where a 32-bit character's bracket notation stands
        // in the line: its column is the wide output's own.
        if (entry.Text.find("[\"") == std::string::npos) {
            EXPECT_EQ(entry.Offset, 49u) << entry.Text;
        }
    }
    EXPECT_EQ(report.Summary, "Test result: tests 80; passed " + std::to_string(passed) +
                                  "; score " + std::to_string(passed * 100 / 80) + "%");
    for (const std::string& name : Run_Time_Tests)
        Expect_Passed(report, name);
    Expect_Passed(report, "Clock test", " (the real time is not trusted)");
    Expect_Passed(report, "Wide_Wide text test", " [\"03BB\"]");
    // Not every test of the table is built yet: the run fails, and says how many failed.
    if (passed < 80) {
        EXPECT_NE(run.Status, 0);
        EXPECT_NE(run.Error.find(std::to_string(80 - passed) + " of 80 self tests failed"),
                  std::string::npos)
            << run.Error;
    }
}

std::uint64_t Host_Time(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000 + std::uint64_t(now.tv_nsec);
}

// Vetrum launched on a host kernel with its standard output, Create_Endpoint, a clock the test
// serves and Create_Signal.
class Vetrum_Host : public ::testing::Test {
  protected:
    // A Time.Clock: the host's real time, trusted, and its monotonic time, or with Backwards a
    // monotonic time that goes back a millisecond at every reading after the second, so that
    // the clock test's first polls see it go back however few readings a busy host allows.
    Host_Cap Clock(bool backwards) {
        const auto answer = [this](Received& in, std::uint64_t value) {
            Message reply;
            reply.Words = {static_cast<Word>(value), static_cast<Word>(value >> 32)};
            kernel.Host_Reply(in.Reply, std::move(reply));
        };
        const Host_Cap monotonic = kernel.Create_Host_Endpoint(
            Clock_Ids::Monotonic_Endpoint, 0, [this, answer, backwards](Received& in) {
                ++monotonic_reads;
                std::uint64_t now = Host_Time(CLOCK_MONOTONIC);
                if (backwards && monotonic_reads > 2)
                    now -= std::uint64_t(monotonic_reads - 2) * 1'000'000 + 10'000'000'000;
                answer(in, now);
            });
        const Host_Cap realtime =
            kernel.Create_Host_Endpoint(Clock_Ids::Realtime_Endpoint, 0, [answer](Received& in) {
                answer(in, Host_Time(CLOCK_REALTIME));
            });
        const Host_Cap trusted = kernel.Create_Host_Endpoint(
            Clock_Ids::Realtime_Is_Trusted_Endpoint, 0, [this](Received& in) {
                Message reply;
                reply.Words = {1};
                kernel.Host_Reply(in.Reply, std::move(reply));
            });
        return kernel.Create_Host_Endpoint(
            Clock_Ids::Clock_Interface, 0, [this, monotonic, realtime, trusted](Received& in) {
                const std::vector<Host_Cap> slots{monotonic, realtime, trusted};
                const Word first = in.Words.size() > 1 ? in.Words[1] : 0;
                const Word count = in.Words.size() > 2 ? in.Words[2] : 4;
                Message reply;
                for (Word slot = first; slot < slots.size() && slot < first + count; ++slot)
                    reply.Caps.push_back(slots[slot]);
                kernel.Host_Reply(in.Reply, std::move(reply));
            });
    }

    Host_Cap Output() {
        return kernel.Create_Host_Endpoint(Vorn::Interfaces::Streams::Writer::Write_Endpoint, 0,
                                           [this](Received& in) {
                                               output.append(in.Buffer.begin(), in.Buffer.end());
                                               if (in.Reply != 0)
                                                   kernel.Host_Reply(in.Reply, Message{});
                                           });
    }

    struct Options {
        const char* Executable = VORN_VETRUM;
        std::uint32_t Heap_Limit_Pages = Vorn::Host_Kernel::Process_Options{}.Heap_Limit_Pages;
        bool Backwards_Clock = false;
        bool Refusing_Signals = false;
    };

    // A Create_Signal cap that refuses to make signal caps.
    Host_Cap Refusing_Signals() {
        return kernel.Create_Host_Endpoint(
            Vorn::Interfaces::Caps::Cap::Cap_Interface, 0, [this](Received& in) {
                Message reply;
                reply.Is_Error = true;
                reply.Error = Vorn::Invocation::Error_Kind::INVALID_OPERATION;
                kernel.Host_Reply(in.Reply, std::move(reply));
            });
    }

    Report Run(const Options& options) {
        Vorn::Host_Kernel::Process_Options process_options;
        process_options.Name = "vetrum";
        process_options.Executable = options.Executable;
        process_options.Heap_Limit_Pages = options.Heap_Limit_Pages;
        std::string error;
        const Vorn::Host_Kernel::Process_Id process = kernel.Create_Process(process_options, error);
        EXPECT_NE(process, 0u) << error;
        Vorn::Command_Manifests::Launch_Plan plan;
        plan.Lines = {"c Streams.Standard_Output", "c Caps.Create_Endpoint", "c Time.Clock_Service",
                      "c Caps.Create_Signal"};
        Message launch;
        launch.Caps = {Output(), kernel.Create_Endpoint_Cap(), Clock(options.Backwards_Clock),
                       options.Refusing_Signals ? Refusing_Signals() : kernel.Create_Signal_Cap()};
        launch.Has_Buffer = true;
        launch.Writable = true;
        launch.Buffer = Vorn::Command_Manifests::Launch_Data(plan);
        const std::optional<Received> reply =
            kernel.Call_And_Wait(kernel.Launch_Cap(process), std::move(launch), Time_Limit_Ms);
        EXPECT_TRUE(reply.has_value()) << "Vetrum did not answer in time";
        return Read_Report(output);
    }

    Kernel kernel;
    std::string output;
    int monotonic_reads = 0;
};

TEST_F(Vetrum_Host, WithTheCreateSignalCapTheSignalAndReplyCapsTestsPass) {
    const Report report = Run({});
    ASSERT_EQ(report.Entries.size(), 80u) << output;
    for (const std::string& name : Run_Time_Tests)
        Expect_Passed(report, name);
    Expect_Passed(report, "Clock test");
    Expect_Passed(report, "Signal test");
}

TEST_F(Vetrum_Host, AHeapThatRefusesTheLargeBlockFailsTheHeapTest) {
    Options options;
    options.Heap_Limit_Pages = 16384;
    const Report report = Run(options);
    const Entry* heap = Find(report, "Heap test");
    ASSERT_NE(heap, nullptr) << output;
    EXPECT_EQ(heap->Text, "Heap test: raised STORAGE_ERROR: std::bad_alloc");
    EXPECT_EQ(heap->Verdict, "FAIL");
    // The tests after it still run, on a heap that serves again.
    Expect_Passed(report, "Container test");
}

TEST_F(Vetrum_Host, AClockThatGoesBackFailsTheClockTest) {
    Options options;
    options.Backwards_Clock = true;
    const Report report = Run(options);
    const Entry* clock = Find(report, "Clock test");
    ASSERT_NE(clock, nullptr) << output;
    EXPECT_EQ(clock->Text, "Clock test: the monotonic time went backwards");
    EXPECT_EQ(clock->Verdict, "FAIL");
}

TEST_F(Vetrum_Host, CapNumbersThatStayTakenFailTheReplyCapsTest) {
    Options options;
    options.Executable = VORN_VETRUM_DELETES_NOTHING;
    const Report report = Run(options);
    const Entry* reply_caps = Find(report, "Reply caps test");
    ASSERT_NE(reply_caps, nullptr) << output;
    EXPECT_EQ(reply_caps->Text, "Reply caps test: the cap asked for is not the lowest free");
    EXPECT_EQ(reply_caps->Verdict, "FAIL");
}

TEST_F(Vetrum_Host, ASignalServiceThatMakesNoCapsFailsTheSignalTest) {
    Options options;
    options.Refusing_Signals = true;
    const Report report = Run(options);
    const Entry* signal = Find(report, "Signal test");
    ASSERT_NE(signal, nullptr) << output;
    EXPECT_EQ(signal->Text, "Signal test: no signal cap");
    EXPECT_EQ(signal->Verdict, "FAIL");
}

} // namespace
