// vorn boot of the boot probe, a boot module that holds the kernel caps by number as init does
// and checks every device cap: the run's end and exit status, what the serial ports sent to
// serial.log, fast time, and the screen kept as a picture.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/pictures/pictures.hpp"

namespace {

using namespace Vorn;

// Outcome of one boot command. The defaults stand when the command could not be started: status
// -1, which no exit status from 0 to 255 can equal, and empty texts.
struct Boot_Run {
    int status = -1;
    std::string messages; // what vorn boot wrote
    std::string serial;   // serial.log
    // Host time by the steady clock, from just before the command starts until it has ended, so it
    // includes start-up and shutdown.
    double seconds = 0;
};

// A file that cannot be opened gives an empty string, not an error. A search for ": FAIL" in a
// missing log therefore passes, which is why the tests also look for lines that must be there.
std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class Machine_Boot : public testing::Test {
  protected:
    // The process id keeps test processes running at the same time apart, and the test's name
    // keeps the tests of one process apart. GoogleTest sets the current test before it constructs
    // the fixture, so the name can be read in this initializer.
    std::string folder = testing::TempDir() + "machine_boot_" + std::to_string(getpid()) + "_" +
                         testing::UnitTest::GetInstance()->current_test_info()->name();

    void SetUp() override {
        std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
        // The temporary stream is destroyed at the end of the statement, so the file is flushed
        // and closed before a boot reads it. A "#" line is a comment; a module line is its number,
        // a space and the executable's path.
        std::ofstream(folder + "/boot-set") << "# the probe plays init\n1 " << BOOT_PROBE << "\n";
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    // Runs the command to its end and collects what it left. The options go to the shell unquoted,
    // so a caller must put its own quotes around a value with spaces, such as 'keys sleep'. They
    // come last, so an option without its value really has nothing after it.
    Boot_Run Boot(const std::string& options) {
        const std::string command = std::string(VORN_COMMAND) + " boot --machine '" + folder +
                                    "/machine' --boot-set '" + folder + "/boot-set' " + options +
                                    " </dev/null 2>&1";
        Boot_Run run;
        const auto start = std::chrono::steady_clock::now();
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return run;
        char chunk[512];
        // Reading to the end of the output before pclose keeps the command from blocking on a full
        // pipe. A line longer than 511 bytes arrives in pieces, which are joined again here.
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
            run.messages += chunk;
        const int status = pclose(pipe);
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // pclose gives a wait status, not an exit status. An end by signal becomes -1, so it
        // matches none of the expected values 0, 2 and 3.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Read only after pclose has waited for the command, so the log is no longer being
        // written.
        run.serial = Read(folder + "/machine/serial.log");
        return run;
    }
};

// Every check the probe makes when it sleeps and reads keys, by group; the serial log must hold
// each with ": ok" and no ": FAIL" anywhere.
const std::vector<std::string> Checks{
    "boot tags: the command line tag has its header, its text and a zero",
    "boot tags: a buffer smaller than the header is refused",
    "boot tags: a read without a buffer is refused",
    "boot tags: type 2 is not given",
    "boot tags: no framebuffer tag without a framebuffer",
    "screen: the text page is mapped",
    "screen: the boot text is on row 0",
    "ticks: a sleep ends when nothing calls",
    "ticks: a 10-second sleep lasts 10 seconds by the clock",
    "ports: a last port below the first is refused",
    "ports: a port past 16#FFFF# is refused",
    "ports: the UART's transmitter is empty",
    "ports: the cursor reads back",
    "ports: a port past the range is refused",
    "ports: a read on a write cap is refused",
    "ports: a write on a read cap is refused",
    "ports: a value wider than the range is refused",
    "ports: a block of half a transfer is refused",
    "ports: a block write is taken",
    "keyboard: a typed line arrives as scan codes ending in Enter",
    "keyboard: typed bytes come from the keyboard, not the mouse",
    "keyboard: the controller passes its self test",
    "interrupts: vector 31 is refused",
    "interrupts: vector 48 is refused",
    "interrupts: vector 33 arrives as signal 9",
    "pci: the IDE controller 8086:7010 is on bus 0",
    "pci: BAR 4 is 16 I/O ports at a non-zero base",
    "pci: the command register is written back",
    "pci: other command bits are refused",
    "device pages: page 0 is refused",
    "device pages: a run past the first megabyte is refused",
    "device pages: a run from page 0 is refused",
    "device pages: a run that wraps is refused",
    "device pages: 2048 words at 16#9C000# read back",
    "framebuffer: no framebuffer pages without a framebuffer",
};

TEST_F(Machine_Boot, ProbeFindsEveryDeviceCapAsInitNeedsItAndInitsExitEndsTheRun) {
    std::ofstream(folder + "/keys") << "ok\n";
    const std::string options = "--fast-time --once --keys '" + folder + "/keys' --screen '" +
                                folder + "/screen.png' --cmdline ";
    // The same boot without the probe's sleep, for what the sleep costs.
    const Boot_Run awake = Boot(options + "keys");
    // The later checks of the log and the pictures are about this second boot.
    const Boot_Run run = Boot(options + "'keys sleep'");
    EXPECT_EQ(run.status, 0) << run.messages;
    EXPECT_EQ(run.messages, "vorn boot: init exited\n");
    EXPECT_EQ(run.serial.find(": FAIL"), std::string::npos) << run.serial;
    for (const std::string& check : Checks)
        EXPECT_NE(run.serial.find("probe: " + check + ": ok\n"), std::string::npos) << check;
    // The typed line "ok" and Enter, as set-1 scan codes.
    EXPECT_NE(run.serial.find("probe: keyboard: read 18 98 25 A5 1C 9C\n"), std::string::npos)
        << run.serial;
    // Shows that the probe reached its summary. The comma before the 0 matters: ", 10 failed" does
    // not match.
    EXPECT_NE(run.serial.find(" checks, 0 failed\n"), std::string::npos) << run.serial;
    // Fast time: the 10-second sleep lasts at least 10000 ticks by the machine's clock (the
    // probe checks it) and costs less than a second of the host's.
    EXPECT_EQ(awake.status, 0) << awake.messages;
    // Subtracting the first run removes the start-up cost both share. With 0.6 s awake and 0.9 s
    // here the sleep cost 0.3 s; a sleep in real time would add about 10.
    EXPECT_LT(run.seconds - awake.seconds, 1.0) << run.seconds << " s against " << awake.seconds;

    // The screen: the boot text above, the probe's rows 20 and 21 and the cursor below them.
    std::string error;
    const auto screen = Pictures::Read_Png(folder + "/screen.png", error);
    ASSERT_TRUE(screen) << error;
    const auto kept = Pictures::Read_Png(folder + "/machine/screen.png", error);
    ASSERT_TRUE(kept) << error;
    EXPECT_EQ(*kept, *screen);
    // The size must hold before the copy below, which computes positions from a width of 640 and
    // would otherwise read the wrong rows or run past the end.
    ASSERT_EQ(screen->Width, 640);
    ASSERT_EQ(screen->Height, 400);
    const auto expected =
        Pictures::Read_Png(std::string(EXPECTED_PICTURES) + "/probe_result.png", error);
    ASSERT_TRUE(expected) << error;
    Pictures::Image rows = Pictures::Blank(640, 48);
    // Text rows are 16 pixels high, so row 20 starts at pixel 20 * 16 * 640 = 204800. The 48 pixel
    // rows copied are text rows 20 to 22, ending at 235520 of the screen's 256000 pixels.
    std::copy_n(screen->Pixels.begin() + 20 * 16 * 640, rows.Pixels.size(), rows.Pixels.begin());
    // The picture is saved only on a mismatch, because GoogleTest evaluates the streamed message
    // only when the check fails.
    EXPECT_EQ(Pictures::Difference(rows, *expected), "the same")
        << Pictures::Save_For_Test("probe_result", rows);
}

TEST_F(Machine_Boot, RestartEndsAOnceRunWithItsOwnStatusAndTheFramebufferIsTheScreen) {
    const Boot_Run run =
        Boot("--fast-time --once --framebuffer 320x200 --cmdline 'framebuffer restart'");
    // Status 3 tells a restart from init's exit, which gives 0.
    EXPECT_EQ(run.status, 3) << run.messages;
    EXPECT_EQ(run.messages, "vorn boot: restart\n");
    EXPECT_EQ(run.serial.find(": FAIL"), std::string::npos) << run.serial;
    // These need a framebuffer, so they cannot be in Checks, whose list expects the machine to
    // have none.
    for (const char* check : {"framebuffer: the framebuffer tag is valid",
                              "framebuffer: pages past the framebuffer are refused",
                              "framebuffer: the framebuffer is mapped"})
        EXPECT_NE(run.serial.find(std::string("probe: ") + check + ": ok\n"), std::string::npos)
            << check << "\n"
            << run.serial;
    // The probe's blue screen with a white square from (16, 16) to (47, 47).
    std::string error;
    const auto screen = Pictures::Read_Png(folder + "/machine/screen.png", error);
    ASSERT_TRUE(screen) << error;
    ASSERT_EQ(screen->Width, 320);
    ASSERT_EQ(screen->Height, 200);
    EXPECT_EQ(screen->At(20, 20), 0xFFFFFFu) << Pictures::Save_For_Test("framebuffer", *screen);
    // The square's right edge: 16 + 32 - 1 = 47 is its last white column, and 48 is already blue.
    EXPECT_EQ(screen->At(47, 16), 0xFFFFFFu);
    EXPECT_EQ(screen->At(48, 16), 0x0000AAu);
    EXPECT_EQ(screen->At(319, 199), 0x0000AAu);
}

TEST_F(Machine_Boot, CommandLinesAndBootSetsItCannotUseAreRefused) {
    struct Case {
        std::string options;
        std::string message;
    };
    const std::vector<Case> cases{
        {"--framebuffer 640", "vorn boot: --framebuffer takes WIDTHxHEIGHT, each from 1 to 4096\n"},
        {"--memory 0", "vorn boot: --memory takes a size in MiB from 1 to 3072\n"},
        {"--frobnicate", "vorn boot: no option --frobnicate\n"},
        {"--keys '" + folder + "/none'",
         "vorn boot: " + folder + "/none: the keys cannot be read\n"},
        {"--cmdline", "vorn boot: --cmdline needs a value\n"},
    };
    // The boot set from SetUp is valid here, so each refusal comes from the option alone.
    for (const Case& c : cases) {
        const Boot_Run run = Boot(c.options);
        EXPECT_EQ(run.status, 2) << c.options;
        // Compares just the first line, so more text may follow it. Without a newline, npos + 1
        // wraps to 0 and the empty string fails the comparison.
        EXPECT_EQ(run.messages.substr(0, run.messages.find('\n') + 1), c.message) << c.options;
    }
    // A boot set without module 1, and one that names a module twice.
    std::ofstream(folder + "/boot-set") << "2 " << BOOT_PROBE << "\n";
    EXPECT_EQ(Boot("--once").messages,
              "vorn boot: " + folder + "/boot-set: the boot set has no module 1 (init)\n");
    // Opening the stream truncates the file, so this set replaces the one before. The ":2" in the
    // message is the line of the second entry.
    std::ofstream(folder + "/boot-set") << "1 " << BOOT_PROBE << "\n1 " << BOOT_PROBE << "\n";
    EXPECT_EQ(Boot("--once").messages,
              "vorn boot: " + folder + "/boot-set:2: module 1 is given twice\n");
}

TEST_F(Machine_Boot, BootSetFolderNumbersItsExecutablesByTheirNames) {
    const std::string set = folder + "/set";
    // The copy's name gives module number 1. README has neither a number nor execute permission
    // and must not stop the boot.
    std::system(("mkdir -p '" + set + "' && cp '" BOOT_PROBE "' '" + set + "/01-probe' && touch '" +
                 set + "/README'")
                    .c_str());
    // Built here because Boot passes the fixture's boot-set file, while this test needs a folder.
    const std::string command = std::string(VORN_COMMAND) + " boot --machine '" + folder +
                                "/machine' --boot-set '" + set +
                                "' --once --fast-time --cmdline restart </dev/null 2>/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 3);
    // Module 1 of the folder ran.
    EXPECT_NE(Read(folder + "/machine/serial.log").find("probe: started\n"), std::string::npos);
}

} // namespace
