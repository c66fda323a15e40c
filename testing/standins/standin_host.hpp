// The host side of the stand-in servers' tests: a host kernel on which a test starts a stand-in
// the way vorn run does (its launch call built from the manifest in its executable and a
// command line), takes its result caps, and then starts a probe program, a Vorn program that
// drives the stand-in through the generated clients and answers its launch call with the number
// of failed checks and one report line per check ("name: ok" or "name: FAIL what").
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "library/interfaces/streams/writer.hpp"
#include "library/launch/command_manifest.hpp"
#include "library/launch/elf_section.hpp"
#include "library/launch/run_command_line.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace Vorn::Testing::Standins {

using Host_Kernel::Host_Cap;
using Host_Kernel::Message;
using Host_Kernel::Received;
using Invocation::Word;

constexpr int Time_Limit_Ms = 60000;

struct Launched {
    Host_Kernel::Process_Id Process = 0;
    bool Answered = false;
    bool Success = false;
    std::string Failure;
    std::vector<Host_Cap> Results;
};

struct Probe_Report {
    bool Answered = false;
    Word Failures = 0;
    std::string Text;
    std::set<std::string> Passed;
};

// Everything the descriptor holds now, read without waiting (it is left non-blocking).
inline std::string Drain(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

class Standin_Host : public ::testing::Test {
  protected:
    Standin_Host() {
        kernel.Report = [this](std::string_view text) { reports.emplace_back(text); };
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

    // A role given a cap of the test's, as a launcher of the stand-in would give it.
    using Given_Role = std::pair<std::string, Host_Cap>;

    // Starts the stand-in and launches it by its manifest with the command line, and the roles
    // given after the caps the command line plans.
    Launched Launch(const std::string& executable, const std::vector<std::string>& arguments,
                    const std::vector<Given_Role>& roles = {}) {
        Launched launched;
        std::ifstream in(executable, std::ios::binary);
        const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        const auto section = Command_Manifests::Find_Section(file, ".vorn_command");
        EXPECT_TRUE(section.Found) << executable << ": " << section.Error;
        if (!section.Found)
            return launched;
        const auto manifest = Command_Manifests::Parse(
            {reinterpret_cast<const char*>(section.Bytes.data()), section.Bytes.size()});
        auto plan = Command_Manifests::Translate(manifest, arguments);

        Host_Kernel::Process_Options options;
        options.Name = manifest.Name;
        options.Executable = executable;
        std::string error;
        launched.Process = kernel.Create_Process(options, error);
        EXPECT_NE(launched.Process, 0u) << error;
        if (launched.Process == 0)
            return launched;

        Message launch;
        for (const auto& word : plan.Words)
            launch.Words.push_back(word.Value);
        for (const auto& cap : plan.Caps)
            launch.Caps.push_back(System_Cap(cap.Source));
        for (const auto& [name, cap] : roles) {
            plan.Lines.push_back("c " + name);
            launch.Caps.push_back(cap);
        }
        launch.Has_Buffer = true;
        launch.Writable = true;
        launch.Buffer = Command_Manifests::Launch_Data(plan);
        const Received reply = Call(kernel.Launch_Cap(launched.Process), std::move(launch));
        launched.Answered = !reply.Is_Error;
        if (reply.Is_Error)
            return launched;
        const auto outcome =
            Command_Manifests::Read_Reply(reply.Words, reply.Caps.size(), reply.Buffer);
        launched.Success = outcome.Success;
        launched.Failure = outcome.Failure;
        launched.Results = reply.Caps;
        return launched;
    }

    // Launch with the stand-in's standard input and output on the descriptors (the terminal
    // stand-in serves its own); the test's own are back in place when it returns.
    Launched Launch_On(int input, int output, const std::string& executable,
                       const std::vector<std::string>& arguments) {
        const int saved_input = fcntl(0, F_DUPFD_CLOEXEC, 3);
        const int saved_output = fcntl(1, F_DUPFD_CLOEXEC, 3);
        dup2(input, 0);
        dup2(output, 1);
        Launched launched = Launch(executable, arguments);
        dup2(saved_input, 0);
        dup2(saved_output, 1);
        close(saved_input);
        close(saved_output);
        return launched;
    }

    // Starts the probe with the caps and words and waits for its report.
    Probe_Report Run_Probe(const std::string& executable, std::vector<Host_Cap> caps,
                           std::vector<Word> words = {}) {
        Host_Kernel::Process_Options options;
        options.Name = "probe";
        options.Executable = executable;
        std::string error;
        const auto probe = kernel.Create_Process(options, error);
        EXPECT_NE(probe, 0u) << error;
        if (probe == 0)
            return {};
        Message run;
        run.Words = std::move(words);
        run.Caps = std::move(caps);
        run.Has_Buffer = true;
        run.Writable = true;
        run.Buffer.assign(Report_Size, 0);
        return Read_Report(Call(kernel.Launch_Cap(probe), std::move(run)));
    }

    // The probe's launch reply: its failure count in word 0 and its report text in the buffer,
    // one line per check, those that passed ending ": ok".
    static Probe_Report Read_Report(const Received& got) {
        Probe_Report report;
        report.Answered = !got.Is_Error;
        if (got.Is_Error)
            return report;
        report.Failures = got.Words.empty() ? 1 : got.Words[0];
        report.Text.assign(got.Buffer.begin(), got.Buffer.end());
        report.Text.resize(report.Text.find('\0') == std::string::npos ? report.Text.size()
                                                                       : report.Text.find('\0'));
        std::istringstream lines(report.Text);
        for (std::string line; std::getline(lines, line);)
            if (line.size() > 4 && line.ends_with(": ok"))
                report.Passed.insert(line.substr(0, line.size() - 4));
        return report;
    }

    // Every named check passed and nothing failed.
    static void Expect_Passed(const Probe_Report& report, std::span<const char* const> checks) {
        ASSERT_TRUE(report.Answered) << "the probe did not answer";
        EXPECT_EQ(report.Failures, 0u) << report.Text;
        for (const char* check : checks)
            EXPECT_EQ(report.Passed.count(check), 1u) << check << "\n" << report.Text;
    }
    static void Expect_Passed(const Probe_Report& report,
                              std::initializer_list<const char*> checks) {
        Expect_Passed(report, std::span<const char* const>(checks.begin(), checks.size()));
    }

    // A host endpoint that answers every call with the word, counting the calls.
    Host_Cap Marker(Word word, int& calls) {
        return kernel.Create_Host_Endpoint(0x5EED'0000'0000'0001ull, 0,
                                           [this, word, &calls](Received& in) {
                                               ++calls;
                                               for (const Host_Cap cap : in.Caps)
                                                   kernel.Release(cap);
                                               Message answer;
                                               answer.Words = {word};
                                               if (in.Reply != 0)
                                                   kernel.Host_Reply(in.Reply, std::move(answer));
                                           });
    }

    // What the stand-ins launched from now on write to their standard output: a host endpoint
    // of Streams.Writer's Write that keeps the bytes in Output.
    void Capture_Standard_Output() {
        Standard_Output = kernel.Create_Host_Endpoint(
            Vorn::Interfaces::Streams::Writer::Write_Endpoint, 0, [this](Received& in) {
                Output.append(in.Buffer.begin(), in.Buffer.end());
                for (const Host_Cap cap : in.Caps)
                    kernel.Release(cap);
                if (in.Reply != 0)
                    kernel.Host_Reply(in.Reply, Message{});
            });
    }

    static constexpr std::size_t Report_Size = 16384;
    Host_Cap Standard_Output = 0;
    std::string Output;

    Host_Kernel::Kernel kernel;
    std::vector<std::string> reports;

  private:
    Host_Cap System_Cap(Command_Manifests::Cap_Source source) {
        switch (source) {
        case Command_Manifests::Cap_Source::STANDARD_OUTPUT:
            return Standard_Output;
        case Command_Manifests::Cap_Source::CREATE_ENDPOINT:
            return kernel.Create_Endpoint_Cap();
        case Command_Manifests::Cap_Source::RESCIND_CAP:
            return kernel.Rescind_Cap();
        default:
            return 0;
        }
    }
};

} // namespace Vorn::Testing::Standins
