// Oskel as a real process on the host kernel, on a simulated PC: started with its caps at their
// numbers, driven from the host through its published Lockable_Terminal, its console lock and
// its keyboard (the keyboard driver stand-in on the machine's PS/2 controller, or an event source
// of the test's own for words no keyboard sends). The text page is compared cell for cell and
// as a picture; typed lines, key mode, the lock rules, a simulated restart and the serial mirror
// are checked through what a user and the lock program would see.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "library/interfaces/devices/event_listener.hpp"
#include "library/interfaces/devices/event_source.hpp"
#include "library/interfaces/screens/console_lock.hpp"
#include "library/interfaces/screens/lockable_terminal.hpp"
#include "library/interfaces/screens/terminal.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "platform/machine/machine.hpp"
#include "tools/pictures/pictures.hpp"
#include "tools/vorn/vorn_boot_screen.hpp"
#include "tools/vorn/vorn_console.hpp"

namespace {

namespace Terminal = Vorn::Interfaces::Screens::Terminal;
namespace Lockable_Terminal = Vorn::Interfaces::Screens::Lockable_Terminal;
namespace Console_Lock = Vorn::Interfaces::Screens::Console_Lock;
namespace Event_Source = Vorn::Interfaces::Devices::Event_Source;
namespace Machine = Vorn::Machine;
namespace Pictures = Vorn::Pictures;
using Vorn::Host_Kernel::Host_Cap;
using Vorn::Host_Kernel::Kernel;
using Vorn::Host_Kernel::Message;
using Vorn::Host_Kernel::Received;
using Vorn::Invocation::Error_Kind;
using Vorn::Invocation::Word;

// Limits each single wait, in milliseconds, and not a whole test: starting the console, one call
// and one Wait each get the full time.
constexpr int Time_Limit_Ms = 20000;
constexpr std::uint32_t Exception_Raised = static_cast<std::uint32_t>(Error_Kind::EXCEPTION_RAISED);
// The size of the whole text page. The console itself has 24 rows, as Get_Size answers, and begins
// on page row 1, so console row 23 is page row 24.
constexpr int Columns = 80;
constexpr int Rows = 25;

// The page as the test expects it: rows of text, each cell light grey unless set otherwise.
struct Page {
    // Attribute in the high byte, character in the low: 0x07 with a space, 0x20. Cleared cells are
    // expected to hold exactly this word, not zero.
    std::vector<std::uint16_t> Words = std::vector<std::uint16_t>(Columns * Rows, 0x0720);

    // Cells run on from the start position with no wrapping or clipping, so the caller keeps the
    // text inside the page. An 'r' at row 3, column 4 with attribute 0x70 becomes word 244 with
    // the value 0x7072.
    void Text(int row, int column, std::string_view text, std::uint8_t attribute = 0x07) {
        for (std::size_t i = 0; i < text.size(); ++i)
            Words[static_cast<std::size_t>(row * Columns + column) + i] =
                static_cast<std::uint16_t>(attribute << 8 | static_cast<std::uint8_t>(text[i]));
    }
    void Blank_Row(int row) {
        std::fill_n(Words.begin() + row * Columns, Columns, std::uint16_t{0x0720});
    }
    // Rows first .. 24 move up by one, row 24 blank: the console scrolling by a line.
    void Scroll_Console() {
        // Copying forwards is right here because the target lies before the source. Row 2 lands on
        // row 1 and row 24 on row 23; row 0 is not touched, and row 24 still holds its old text
        // until it is blanked.
        std::copy(Words.begin() + 2 * Columns, Words.end(), Words.begin() + Columns);
        Blank_Row(Rows - 1);
    }
};

std::string Bytes_Text(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    return {bytes.begin(),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size()))};
}

// Each test calls Boot first, then uses the caps in session by slot. Calls that Oskel answers at
// once go through Call; a read that may be held goes through Begin, is pinned down with Settle,
// and is collected with Answered.
class Oskel_Host : public ::testing::Test {
  protected:
    // Where the keys come from. With either driver they are typed on the machine through
    // Add_Key_Line or Key_Lines; with TEST_SOURCE the test sends raw key words itself through
    // Event.
    enum class Keyboard { DRIVER, POLLING_DRIVER, TEST_SOURCE };

    ~Oskel_Host() override {
        kernel.reset(); // the processes end before the machine they use
        machine.reset();
    }

    void Boot(Machine::Machine_Options options = {}, Keyboard keyboard = Keyboard::DRIVER) {
        // Set after the caller's options are taken over, so it holds for every test whatever
        // options it passes.
        options.Fast_Time = true;
        machine = std::make_unique<Machine::Pc>(options);
        std::string error;
        ASSERT_TRUE(machine->Start(error)) << error;
        // The boot text has to be on the page before Oskel starts, because the console goes on
        // from the text and cursor it finds there. The tests count on its first output landing on
        // row 2.
        machine->Show_Boot_Text(Boot_Text);
        kernel = std::make_unique<Kernel>();
        // Set before any process starts, so that what the kernel reports during the start is
        // already there for the failure messages.
        kernel->Report = [this](std::string_view text) { reports += std::string(text) + "\n"; };
        kernel->Attach_Machine(*machine);
        // Zero leaves the keys to the driver started from the build directory. The source must
        // exist before Start, which hands it over.
        const Host_Cap source = keyboard == Keyboard::TEST_SOURCE ? Test_Source() : 0;
        const std::string build = VORN_INSTALL_DIRECTORY;
        ASSERT_TRUE(Vorn::Vorn_Console::Start(*kernel,
                                              {build + "/keyboard", build + "/oskel",
                                               build + "/vorn_device_caps",
                                               keyboard == Keyboard::POLLING_DRIVER},
                                              console, error, Time_Limit_Ms, source))
            << error << reports;
        // The 13 terminal methods come first among these 14, which is why the tests index session
        // with the Terminal slots as well as with Take_Lock_Slot.
        session = Methods(console.Console, Lockable_Terminal::Lockable_Terminal_Method_Count);
        ASSERT_EQ(session.size(), 14u);
        if (keyboard == Keyboard::TEST_SOURCE) {
            // Oskel's Start swallows a failed Add_Listener and serves on without keys, so a
            // listener that never came has to be caught here.
            ASSERT_TRUE(Wait([this] { return listener != 0; })) << "Oskel added no listener";
            // Word 0 asks for methods (0) or for a parent interface (its number), word 1 is the
            // first slot and word 2 the number of slots: here slot 0 alone, the event method.
            const auto method = Call(listener, {0, 0, 1});
            ASSERT_EQ(method.Caps.size(), 1u);
            handle_event = method.Caps[0];
        }
    }

    // An event source of the test's: it gives Oskel one method cap, and keeps the listener it
    // is given.
    Host_Cap Test_Source() {
        // Made first because the interface endpoint below captures this cap by value in order to
        // hand it out.
        const Host_Cap add = kernel->Create_Host_Endpoint(
            Event_Source::Add_Listener_Endpoint, 0, [this](Received& in) {
                // A call without a cap stores 0, the value Boot takes as no listener yet.
                listener = in.Caps.empty() ? 0 : in.Caps[0];
                kernel->Host_Reply(in.Reply, {});
            });
        // Whatever slots are asked for, the answer is the same single method cap.
        return kernel->Create_Host_Endpoint(Event_Source::Event_Source_Interface, 0,
                                            [this, add](Received& in) {
                                                Message answer;
                                                answer.Caps = {add};
                                                kernel->Host_Reply(in.Reply, answer);
                                            });
    }

    bool Wait(const std::function<bool()>& done) { return kernel->Run_Until(done, Time_Limit_Ms); }

    // An error answer is still an answer, so callers check Is_Error themselves. Only silence
    // within the time limit fails here, and the caller then gets an empty Received, without words
    // or caps to index.
    Received Call(Host_Cap cap, Message message) {
        auto got = kernel->Call_And_Wait(cap, std::move(message), Time_Limit_Ms);
        EXPECT_TRUE(got.has_value()) << "no answer" << reports;
        return got.value_or(Received{});
    }
    // Call(cap) with nothing more comes here and sends a message with no words.
    Received Call(Host_Cap cap, std::vector<Word> words = {}) {
        Message message;
        message.Words = std::move(words);
        return Call(cap, std::move(message));
    }

    // A call whose answer may be held: the answer, once it is there.
    using Pending = std::shared_ptr<std::optional<Received>>;
    // The callback shares ownership of the result, so an answer that arrives after the test has
    // let go of its Pending still has somewhere to be written. That can happen to a read left held
    // when a test ends.
    Pending Begin(Host_Cap cap, Message message) {
        auto pending = std::make_shared<std::optional<Received>>();
        kernel->Host_Call(cap, std::move(message), [pending](Received& in) { *pending = in; });
        return pending;
    }
    // Oskel takes calls in order: once a later call is answered, the earlier ones were handled.
    void Settle() { Call(session[Terminal::Get_Size_Slot]); }
    bool Answered(const Pending& pending) {
        return Wait([&] { return pending->has_value(); });
    }

    // The method caps of an interface cap, four to a request.
    std::vector<Host_Cap> Methods(Host_Cap interface, int count) {
        std::vector<Host_Cap> caps;
        // For 14 methods this asks from slots 0, 4, 8 and 12. The last request wants four and is
        // given the two that are left, so the size of the list shows how many methods the
        // interface really has.
        for (int first = 0; first < count; first += 4) {
            const auto got = Call(interface, {0, static_cast<Word>(first), 4});
            caps.insert(caps.end(), got.Caps.begin(), got.Caps.end());
        }
        return caps;
    }

    static Message Bytes(std::string_view text) {
        Message message;
        message.Has_Buffer = true;
        message.Buffer.assign(text.begin(), text.end());
        return message;
    }
    // The filler 0xEE is no character the tests type, so a read that counts more bytes than it
    // wrote shows up as wrong text.
    static Message Room(std::size_t bytes) {
        Message message;
        message.Has_Buffer = true;
        message.Writable = true;
        message.Buffer.assign(bytes, 0xEE);
        return message;
    }
    void Write(const std::vector<Host_Cap>& terminal, std::string_view text) {
        EXPECT_FALSE(Call(terminal[Terminal::Write_Slot], Bytes(text)).Is_Error) << text;
    }
    // What a read answered: the bytes it counted.
    static std::string Read_Text(const Received& got) {
        EXPECT_FALSE(got.Is_Error);
        EXPECT_FALSE(got.Words.empty());
        // The buffer comes back with its filler, so only the first Words[0] bytes are the text. An
        // answer without words has already failed above and must not be indexed.
        return got.Words.empty() ? "" : Bytes_Text(got.Buffer, got.Words[0]);
    }
    // Oskel answers the event only after queueing the key and waking the reader, so the effect,
    // echo included, can be checked as soon as this returns. It needs a Boot with TEST_SOURCE,
    // which sets handle_event. A dropped key word is answered without an error too.
    void Event(Word word) { EXPECT_FALSE(Call(handle_event, {word}).Is_Error) << word; }

    std::vector<std::uint16_t> Text_Page() const {
        const auto text = machine->Memory().Text();
        return {text.begin(), text.end()};
    }
    // The text page against the expected one, cell for cell, then as pictures.
    void Expect_Page(const Page& expected, std::uint16_t cursor, const std::string& name) {
        const std::vector<std::uint16_t> got = Text_Page();
        for (int row = 0; row < Rows; ++row)
            for (int column = 0; column < Columns; ++column) {
                const auto at = static_cast<std::size_t>(row * Columns + column);
                EXPECT_EQ(got[at], expected.Words[at])
                    << name << ": the word at column " << column << ", row " << row;
            }
        // The cursor is one number counted over the whole page, row times 80 plus column: 491 is
        // row 6, column 11. Dividing by Columns below turns it back for the picture.
        EXPECT_EQ(machine->Crt().Cursor(), cursor) << name;
        const Pictures::Image seen = Vorn::Vorn_Boot::Screen_Picture(*machine);
        const Pictures::Image wanted = Pictures::Text_Screen(
            expected.Words, Columns, Rows, Pictures::Cursor{cursor % Columns, cursor / Columns});
        // The streamed part runs only when the comparison fails, so pictures are saved for
        // failures alone. The name becomes part of both saved names, which is why each call passes
        // its own.
        EXPECT_EQ(seen, wanted) << name << ": " << Pictures::Difference(seen, wanted) << "\n"
                                << Pictures::Save_For_Test(name + "_got", seen) << "\n"
                                << Pictures::Save_For_Test(name + "_expected", wanted);
    }
    std::string Row(int row) const {
        const auto text = Text_Page();
        std::string line;
        for (int column = 0; column < Columns; ++column)
            line +=
                static_cast<char>(text[static_cast<std::size_t>(row * Columns + column)] & 0xFF);
        // In a blank row nothing is found, and npos + 1 wraps round to 0, so the result is the
        // empty string. Attributes are left out, so this does not tell bold from plain text.
        return line.substr(0, line.find_last_not_of(' ') + 1);
    }

    const std::vector<std::string> Boot_Text{"Vorn PC: 256 MiB, hd0, COM1, COM2",
                                             "starting module 1"};
    std::unique_ptr<Machine::Pc> machine;
    std::unique_ptr<Kernel> kernel;
    Vorn::Vorn_Console::Started_Console console;
    std::vector<Host_Cap> session;
    // Both stay 0 unless the test boots with TEST_SOURCE.
    Host_Cap listener = 0;
    Host_Cap handle_event = 0;
    std::string reports;
};

TEST_F(Oskel_Host, WritesScrollsWrapsAndTheCursorOnTheTextPage) {
    Boot();
    Page page;
    page.Text(0, 0, Boot_Text[0]);
    page.Text(1, 0, Boot_Text[1]);
    // The console goes on where the boot stopped: row 2.
    Write(session, "first line\n");
    // The words are bold and reverse. Bold alone gives attribute 0x0F, reverse alone 0x70 and both
    // 0x7F, as the expected page spells out below.
    EXPECT_FALSE(Call(session[Terminal::Set_Attributes_Slot], {1, 0}).Is_Error);
    Write(session, "bold");
    // The 2 stands for true: a flag word other than 0 or 1 is accepted, and the text comes out
    // reversed.
    EXPECT_FALSE(Call(session[Terminal::Set_Attributes_Slot], {0, 2}).Is_Error);
    Write(session, "rev");
    EXPECT_FALSE(Call(session[Terminal::Set_Attributes_Slot], {1, 1}).Is_Error);
    Write(session, "both");
    EXPECT_FALSE(Call(session[Terminal::Set_Attributes_Slot], {0, 0}).Is_Error);
    // From row 4 the 85 characters fill 80 columns and leave 5 on row 5. The line feed goes to row
    // 6, the tab to column 8, and "end" leaves the cursor in column 11.
    Write(session, "\n" + std::string(85, 'x') + "\n\tend");
    page.Text(2, 0, "first line");
    page.Text(3, 0, "bold", 0x0F);
    page.Text(3, 4, "rev", 0x70);
    page.Text(3, 7, "both", 0x7F);
    page.Text(4, 0, std::string(80, 'x'));
    page.Text(5, 0, "xxxxx");
    page.Text(6, 8, "end");
    Expect_Page(page, 6 * Columns + 11, "oskel_writes");

    // From the last row, a line feed scrolls rows 1 to 24; row 0 stays the boot's.
    EXPECT_FALSE(Call(session[Terminal::Move_Cursor_Slot], {0, 23}).Is_Error);
    Write(session, "bottom\nlast");
    // The expected page takes the same steps as the console: "bottom" is put on row 24 and moved
    // up to row 23 by the scroll, and only then is "last" written.
    page.Text(24, 0, "bottom");
    page.Scroll_Console();
    page.Text(24, 0, "last");
    Expect_Page(page, 24 * Columns + 4, "oskel_scrolled");

    // The cursor is clamped to the grid; Clear_To_End_Of_Line and Scroll down keep row 0.
    EXPECT_FALSE(Call(session[Terminal::Move_Cursor_Slot], {0xFFFF'FFFF, 2}).Is_Error);
    // Console row 2 is page row 3, and the huge column becomes 79: 3 * 80 + 79 is 319.
    EXPECT_EQ(machine->Crt().Cursor(), 3 * Columns + 79);
    EXPECT_FALSE(Call(session[Terminal::Move_Cursor_Slot], {2, 0}).Is_Error);
    EXPECT_FALSE(Call(session[Terminal::Clear_To_End_Of_Line_Slot]).Is_Error);
    // Row 1 holds "first line" after the scroll; clearing from column 2 leaves "fi".
    page.Text(1, 2, std::string(78, ' '));
    // The word with all bits set is read as the signed number -1, which moves the rows down by
    // one. The cursor does not move with them and stays on row 1, column 2.
    EXPECT_FALSE(Call(session[Terminal::Scroll_Slot], {static_cast<Word>(-1)}).Is_Error);
    // The target overlaps the end of the source, so the copy must run backwards. Rows 1 to 23
    // become rows 2 to 24, the old row 24 is lost, and row 1 is blanked afterwards.
    std::copy_backward(page.Words.begin() + Columns, page.Words.end() - Columns, page.Words.end());
    page.Blank_Row(1);
    Expect_Page(page, 1 * Columns + 2, "oskel_scrolled_down");

    // Scroll (100000) is taken as 65536: every console row blank, row 0 kept.
    EXPECT_FALSE(Call(session[Terminal::Scroll_Slot], {100000}).Is_Error);
    for (int row = 1; row < Rows; ++row)
        EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(Row(0), Boot_Text[0]);
    const auto size = Call(session[Terminal::Get_Size_Slot]);
    EXPECT_EQ(size.Words, (std::vector<Word>{80, 24}));
}

TEST_F(Oskel_Host, TypedLinesAnswerHeldReadsAndKeysComeOneByOne) {
    Boot();
    const Pending held = Begin(session[Terminal::Read_Slot], Room(64));
    // Without this the next check could pass merely because the read had not reached Oskel yet.
    Settle();
    EXPECT_FALSE(held->has_value()) << "a read with nothing typed is held";
    machine->Add_Key_Line("hello world");
    ASSERT_TRUE(Answered(held));
    EXPECT_EQ(Read_Text(**held), "hello world\n");
    EXPECT_EQ(Row(2), "hello world"); // echoed where the boot's cursor was

    // Key mode: keys one by one, held while none is queued.
    EXPECT_FALSE(Call(session[Terminal::Disable_Line_Editing_Slot]).Is_Error);
    const Pending key = Begin(session[Terminal::Read_Key_Slot], {});
    Settle();
    EXPECT_FALSE(key->has_value());
    machine->Add_Key_Line("aB");
    ASSERT_TRUE(Answered(key));
    // A key is answered as its code and its modifiers: 'a' with 0, 'B' with 1, and Enter as the
    // code 10.
    EXPECT_EQ((*key)->Words, (std::vector<Word>{'a', 0}));
    EXPECT_EQ(Call(session[Terminal::Read_Key_Slot]).Words, (std::vector<Word>{'B', 1}));
    EXPECT_EQ(Call(session[Terminal::Read_Key_Slot]).Words, (std::vector<Word>{10, 0}));
    EXPECT_EQ(Row(3), "") << "keys are not echoed in key mode";

    // Read in key mode takes the characters queued (as they come, at most the room).
    machine->Add_Key_Line("xyz");
    const Pending next = Begin(session[Terminal::Read_Key_Slot], {});
    ASSERT_TRUE(Answered(next));
    EXPECT_EQ((*next)->Words, (std::vector<Word>{'x', 0}));
    std::string rest;
    // The driver delivers the keys one after another, so "yz" and the line feed may come in two
    // reads or three. A read with nothing queued is held, so each one brings at least a character
    // and three are enough.
    for (int reads = 0; rest.size() < 3 && reads < 3; ++reads) {
        const std::string got = Read_Text(Call(session[Terminal::Read_Slot], Room(2)));
        EXPECT_LE(got.size(), 2u);
        rest += got;
    }
    EXPECT_EQ(rest, "yz\n");

    // Back in line mode a key read is refused.
    EXPECT_FALSE(Call(session[Terminal::Enable_Line_Editing_Slot]).Is_Error);
    const auto refused = Call(session[Terminal::Read_Key_Slot]);
    EXPECT_TRUE(refused.Is_Error);
    EXPECT_EQ(refused.Error, Exception_Raised);
}

TEST_F(Oskel_Host, AKeyboardWithoutItsSignalPollsTheController) {
    Machine::Machine_Options options;
    options.Key_Lines = {"polled"};
    Boot(options, Keyboard::POLLING_DRIVER);
    EXPECT_EQ(Read_Text(Call(session[Terminal::Read_Slot], Room(64))), "polled\n");
    // Begun before the line is typed, so the driver has to notice keys that arrive while a reader
    // is already waiting.
    const Pending held = Begin(session[Terminal::Read_Slot], Room(64));
    machine->Add_Key_Line("typed later");
    ASSERT_TRUE(Answered(held));
    EXPECT_EQ(Read_Text(**held), "typed later\n");
}

TEST_F(Oskel_Host, ScriptedLinesAreTypedOneAtATimeWhenTheMachineIsQuiet) {
    Machine::Machine_Options options;
    options.Key_Lines = {"first", "hidden", "third"};
    Boot(options);
    EXPECT_EQ(Read_Text(Call(session[Terminal::Read_Slot], Room(64))), "first\n");
    // The next line comes only after this: with echo off it is not shown.
    EXPECT_FALSE(Call(session[Terminal::Disable_Echo_Slot]).Is_Error);
    EXPECT_EQ(Read_Text(Call(session[Terminal::Read_Slot], Room(64))), "hidden\n");
    EXPECT_FALSE(Call(session[Terminal::Enable_Echo_Slot]).Is_Error);
    EXPECT_EQ(Read_Text(Call(session[Terminal::Read_Slot], Room(64))), "third\n");
    EXPECT_EQ(Row(2), "first");
    // Not even the Enter of the hidden line was echoed, or this line would be on row 4.
    EXPECT_EQ(Row(3), "third");
}

TEST_F(Oskel_Host, TheLockConsoleReadsOnlyWhileLockedAndTheSessionWaits) {
    Boot();
    const auto lock_cap = Call(session[Lockable_Terminal::Take_Lock_Slot]);
    ASSERT_FALSE(lock_cap.Is_Error);
    ASSERT_EQ(lock_cap.Caps.size(), 1u);
    EXPECT_TRUE(lock_cap.Words.empty());
    // The lock is handed out once: a second request is refused even though the console is not
    // locked.
    const auto again = Call(session[Lockable_Terminal::Take_Lock_Slot]);
    EXPECT_TRUE(again.Is_Error) << "the lock has been taken";
    EXPECT_EQ(again.Error, Exception_Raised);

    const std::vector<Host_Cap> lock =
        Methods(lock_cap.Caps[0], Console_Lock::Console_Lock_Method_Count);
    ASSERT_EQ(lock.size(), 3u);
    EXPECT_EQ(Call(lock[Console_Lock::Is_Locked_Slot]).Words, (std::vector<Word>{0}));
    EXPECT_FALSE(Call(lock[Console_Lock::Unlock_Slot]).Is_Error) << "nothing to unlock";
    const auto terminal_cap = Call(lock[Console_Lock::Lock_Terminal_Slot]);
    ASSERT_EQ(terminal_cap.Caps.size(), 1u);
    // Asked again because fetching the lock's terminal must not lock the console; only a restart
    // does.
    EXPECT_EQ(Call(lock[Console_Lock::Is_Locked_Slot]).Words, (std::vector<Word>{0}));
    const std::vector<Host_Cap> locked =
        Methods(terminal_cap.Caps[0], Terminal::Terminal_Method_Count);
    ASSERT_EQ(locked.size(), 13u);
    EXPECT_EQ(Call(locked[Terminal::Read_Slot], Room(16)).Error, Exception_Raised)
        << "the console is not locked";
    EXPECT_EQ(Call(locked[Terminal::Read_Key_Slot]).Error, Exception_Raised);
    EXPECT_EQ(Call(locked[Terminal::Get_Size_Slot]).Words, (std::vector<Word>{80, 24}));
    // Writing is allowed while unlocked, unlike reading, but goes to the lock grid, which is not
    // on the screen.
    Write(locked, "lost with the lock grid");
    Write(session, "session before\n");
    EXPECT_EQ(Row(1), Boot_Text[1]);
    EXPECT_EQ(Row(2), "session before");

    // The restart: a console whose lock was handed out comes back locked.
    const Pending dropped = Begin(session[Terminal::Read_Slot], Room(16));
    // Makes sure the read is held inside Oskel when the restart comes, so that it really is in
    // flight.
    Settle();
    kernel->Restart();
    ASSERT_TRUE(Answered(dropped));
    EXPECT_TRUE((*dropped)->Is_Error) << "a call in flight is dropped by the restart";
    // The same lock caps are used as before the restart; they go on working, and so do those of
    // the session and the lock terminal.
    EXPECT_EQ(Call(lock[Console_Lock::Is_Locked_Slot]).Words, (std::vector<Word>{1}));
    for (int row = 1; row < Rows; ++row)
        EXPECT_EQ(Row(row), "") << "the lock grid is shown, empty: row " << row;
    EXPECT_EQ(Row(0), Boot_Text[0]);
    // Column 0 of page row 1, the top left corner of the console's own area.
    EXPECT_EQ(machine->Crt().Cursor(), Columns);

    // The session waits and its switches are kept for later; the lock console has the keys.
    const Pending waiting = Begin(session[Terminal::Read_Slot], Room(64));
    // Takes effect on the session alone: the lock console still echoes "secret" below, and the
    // session's own line stays unechoed after the unlock.
    EXPECT_FALSE(Call(session[Terminal::Disable_Echo_Slot]).Is_Error);
    EXPECT_EQ(Call(session[Terminal::Read_Key_Slot]).Error, Exception_Raised)
        << "line editing is on";
    Write(session, "while locked");
    const Pending password = Begin(locked[Terminal::Read_Slot], Room(64));
    // Both reads are now held, so the typed line has two possible takers and must go to the lock
    // console.
    Settle();
    EXPECT_FALSE(waiting->has_value());
    EXPECT_FALSE(password->has_value());
    EXPECT_EQ(Row(1), "");
    machine->Add_Key_Line("secret");
    ASSERT_TRUE(Answered(password));
    EXPECT_EQ(Read_Text(**password), "secret\n");
    EXPECT_EQ(Row(1), "secret") << "the lock console echoes";
    EXPECT_FALSE(waiting->has_value());

    EXPECT_FALSE(Call(lock[Console_Lock::Unlock_Slot]).Is_Error);
    EXPECT_EQ(Call(lock[Console_Lock::Is_Locked_Slot]).Words, (std::vector<Word>{0}));
    // The session grid comes back as it was before the restart, with "while locked", written
    // unseen in the meantime, added on row 3.
    EXPECT_EQ(Row(1), Boot_Text[1]);
    EXPECT_EQ(Row(2), "session before");
    EXPECT_EQ(Row(3), "while locked");
    // Right after the 12 characters of "while locked": 3 * 80 + 12 is 252.
    EXPECT_EQ(machine->Crt().Cursor(), 3 * Columns + 12);
    EXPECT_EQ(Call(locked[Terminal::Read_Slot], Room(16)).Error, Exception_Raised);
    machine->Add_Key_Line("after");
    ASSERT_TRUE(Answered(waiting));
    EXPECT_EQ(Read_Text(**waiting), "after\n");
    EXPECT_EQ(Row(3), "while locked") << "echo was switched off while locked";
}

TEST_F(Oskel_Host, ARestartDropsTypedInputTheCheckpointDidNotKeep) {
    // The test sends its own keys because it needs a line without its Enter; Add_Key_Line would
    // finish it.
    Boot({}, Keyboard::TEST_SOURCE);
    for (const Word key : {'a', 'b', 'c'})
        Event(key);
    EXPECT_EQ(Row(2), "abc");
    // The line discipline's block is unsaved memory: the restart zeroes it, Restored resets the
    // rest and redraws the session.
    kernel->Restart();
    for (const Word key : {'d', '\n'})
        Event(key);
    EXPECT_EQ(Read_Text(Call(session[Terminal::Read_Slot], Room(64))), "d\n");
    // The screen keeps "abc" and its cursor although the input is gone, so the echoed 'd' lands
    // behind it. What is shown and what is read differ here on purpose.
    EXPECT_EQ(Row(2), "abcd");
    // Taken only after the restart: had it been handed out before, the console would have come
    // back locked.
    const auto lock_cap = Call(session[Lockable_Terminal::Take_Lock_Slot]);
    ASSERT_EQ(lock_cap.Caps.size(), 1u);
    const std::vector<Host_Cap> lock = Methods(lock_cap.Caps[0], 3);
    EXPECT_EQ(Call(lock[Console_Lock::Is_Locked_Slot]).Words, (std::vector<Word>{0}))
        << "without a lock handed out, the restart leaves the console unlocked";
}

TEST_F(Oskel_Host, KeyWordsOutsideTheKeyTypeAreDroppedAndTheRestQueuedWhole) {
    Boot({}, Keyboard::TEST_SOURCE);
    EXPECT_FALSE(Call(session[Terminal::Disable_Line_Editing_Slot]).Is_Error);
    // The code is in the low bits and the modifiers in bits 24 to 26: 0x61 is 'a' and 0x03 the
    // modifiers.
    Event(0x0300'0061);                        // 'a' with modifiers 3
    Event(0x0011'00FF);                        // the last special key
    Event(0x0011'0100);                        // a code above the key type: dropped
    Event(0x00FF'FFFF);                        // dropped too
    Event(0xF800'0062);                        // bits 27-31 are not the key's: 'b'
    EXPECT_FALSE(Call(handle_event).Is_Error); // no word: key 0
    // The four answers follow the order of the events; a word that was not dropped would turn up
    // between the special key and 'b'.
    EXPECT_EQ(Call(session[Terminal::Read_Key_Slot]).Words, (std::vector<Word>{'a', 3}));
    EXPECT_EQ(Call(session[Terminal::Read_Key_Slot]).Words, (std::vector<Word>{0x1100FF, 0}));
    EXPECT_EQ(Call(session[Terminal::Read_Key_Slot]).Words, (std::vector<Word>{'b', 0}));
    EXPECT_EQ(Call(session[Terminal::Read_Key_Slot]).Words, (std::vector<Word>{0, 0}));
    const Pending none = Begin(session[Terminal::Read_Key_Slot], {});
    Settle();
    EXPECT_FALSE(none->has_value()) << "nothing else was queued";
    // In line mode special keys and Alt keys are ignored; Ctrl+C drops the line.
    EXPECT_FALSE(Call(session[Terminal::Enable_Line_Editing_Slot]).Is_Error);
    // Modifier 4 on 0x79 is Alt with 'y', and word 3 is Ctrl+C, which throws away the 'x' typed
    // before it. Only 'o', 'k' and the final line feed are left to read.
    for (const Word key :
         {Word{'x'}, Word{0x0011'0000}, Word{0x0400'0079}, Word{3}, Word{'o'}, Word{'k'}, Word{10}})
        Event(key);
    EXPECT_EQ(Read_Text(Call(session[Terminal::Read_Slot], Room(64))), "ok\n");
}

TEST_F(Oskel_Host, TheSerialLogCarriesTheMirroredTextWithoutEscapeSequences) {
    // The process number keeps test processes running side by side out of each other's log.
    const auto folder =
        std::filesystem::temp_directory_path() / ("oskel_serial_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    Machine::Machine_Options options;
    options.Command_Line = "quiet serial-console";
    options.Serial_Log = (folder / "serial.log").string();
    Boot(options);
    Write(session, "\x1b[1;31mhello\x1b[0m world\n");
    EXPECT_EQ(Row(2), "[1;31mhello[0m world") << "the screen shows what follows an escape";
    machine->Add_Key_Line("typed");
    EXPECT_EQ(Read_Text(Call(session[Terminal::Read_Slot], Room(64))), "typed\n");
    // The escape sequence is split between two writes, so the serial side must remember across
    // calls that one has begun. The log gets the dashes and then "x", with nothing of "[2J".
    Write(session, std::string(40, '-') + "\x1b");
    Write(session, "[2Jx\n");
    const std::string mirrored = "hello world\ntyped\n" + std::string(40, '-') + "x\n";
    EXPECT_EQ(machine->Serial_Output(), mirrored);
    // Opened as binary so that line ends are compared byte for byte.
    std::ifstream log(folder / "serial.log", std::ios::binary);
    std::stringstream in_log;
    in_log << log.rdbuf();
    EXPECT_EQ(in_log.str(), mirrored);
    std::filesystem::remove_all(folder);
}

TEST_F(Oskel_Host, TheInterfaceCapsAnswerTheirMethodAndParentRequests) {
    Boot({}, Keyboard::TEST_SOURCE);
    const Host_Cap lockable = console.Console;
    const Host_Cap terminal = Call(lockable, {4}).Caps.at(0);
    const Host_Cap lock = Call(session[Lockable_Terminal::Take_Lock_Slot]).Caps.at(0);
    struct Case {
        const char* what;
        Host_Cap interface;
        std::vector<Word> words;
        std::size_t caps; // answered with this many caps
        bool refused;     // or refused with INVALID_OPERATION
    };
    // A request that starts inside the table but runs past its end is answered with what is there;
    // one that starts past the end is refused.
    const std::vector<Case> cases{
        {"lockable: slots 12 and 13 of 4 asked", lockable, {0, 12, 4}, 2, false},
        {"lockable: slot 14 is past the last", lockable, {0, 14}, 0, true},
        {"lockable: parent 4 is the terminal", lockable, {4}, 1, false},
        {"lockable: there is no parent 5", lockable, {5}, 0, true},
        {"lockable: no words ask for four slots", lockable, {}, 4, false},
        {"terminal: slot 12 of 4 asked", terminal, {0, 12, 4}, 1, false},
        {"terminal: slot 13 is past the last", terminal, {0, 13}, 0, true},
        {"terminal: there is no parent 4", terminal, {4}, 0, true},
        {"terminal: parent 3 is the stream", terminal, {3}, 1, false},
        {"console lock: slot 2 of 4 asked", lock, {0, 2, 4}, 1, false},
        {"console lock: slot 3 is past the last", lock, {0, 3}, 0, true},
        {"console lock: word 0 is not looked at", lock, {5, 0, 3}, 3, false},
        {"listener: four asked, its one method", listener, {0, 0, 4}, 1, false},
        {"listener: none asked", listener, {0, 0, 0}, 0, false},
        {"listener: slot 1 is past the last", listener, {0, 1}, 0, true},
    };
    for (const Case& c : cases) {
        const auto got = Call(c.interface, c.words);
        EXPECT_EQ(got.Is_Error, c.refused) << c.what;
        if (c.refused) {
            // This is the refusal of a malformed interface request, not the EXCEPTION_RAISED that
            // a broken lock rule gives.
            EXPECT_EQ(got.Error, static_cast<std::uint32_t>(Error_Kind::INVALID_OPERATION))
                << c.what;
        }
        EXPECT_EQ(got.Caps.size(), c.caps) << c.what;
    }
    // A method cap got through the terminal, the stream or the lockable terminal is one endpoint:
    // a read held through one is woken by a key like any other.
    const Host_Cap stream = Call(terminal, {3}).Caps.at(0);
    // Slot 0 of the stream is its read method, reached here through two parents: lockable terminal
    // to terminal, terminal to stream.
    const Host_Cap stream_read = Call(stream, {0, 0, 1}).Caps.at(0);
    const Pending read = Begin(stream_read, Room(8));
    Settle();
    EXPECT_FALSE(read->has_value());
    for (const Word key : {Word{'o'}, Word{'k'}, Word{10}})
        Event(key);
    ASSERT_TRUE(Answered(read));
    EXPECT_EQ(Read_Text(**read), "ok\n");
}

} // namespace
