// The console's sign-in and lock as a person meets them: Oskel and the keyboard driver on a
// simulated PC, auth with its users, the console lock program holding the lock Oskel handed out
// and the supervisor started the way init starts them. Lines typed on the machine's keyboard
// sign a user in and drive its shell; after a restart the console comes back locked and the lock
// program asks for that user's password.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "library/interfaces/screens/console_lock.hpp"
#include "library/interfaces/screens/lockable_terminal.hpp"
#include "library/interfaces/users/auth_admin.hpp"
#include "library/interfaces/users/supervisor.hpp"
#include "platform/machine/machine.hpp"
#include "testing/standins/standin_host.hpp"
#include "tools/vorn/vorn_console.hpp"

namespace {

namespace Machine = Vorn::Machine;
using Vorn::Host_Kernel::Host_Cap;
using Vorn::Host_Kernel::Message;
using Vorn::Invocation::Word;
using Vorn::Testing::Standins::Launched;

constexpr int Wait_Ms = 60000;

// The machine comes before the kernel and goes after it.
struct Machine_Holder {
    Machine_Holder() : machine(Options()) {
        std::string error;
        started = machine.Start(error);
        machine.Show_Boot_Text(std::vector<std::string>{"Vorn PC: the console's sign-in"});
    }
    static Machine::Machine_Options Options() {
        Machine::Machine_Options options;
        options.Fast_Time = true;
        return options;
    }
    Machine::Pc machine;
    bool started = false;
};

// Two texts as the items of one call's buffer: each its length (4 bytes, little-endian), its
// bytes and zeros to a multiple of 4.
Message Texts(const std::vector<std::string>& texts) {
    Message message;
    message.Has_Buffer = true;
    for (const std::string& text : texts) {
        for (int i = 0; i < 4; ++i)
            message.Buffer.push_back(static_cast<std::uint8_t>(text.size() >> (8 * i)));
        message.Buffer.insert(message.Buffer.end(), text.begin(), text.end());
        while (message.Buffer.size() % 4 != 0)
            message.Buffer.push_back(0);
    }
    return message;
}

class Console_Session : public Machine_Holder, public Vorn::Testing::Standins::Standin_Host {
  protected:
    Console_Session() {
        kernel.Attach_Machine(machine);
        // VORN_TEST_TRACE=1 shows every invocation, as vorn --trace does.
        if (std::getenv("VORN_TEST_TRACE") != nullptr)
            kernel.Trace.Sink = [](std::string_view line) { std::cerr << line << "\n"; };
    }

    // What the text screen shows, one line a row.
    std::string Screen() {
        const auto text = machine.Memory().Text();
        std::string rows;
        for (std::uint32_t row = 0; row < Machine::Text_Rows; ++row) {
            std::string line;
            for (std::uint32_t column = 0; column < Machine::Text_Columns; ++column)
                line += static_cast<char>(text[row * Machine::Text_Columns + column] & 0xFF);
            rows += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
        }
        return rows;
    }
    // Waits until the screen shows the text (the whole text, from a row's start).
    bool Shows(const std::string& text) {
        return kernel.Run_Until(
            [&] { return ("\n" + Screen()).find("\n" + text) != std::string::npos; }, Wait_Ms);
    }
    void Type(const std::string& line) { machine.Add_Key_Line(line); }
    std::string Reported() const {
        std::string text;
        for (const std::string& report : reports)
            text += "\n" + report;
        return text;
    }
    using Roles = std::vector<Given_Role>;

    // Auth with the user ada, Oskel, the console lock and the supervisor, started the way init
    // starts them, with the commands (the users' programs among them) of the folder; the
    // supervisor told to Run. False when one of them did not start.
    bool Start_Sign_In(const std::string& commands) {
        const std::string install = std::string(std::getenv("VORN_BUILD")) + "/install";
        const Launched finder =
            Launch(VORN_COMMAND_FINDER, {commands},
                   {{"Processes.Launcher_Maker", kernel.Launcher_Maker_Cap(commands)}});
        const Launched clock =
            Launch(VORN_CLOCK, {}, Roles{{"Time.Ticks", kernel.Device_Kernel_Cap(13)}});
        const Launched cap_sets = Launch(VORN_CAP_SETS, {});
        EXPECT_TRUE(finder.Success && clock.Success && cap_sets.Success);
        if (!finder.Success || !clock.Success || !cap_sets.Success)
            return false;
        const Launched kinds =
            Launch(VORN_KINDS, {}, Roles{{"Caps.Cap_Set_Service", cap_sets.Results[0]}});
        EXPECT_TRUE(kinds.Success) << kinds.Failure;
        if (!kinds.Success)
            return false;
        const Launched auth = Launch(VORN_AUTH, {},
                                     Roles{{"Commands.Find_Command", finder.Results[0]},
                                           {"Caps.Cap_Set_Service", cap_sets.Results[0]},
                                           {"Time.Clock_Service", clock.Results[0]},
                                           {"Kinds", kinds.Results[0]}});
        EXPECT_TRUE(auth.Success) << auth.Failure;
        if (!auth.Success)
            return false;
        const auto made =
            Call(Method(auth.Results[1], Vorn::Interfaces::Users::Auth_Admin::New_User_Slot),
                 Texts({"ada", "lovelace"}));
        EXPECT_FALSE(made.Is_Error);
        EXPECT_EQ(made.Caps.size(), 1u) << "auth made the user";

        std::string error;
        if (!Vorn::Vorn_Console::Start(
                kernel, {install + "/keyboard", install + "/oskel", install + "/vorn_device_caps"},
                console, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        // The console's lock, taken as restore takes it, and its terminal as init hands it on.
        taken = Call(
            Method(console.Console, Vorn::Interfaces::Screens::Lockable_Terminal::Take_Lock_Slot),
            std::vector<Word>{});
        const auto terminal = Call(console.Console, {4});
        if (taken.Caps.size() != 1 || terminal.Caps.size() != 1) {
            ADD_FAILURE() << "no lock or terminal from the console";
            return false;
        }

        const Launched lock = Launch(VORN_LOCK, {},
                                     Roles{{"Caps.Create_Signal", kernel.Create_Signal_Cap()},
                                           {"Commands.Find_Command", finder.Results[0]},
                                           {"Time.Timer_Service", clock.Results[1]},
                                           {"Console_Lock", taken.Caps[0]},
                                           {"Auth", auth.Results[0]}});
        if (!lock.Success || lock.Results.size() != 1) {
            ADD_FAILURE() << lock.Failure;
            return false;
        }
        const Launched supervisor = Launch(VORN_SUPERVISOR, {},
                                           Roles{{"Screens.Console", terminal.Caps[0]},
                                                 {"Caps.Create_Signal", kernel.Create_Signal_Cap()},
                                                 {"Commands.Find_Command", finder.Results[0]},
                                                 {"Time.Timer_Service", clock.Results[1]},
                                                 {"Time.Clock_Service", clock.Results[0]},
                                                 {"Auth", auth.Results[0]},
                                                 {"Sessions", 0}, // a text console has no sessions
                                                 {"Lock", lock.Results[0]}});
        if (!supervisor.Success || supervisor.Results.size() != 1) {
            ADD_FAILURE() << supervisor.Failure;
            return false;
        }
        EXPECT_EQ(Screen().find("login:"), std::string::npos) << "nobody signs in before Run";
        // init's call of the supervisor's first method is answered at once.
        EXPECT_FALSE(
            Call(Method(supervisor.Results[0], Vorn::Interfaces::Users::Supervisor::Run_Slot),
                 std::vector<Word>{})
                .Is_Error);
        return !HasFailure();
    }

    Vorn::Vorn_Console::Started_Console console;
    // The console's lock, as restore takes it.
    Vorn::Host_Kernel::Received taken;

    Host_Cap Method(Host_Cap interface, Word slot) {
        const auto got = Call(interface, {0, slot, 1});
        EXPECT_EQ(got.Caps.size(), 1u);
        return got.Caps.empty() ? 0 : got.Caps[0];
    }
};

TEST_F(Console_Session, UsersSignInRunTheirShellAndUnlockTheConsoleAfterARestart) {
    ASSERT_TRUE(started);
    ASSERT_TRUE(Start_Sign_In(std::string(std::getenv("VORN_BUILD")) + "/install"));
    ASSERT_TRUE(Shows("login:")) << Screen() << Reported();
    Type("ada");
    ASSERT_TRUE(Shows("Password:")) << Screen();
    Type("wrong");
    ASSERT_TRUE(Shows("Login incorrect.")) << Screen();
    EXPECT_EQ(Screen().find("wrong"), std::string::npos) << "the password is not shown";
    Type("ada");
    Type("lovelace");
    ASSERT_TRUE(Shows("orvel>")) << Screen() << Reported();
    Type("echo \"hello from the shell\"");
    ASSERT_TRUE(Shows("hello from the shell")) << Screen();
    Type("exit");
    ASSERT_TRUE(Shows("Signed out.")) << Screen();
    EXPECT_EQ(Screen().find("lovelace"), std::string::npos) << Screen();

    // Signed in again, then the restart: the console comes back locked, and the lock program
    // asks for ada's password.
    Type("ada");
    Type("lovelace");
    ASSERT_TRUE(kernel.Run_Until(
        [&] {
            const std::string screen = Screen();
            return screen.rfind("orvel>") != std::string::npos &&
                   screen.rfind("orvel>") > screen.rfind("Signed out.");
        },
        Wait_Ms))
        << Screen();
    kernel.Restart();
    ASSERT_TRUE(Shows("This console is locked.")) << Screen() << Reported();
    ASSERT_TRUE(Shows("Password for ada:")) << Screen();
    EXPECT_EQ(Screen().find("orvel>"), std::string::npos) << "the session is not shown";
    Type("nope");
    ASSERT_TRUE(Shows("That is not the password.")) << Screen();
    Type("lovelace");
    ASSERT_TRUE(kernel.Run_Until(
        [&] { return Screen().find("This console is locked.") == std::string::npos; }, Wait_Ms))
        << Screen();
    EXPECT_NE(Screen().find("orvel>"), std::string::npos) << "the session is back: " << Screen();
    const auto is_locked =
        Call(Method(taken.Caps[0], Vorn::Interfaces::Screens::Console_Lock::Is_Locked_Slot),
             std::vector<Word>{});
    EXPECT_EQ(is_locked.Words, (std::vector<Word>{0}));
}

// A session that cannot start (here the user's shell is not among the commands) signs out
// with the reason, and the console asks for the next sign-in.
TEST_F(Console_Session, ASessionThatCannotStartSignsOutWithItsReason) {
    ASSERT_TRUE(started);
    const std::string install = std::string(std::getenv("VORN_BUILD")) + "/install";
    const std::string commands = testing::TempDir() + "no_shell_" + std::to_string(getpid());
    std::filesystem::remove_all(commands);
    std::filesystem::create_directories(commands);
    for (const auto& entry : std::filesystem::directory_iterator(install))
        if (entry.path().filename() != "orvel")
            std::filesystem::create_symlink(entry.path(), std::filesystem::path(commands) /
                                                              entry.path().filename());
    ASSERT_TRUE(Start_Sign_In(commands));
    ASSERT_TRUE(Shows("login:")) << Screen() << Reported();
    Type("ada");
    Type("lovelace");
    ASSERT_TRUE(Shows("Signed out: ")) << Screen() << Reported();
    EXPECT_EQ(Screen().find("orvel>"), std::string::npos) << Screen();
    ASSERT_TRUE(kernel.Run_Until(
        [&] { return Screen().rfind("login:") > Screen().rfind("Signed out: "); }, Wait_Ms))
        << Screen();
    std::filesystem::remove_all(commands);
}

} // namespace
