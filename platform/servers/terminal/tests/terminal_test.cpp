// The terminal stand-in on the host kernel, launched by its manifest as vorn run launches it,
// with its standard input and output on pipes (plain lines) or on a pseudo-terminal (ANSI and
// raw keys), driven by its probe through the generated Screens.Terminal client.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testing/standins/standin_host.hpp"

namespace {

using Vorn::Testing::Standins::Drain;
using Vorn::Testing::Standins::Launched;
using Vorn::Testing::Standins::Standin_Host;

class Terminal_Standin : public Standin_Host {
  protected:
    Launched Start_Terminal(int input, int output) {
        return Launch_On(input, output, VORN_TERMINAL, {});
    }
};

TEST_F(Terminal_Standin, ServesPipesAsPlainLinesAndTypedText) {
    // Close-on-exec keeps the test's ends out of the processes it starts. A stray copy of the
    // input's write end would keep the end of the input from ever arriving.
    int input[2], output[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const std::string typed = "first line\nquiet\nk\x1b[A\r\xc3\xa9\x03x\x1b[Bylast line\n";
    ASSERT_EQ(write(input[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(input[1]);

    const Launched terminal = Start_Terminal(input[0], output[1]);
    close(input[0]);
    close(output[1]);
    ASSERT_TRUE(terminal.Success) << terminal.Failure;
    ASSERT_EQ(terminal.Results.size(), 1u);

    const auto report = Run_Probe(VORN_TERMINAL_PROBE, {terminal.Results[0]}, {0});
    // These names must be the same as those in the probe's Check calls.
    Expect_Passed(report,
                  {"a plain terminal is 80 by 24", "keys are refused while line editing is on",
                   "lines are read one by one and echoed", "without echo a line is not shown",
                   "with line editing off keys come one by one",
                   "a read without line editing takes typed characters only",
                   "line editing comes back", "the writer view writes to the terminal",
                   "the end of the input"});
    // "quiet" is absent because echo was off, and so are the keys and "xy", read while line
    // editing was off. "first line" and "last line" are the echoes of lines read with both on.
    EXPECT_EQ(Drain(output[0]),
              "hello, terminal\nbottom first line\nlast line\nthrough the writer\n");
    close(output[0]);
    EXPECT_TRUE(kernel.Alive(terminal.Process));
    // The message is built only when the expectation fails, so front is not called on an empty
    // list.
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(Terminal_Standin, DrivesATerminalWithAnsiAndRawKeysAndRestoresItWhenEnded) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    // openpty does not set close-on-exec, so both sides get it here.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    // Line editing must be on at the start, or finding it on at the end would prove nothing.
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    const Launched terminal = Start_Terminal(slave, slave);
    ASSERT_TRUE(terminal.Success) << terminal.Failure;
    ASSERT_EQ(terminal.Results.size(), 1u);

    // The probe runs while the test types: the keys once line editing is off, a line once it
    // is back on.
    const auto probe = [&] {
        Vorn::Host_Kernel::Process_Options options;
        options.Name = "probe";
        options.Executable = VORN_TERMINAL_PROBE;
        std::string error;
        return kernel.Create_Process(options, error);
    }();
    ASSERT_NE(probe, 0u);
    Vorn::Host_Kernel::Message run;
    // Word 1 chooses the probe's script for a terminal.
    run.Words = {1};
    run.Caps = {terminal.Results[0]};
    run.Has_Buffer = true;
    run.Writable = true;
    run.Buffer.assign(Report_Size, 0);
    bool answered = false;
    Vorn::Host_Kernel::Received got;
    // The call does not wait for its answer; the callback fills got and sets answered, which ends
    // the loop below.
    kernel.Host_Call(kernel.Launch_Cap(probe), std::move(run),
                     [&](Vorn::Host_Kernel::Received& in) {
                         got = in;
                         answered = true;
                     });
    int phase = 0;
    std::string shown;
    const auto typed_in_time = [&] {
        shown += Drain(master);
        termios now{};
        tcgetattr(slave, &now);
        const bool raw = (now.c_lflag & ICANON) == 0;
        if (phase == 0 && raw) {
            EXPECT_EQ(now.c_lflag & ECHO, 0u);
            EXPECT_EQ(write(master, "\x1b[1;5Aq", 7), 7);
            phase = 1;
        } else if (phase == 1 && !raw) {
            EXPECT_EQ(write(master, "typed\n", 6), 6);
            phase = 2;
        }
        return answered;
    };
    // At most 750 rounds of 20, so a probe that never answers fails the test instead of hanging
    // it.
    for (int waited = 0; waited < 15000 && !kernel.Run_Until(typed_in_time, 20); waited += 20) {
    }
    ASSERT_TRUE(answered);
    ASSERT_FALSE(got.Is_Error);
    // The buffer began as zeros, so the report ends at the first zero byte.
    const std::string text(got.Buffer.begin(),
                           std::find(got.Buffer.begin(), got.Buffer.end(), std::uint8_t{0}));
    // An answer without words counts as a failure.
    EXPECT_EQ(got.Words.empty() ? 1u : got.Words[0], 0u) << text;
    for (const char* check :
         {"the size is the terminal's: ok", "operations go out as ANSI sequences: ok",
          "raw keys arrive decoded: ok", "the terminal edits lines again: ok"})
        EXPECT_NE(text.find(check), std::string::npos) << check << "\n" << text;
    // The long sequence is searched for as one string, so the operations must come out in order
    // with nothing between them.
    for (const char* sequence :
         {"\x1b[H\x1b[2J", "\x1b[3;6H\x1b[0;1mCaf\xC3\xA9\x1b[0m\x1b[K\x1b[2S", "\x1b[30;100H"})
        EXPECT_NE(shown.find(sequence), std::string::npos) << sequence;

    // The probe left the terminal raw; ending the stand-in puts its settings back.
    termios now{};
    tcgetattr(slave, &now);
    EXPECT_EQ(now.c_lflag & ICANON, 0u);
    kernel.Destroy(terminal.Process);
    // The settings are put back outside this thread's control, some time after Destroy, so they
    // are polled for up to 3 seconds.
    for (int waited = 0; waited < 3000 && (now.c_lflag & ICANON) == 0; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tcgetattr(slave, &now);
    }
    // Compares the whole flag words, so a restore of ICANON alone is not enough.
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    close(master);
    close(slave);
}

} // namespace
