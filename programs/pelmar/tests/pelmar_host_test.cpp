// Pelmar as a real process on the host kernel, on a Glemmer surface: what it draws compared with
// pictures of the expected text, typed input and held reads through the surface's events, bad
// events, resizes, the lock over a simulated restart, the interface caps, the session's window
// opener, and the switch to a display server and back, including every way a start can fail.
#include <algorithm>
#include <string>
#include <vector>

#include "library/interfaces/screens/surface_opener.hpp"
#include "library/interfaces/screens/window_opener.hpp"
#include "programs/pelmar/tests/pelmar_host.hpp"

namespace {

using namespace Vorn::Pelmar::Testing;
namespace Pictures = Vorn::Pictures;
namespace Window_Opener = Vorn::Interfaces::Screens::Window_Opener;

constexpr int Columns = 40; // of a 320 x 200 surface
constexpr int Rows = 12;

// The text the tests expect on a 40 x 12 console.
struct Text {
    std::vector<std::uint16_t> Words =
        std::vector<std::uint16_t>(Columns * Rows, std::uint16_t{0x0720});
    Text& At(int column, int row, std::string_view text, std::uint8_t attribute = 7) {
        for (std::size_t i = 0; i < text.size(); ++i)
            Words[static_cast<std::size_t>(row * Columns + column) + i] =
                static_cast<std::uint16_t>(attribute << 8 | static_cast<std::uint8_t>(text[i]));
        return *this;
    }
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Pelmar : public Pelmar_Host {
  protected:
    void SetUp() override { Boot(); }

    void Expect(const Memory_Surface& surface, const Text& text, Pictures::Cursor cursor,
                const std::string& name) {
        Expect_Text(surface, text.Words, Columns, Rows, cursor, name);
    }
};

TEST_F(Pelmar, WritesAreDrawnOnTheBootSurface) {
    EXPECT_EQ(Call_Session(Terminal::Get_Size_Slot).Words, (std::vector<Word>{40, 12}));
    Write("plain ");
    EXPECT_FALSE(Call_Session(Terminal::Set_Attributes_Slot, {1, 0}).Is_Error);
    Write("bold");
    EXPECT_FALSE(Call_Session(Terminal::Set_Attributes_Slot, {0, 2}).Is_Error);
    Write(" reverse");
    EXPECT_FALSE(Call_Session(Terminal::Set_Attributes_Slot, {0, 0}).Is_Error);
    Write("\r\nsecond line");
    EXPECT_FALSE(Call_Session(Terminal::Move_Cursor_Slot, {70000, 3}).Is_Error);
    Expect(boot,
           Text()
               .At(0, 0, "plain ")
               .At(6, 0, "bold", 0x0F)
               .At(10, 0, " reverse", 0x70)
               .At(0, 1, "second line"),
           {39, 3}, "written");
    EXPECT_TRUE(Contains(Serial(), "plain bold reverse\r\nsecond line")) << Serial();
}

TEST_F(Pelmar, TypedLinesAnswerHeldReads) {
    const Pending read = Begin(session[Terminal::Read_Slot], Room(64));
    Settle();
    EXPECT_FALSE(read->has_value()) << "a read with nothing typed is held";
    Type(boot, "hi there\n");
    ASSERT_TRUE(Answered(read));
    EXPECT_EQ(Read_Text(**read), "hi there\n");
    Expect(boot, Text().At(0, 0, "hi there"), {0, 1}, "echoed");

    // Key mode: single keys, special keys included, for Read_Key.
    EXPECT_EQ(Call_Session(Terminal::Read_Key_Slot).Error, Exception_Raised)
        << "line editing is on";
    EXPECT_FALSE(Call_Session(Terminal::Disable_Line_Editing_Slot).Is_Error);
    const Pending key = Begin(session[Terminal::Read_Key_Slot], {});
    Settle();
    EXPECT_FALSE(key->has_value());
    Inject(boot, 1, 0x110005, 1);
    ASSERT_TRUE(Answered(key));
    EXPECT_EQ((*key)->Words, (std::vector<Word>{0x110005, 1}));
}

// Events no keyboard or surface should send are dropped one by one, and the console goes on:
// the keys around them arrive whole.
TEST_F(Pelmar, BadEventsAreDroppedAndTheConsoleGoesOn) {
    const Pending read = Begin(session[Terminal::Read_Slot], Room(64));
    Type(boot, "o");
    Inject(boot, 1, 0x110100); // a code past the special keys
    Inject(boot, 1, 'x', 8);   // modifiers past the three bits
    Inject(boot, 1, 0xFFFFFFFF, 0xFFFFFFFF);
    Inject(boot, 3, 1, 2, 3);               // a kind the console does not take
    Inject(boot, 6, 0);                     // a close request: not the console's
    Inject(boot, 2, 12, 7, 1);              // pointer
    Inject(boot, 5, static_cast<Word>(-2)); // wheel
    Type(boot, "k\n");
    ASSERT_TRUE(Answered(read));
    EXPECT_EQ(Read_Text(**read), "ok\n");
    EXPECT_TRUE(Contains(Serial(), "pointer: 12 7 1\n"));
    EXPECT_TRUE(Contains(Serial(), "wheel: -2\n"));
    EXPECT_TRUE(kernel->Alive(started.Pelmar));
}

TEST_F(Pelmar, AResizeRemapsTheScreenKeepingTheText) {
    Write("one\r\ntwo\r\nthree");
    EXPECT_FALSE(Call(boot.Methods[Test_Surface::Set_Size_Slot], {160, 100}).Is_Error);
    Settle();
    EXPECT_EQ(Call_Session(Terminal::Get_Size_Slot).Words, (std::vector<Word>{20, 6}));
    Text text;
    text.At(0, 0, "one").At(0, 1, "two").At(0, 2, "three");
    Expect_Text(boot, text.Words, Columns, 6, {5, 2}, "resized");
    // Resize events say nothing the surface's own size does not: sizes of 0 or huge in the
    // event draw nothing else and lose no text.
    Inject(boot, 4, 0, 0);
    Inject(boot, 4, 0xFFFFFFFF, 0xFFFFFFFF);
    Settle();
    Expect_Text(boot, text.Words, Columns, 6, {5, 2}, "resize_events");
    EXPECT_TRUE(kernel->Alive(started.Pelmar));
}

TEST_F(Pelmar, CtrlAltDWithoutADisplayServerSaysSo) {
    Ctrl_Alt_D(boot);
    Settle();
    EXPECT_TRUE(Contains(Serial(), "\r\ndisplay: there is no display server\r\n"));
    // The key went no further.
    const Pending read = Begin(session[Terminal::Read_Slot], Room(16));
    Type(boot, "\n");
    ASSERT_TRUE(Answered(read));
    EXPECT_EQ(Read_Text(**read), "\n");
}

TEST_F(Pelmar, InterfaceRequestsOfTheSessionConsole) {
    struct Case {
        const char* Name;
        std::vector<Word> Words;
        std::size_t Caps;
        Word Error = 0;
    };
    const std::vector<Case> cases = {
        {"no words: the first four", {}, 4},
        {"the last two", {0, 24, 4}, 2},
        {"past the last", {0, 26, 1}, 0, Invalid_Operation},
        {"the Pelmar view", {6}, 1},
        {"no seventh parent", {7}, 0, Invalid_Operation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Received got = Call(started.Console, c.Words);
        EXPECT_EQ(got.Error, c.Error);
        EXPECT_EQ(got.Caps.size(), c.Caps);
    }
    const Received pelmar = Call(started.Console, {6});
    ASSERT_EQ(pelmar.Caps.size(), 1u);
    EXPECT_EQ(Call(pelmar.Caps[0], {0, 14, 4}).Caps.size(), 2u);
    EXPECT_EQ(Call(pelmar.Caps[0], {6}).Error, Invalid_Operation);
    // The same method cap through the Terminal view.
    const Received terminal = Call(started.Console, {4});
    ASSERT_EQ(terminal.Caps.size(), 1u);
    const Received write = Call(terminal.Caps[0], {0, Terminal::Write_Slot, 1});
    ASSERT_EQ(write.Caps.size(), 1u);
    EXPECT_FALSE(Call(write.Caps[0], Bytes("via the terminal view")).Is_Error);
    Expect(boot, Text().At(0, 0, "via the terminal view"), {21, 0}, "terminal_view");
    // As the installer takes the console apart: the Lockable_Terminal view (5), its Terminal
    // view (4), and that one's Writer view (2), whose Write draws.
    const Received lockable = Call(started.Console, {5});
    ASSERT_EQ(lockable.Caps.size(), 1u);
    EXPECT_EQ(Call(lockable.Caps[0], {0, 13, 4}).Caps.size(), 1u) << "Take_Lock, the last method";
    const Received console = Call(lockable.Caps[0], {4});
    ASSERT_EQ(console.Caps.size(), 1u);
    const Received writer = Call(console.Caps[0], {2});
    ASSERT_EQ(writer.Caps.size(), 1u);
    const Received writer_write = Call(writer.Caps[0], {0, 0, 1});
    ASSERT_EQ(writer_write.Caps.size(), 1u);
    EXPECT_FALSE(Call(writer_write.Caps[0], Bytes(" and its writer")).Is_Error);
    Expect(boot, Text().At(0, 0, "via the terminal view and its writer"), {36, 0}, "writer_view");
}

// The lock is handed out once; after a restart the console comes up locked: the lock grid
// shown, typed lines for the lock console, the session's reads held until Unlock.
TEST_F(Pelmar, ARestartLocksTheConsoleOnceTheLockIsOut) {
    Write("the session's text");
    const Received lock = Call_Session(Session_Console::Take_Lock_Slot);
    ASSERT_EQ(lock.Caps.size(), 1u);
    EXPECT_EQ(Call_Session(Session_Console::Take_Lock_Slot).Error, Exception_Raised);
    const std::vector<Host_Cap> lock_methods = Methods(lock.Caps[0], 3);
    ASSERT_EQ(lock_methods.size(), 3u);
    EXPECT_EQ(Call(lock_methods[1]).Words, std::vector<Word>{0}) << "not locked yet";
    const Received lock_terminal = Call(lock_methods[0]);
    ASSERT_EQ(lock_terminal.Caps.size(), 1u);
    const std::vector<Host_Cap> lock_console = Methods(lock_terminal.Caps[0], 13);
    ASSERT_EQ(lock_console.size(), 13u);
    EXPECT_EQ(Call(lock_console[Terminal::Read_Slot], Room(16)).Error, Exception_Raised)
        << "the console is not locked";
    EXPECT_FALSE(Call_Session(Terminal::Disable_Echo_Slot).Is_Error);

    kernel->Restart();
    Settle();
    ASSERT_EQ(Call(lock_methods[1]).Words, std::vector<Word>{1}) << "locked";
    Expect(boot, Text(), {0, 0}, "locked");
    const Pending held = Begin(session[Terminal::Read_Slot], Room(32));
    EXPECT_FALSE(Call(lock_console[Terminal::Write_Slot], Bytes("Password: ")).Is_Error);
    const Pending password = Begin(lock_console[Terminal::Read_Slot], Room(32));
    Type(boot, "secret\n");
    ASSERT_TRUE(Answered(password));
    EXPECT_EQ(Read_Text(**password), "secret\n");
    Expect(boot, Text().At(0, 0, "Password: secret"), {0, 1}, "lock_echo");
    EXPECT_FALSE(held->has_value());
    // Ctrl+Alt+D while locked neither switches nor types.
    Ctrl_Alt_D(boot);
    Settle();
    EXPECT_FALSE(Contains(Serial(), "display:"));

    EXPECT_FALSE(Call(lock_methods[2]).Is_Error);
    EXPECT_EQ(Call(lock_methods[1]).Words, std::vector<Word>{0});
    Expect(boot, Text().At(0, 0, "the session's text"), {18, 0}, "unlocked");
    // The held read runs again at the next events; echo is off as the session left it.
    Type(boot, "quiet\n");
    ASSERT_TRUE(Answered(held));
    EXPECT_EQ(Read_Text(**held), "quiet\n");
    Expect(boot, Text().At(0, 0, "the session's text"), {18, 0}, "no_echo");
}

// A session's window opener: refused before a session is set, revoked when it ends; windows
// only for a signed-in user on the display server.
TEST_F(Pelmar, TheWindowOpenerBelongsToTheSession) {
    EXPECT_EQ(Call_Session(Session_Console::Window_Service_Slot).Error, Exception_Raised);
    EXPECT_EQ(Call_Session(Session_Console::Run_Start_Script_Slot).Error, Exception_Raised);
    const Host_Cap user = kernel->Create_Host_Endpoint(1, 0, [](Received&) {});
    const Host_Cap finder = kernel->Create_Host_Endpoint(2, 0, [](Received&) {});
    // Two of the four caps: the bank and the rescind cap are null.
    EXPECT_FALSE(
        Call(session[Session_Console::Set_Session_Slot], With_Caps({user, finder})).Is_Error);
    const Received opener = Call_Session(Session_Console::Window_Service_Slot);
    ASSERT_EQ(opener.Caps.size(), 1u);
    EXPECT_TRUE(opener.Words.empty());
    const Received open_window = Call(opener.Caps[0], {0, 0, 1});
    ASSERT_EQ(open_window.Caps.size(), 1u) << "a Window_Opener client opens on it";
    EXPECT_EQ(Call(open_window.Caps[0]).Error, Exception_Raised);
    Settle();
    EXPECT_TRUE(Contains(Serial(), "window: nobody is signed in\n"));
    const Host_Cap directory = kernel->Create_Host_Endpoint(3, 0, [](Received&) {});
    EXPECT_FALSE(
        Call(session[Session_Console::Set_System_Services_Slot], With_Caps({0, 0, 0, directory}))
            .Is_Error);
    EXPECT_EQ(Call(open_window.Caps[0]).Error, Exception_Raised);
    Settle();
    EXPECT_TRUE(Contains(Serial(), "window: the console isn't on the display server\n"));
    // Signed in but off the display server: the start script does not run.
    EXPECT_FALSE(Call_Session(Session_Console::Run_Start_Script_Slot).Is_Error);
    Settle();
    EXPECT_FALSE(Contains(Serial(), "display: start script"));
    // The opener's own Window_Opener view has the one method.
    EXPECT_EQ(Call(opener.Caps[0], {1}).Caps.size(), 1u);

    EXPECT_FALSE(Call_Session(Session_Console::End_Session_Slot).Is_Error);
    EXPECT_EQ(Call_Session(Session_Console::Window_Service_Slot).Error, Exception_Raised);
    EXPECT_TRUE(Call(open_window.Caps[0]).Is_Error) << "the session's opener is revoked";
}

class Pelmar_Display : public Pelmar {
  protected:
    void SetUp() override {
        Pelmar::SetUp();
        window = Start_Surface();
        display.Surfaces = {window.Surface};
        Serve_Display(display);
    }

    Memory_Surface window;
    Display_Server display;
};

TEST_F(Pelmar_Display, OnAndOffTheDisplayServer) {
    Give_Display_Launch(display);
    Write("moved along");
    Ctrl_Alt_D(boot);
    Settle();
    ASSERT_EQ(display.Launches, 1);
    EXPECT_TRUE(Contains(Serial(), "display: on\n")) << Serial();
    EXPECT_EQ(display.Surface_Sizes, (std::vector<std::vector<Word>>{{320, 200}}));
    EXPECT_NE(display.Request_Signal, 0u) << "told to signal for windows";
    Expect(window, Text().At(0, 0, "moved along"), {11, 0}, "on_display");
    // Keys now come from the window.
    const Pending read = Begin(session[Terminal::Read_Slot], Room(16));
    Type(window, "w\n");
    ASSERT_TRUE(Answered(read));
    EXPECT_EQ(Read_Text(**read), "w\n");

    display.Count = 2;
    Ctrl_Alt_D(window);
    Settle();
    EXPECT_TRUE(Contains(Serial(), "\r\ndisplay: other windows are open\r\n"));
    EXPECT_FALSE(Contains(Serial(), "display: off"));

    display.Count = 1;
    Ctrl_Alt_D(window);
    Settle();
    EXPECT_TRUE(Contains(Serial(), "display: off\n"));
    ASSERT_EQ(display.In_Bank.size(), 1u);
    EXPECT_TRUE(Wait([&] { return !kernel->Alive(display.In_Bank[0]); }))
        << "the display server's bank is destroyed";
    // The typed "w" was echoed after the text, on the window.
    Expect(boot, Text().At(0, 0, "moved alongw").At(0, 2, "display: other windows are open"),
           {0, 3}, "back_on_boot");
}

TEST_F(Pelmar_Display, WithTheLockOutTheConsoleDrawsOnTheLockSurface) {
    display.Give_Lock = true;
    Give_Display_Launch(display);
    ASSERT_EQ(Call_Session(Session_Console::Take_Lock_Slot).Caps.size(), 1u);
    Ctrl_Alt_D(boot);
    Settle();
    EXPECT_EQ(display.Lock_Surface_Sizes, (std::vector<std::vector<Word>>{{320, 200}}));
    EXPECT_TRUE(display.Surface_Sizes.empty());
    Write("on the lock surface");
    Expect(window, Text().At(0, 0, "on the lock surface"), {19, 0}, "lock_surface");
}

// Every failing start is undone whole: the bank destroyed, the console back on its boot surface.
TEST_F(Pelmar_Display, AFailedStartIsUndone) {
    struct Case {
        const char* Name;
        Display_Server::Launch_Answer Answer;
        bool Refuse_Surfaces;
    };
    const std::vector<Case> cases = {
        {"the launch fails", Display_Server::Launch_Answer::ERROR, false},
        {"no display cap", Display_Server::Launch_Answer::NO_DISPLAY, false},
        {"no window surface", Display_Server::Launch_Answer::DISPLAY, true},
    };
    Give_Display_Launch(display);
    std::size_t undone = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        display.Answer = c.Answer;
        display.Refuse_Surfaces = c.Refuse_Surfaces;
        const std::string before = Serial();
        Ctrl_Alt_D(boot);
        Settle();
        const std::string said = Serial().substr(before.size());
        EXPECT_TRUE(Contains(said, "\r\ndisplay: the display server didn't start\r\n")) << said;
        EXPECT_FALSE(Contains(said, "display: on"));
        ASSERT_EQ(display.In_Bank.size(), ++undone);
        EXPECT_TRUE(Wait([&] { return !kernel->Alive(display.In_Bank.back()); }));
    }
    EXPECT_EQ(display.Launches, 3);
    // Still on the boot surface, and a later start works.
    display.Answer = Display_Server::Launch_Answer::DISPLAY;
    display.Refuse_Surfaces = false;
    Write("\r\nstill here");
    const std::string failed = "display: the display server didn't start";
    Expect(boot, Text().At(0, 1, failed).At(0, 3, failed).At(0, 5, failed).At(0, 7, "still here"),
           {10, 7}, "undone");
    Ctrl_Alt_D(boot);
    Settle();
    EXPECT_TRUE(Contains(Serial(), "display: on\n"));
}

} // namespace
