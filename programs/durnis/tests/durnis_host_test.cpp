// Durnis, the window terminal, started by Pelmar on a display server of the test's own, each
// window a Glemmer surface: the session it starts runs the shell's start file and typed lines on
// it, and the terminal ends with its session when the session lets the window go or the window
// is closed. The display start script runs on the console when it goes onto the display server.
// The session's files are the files stand-in's over a host folder; the commands durnis and
// session are launched by the test in the banks Pelmar and Durnis give, so that the test knows
// their processes; every other command is the command finder's.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "library/interfaces/commands/lookup.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/launch/command_line_items.hpp"
#include "library/launch/command_manifest.hpp"
#include "library/launch/elf_section.hpp"
#include "library/launch/run_command_line.hpp"
#include "programs/pelmar/tests/pelmar_host.hpp"

namespace {

using namespace Vorn::Pelmar::Testing;
namespace fs = std::filesystem;
namespace Pictures = Vorn::Pictures;
namespace Drawing = Vorn::Drawing;
namespace Host_Kernel = Vorn::Host_Kernel;
namespace Command_Manifests = Vorn::Command_Manifests;
namespace Launch = Vorn::Interfaces::Processes::Launch;
namespace Lookup = Vorn::Interfaces::Commands::Lookup;
namespace Resource = Vorn::Interfaces::Common::Resource;

// The files stand-in's root answers its Directory view as ancestor 3.
constexpr Word Directory_Ancestor = 3;

bool Contains_Line(const std::string& text, const std::string& line) {
    return text.starts_with(line + "\n") || text.find("\n" + line + "\n") != std::string::npos;
}

struct Started_Command {
    std::string Name;
    Process_Id Process = 0;
};

class Durnis : public Pelmar_Host {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("durnis_test_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "package-state" / "display");
        std::ofstream(folder / ".orvelrc") << "echo \"in the window\"\n";
        std::ofstream(folder / "package-state" / "display" / "start")
            << "echo \"from the start script\"\n";
        Boot();
        console_window = Start_Surface();
        windows = {Start_Surface(), Start_Surface()};
        display.Surfaces = {console_window.Surface, windows[0].Surface, windows[1].Surface};
        Serve_Display(display);
        Give_Display_Launch(display);
        Sign_In();
    }
    void TearDown() override { fs::remove_all(folder); }

    // Starts a program by its manifest, with the command line and caps given by role.
    std::vector<Host_Cap>
    Launch_By_Manifest(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, Host_Cap>>& roles) {
        std::ifstream in(executable, std::ios::binary);
        const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        const auto section = Command_Manifests::Find_Section(file, ".vorn_command");
        EXPECT_TRUE(section.Found) << executable;
        const auto manifest = Command_Manifests::Parse(
            {reinterpret_cast<const char*>(section.Bytes.data()), section.Bytes.size()});
        auto plan = Command_Manifests::Translate(manifest, arguments);
        Host_Kernel::Process_Options options;
        options.Name = manifest.Name;
        options.Executable = executable;
        std::string error;
        const Process_Id process = kernel->Create_Process(options, error);
        EXPECT_NE(process, 0u) << error;
        Message launch;
        for (const auto& word : plan.Words)
            launch.Words.push_back(word.Value);
        for (const auto& cap : plan.Caps)
            launch.Caps.push_back(cap.Source == Command_Manifests::Cap_Source::CREATE_ENDPOINT
                                      ? kernel->Create_Endpoint_Cap()
                                  : cap.Source == Command_Manifests::Cap_Source::RESCIND_CAP
                                      ? kernel->Rescind_Cap()
                                      : 0);
        for (const auto& [name, cap] : roles) {
            plan.Lines.push_back("c " + name);
            launch.Caps.push_back(cap);
        }
        launch.Has_Buffer = true;
        launch.Writable = true;
        launch.Buffer = Command_Manifests::Launch_Data(plan);
        const Received reply = Call(kernel->Launch_Cap(process), std::move(launch));
        EXPECT_FALSE(reply.Is_Error) << executable;
        const auto outcome =
            Command_Manifests::Read_Reply(reply.Words, reply.Caps.size(), reply.Buffer);
        EXPECT_TRUE(outcome.Success) << executable << ": " << outcome.Failure;
        return reply.Caps;
    }

    // A launcher whose Launch_Command starts the program in the bank it is given.
    Host_Cap Launcher_Of(const std::string& name, const std::string& executable) {
        const Host_Cap launch_command = kernel->Create_Host_Endpoint(
            Launch::Launch_Command_Endpoint, 0, [this, name, executable](Received& in) {
                Host_Kernel::Process_Options options;
                options.Name = name;
                options.Executable = executable;
                options.Bank = in.Caps.empty() ? 0 : in.Caps[0];
                std::string error;
                const Process_Id process = kernel->Create_Process(options, error);
                EXPECT_NE(process, 0u) << error;
                commands.push_back({name, process});
                kernel->Host_Reply(in.Reply, With_Caps({kernel->Launch_Cap(process)}));
            });
        const Host_Cap refuse = kernel->Create_Host_Endpoint(1, 0, [this](Received& in) {
            Message answer;
            answer.Is_Error = true;
            answer.Error = Vorn::Invocation::Error_Kind::INVALID_OPERATION;
            kernel->Host_Reply(in.Reply, answer);
        });
        return Serve_Methods(*kernel, Launch::Launch_Interface, {refuse, launch_command, refuse});
    }

    // A "session" command of the test's: a process is started in the bank its launch is given,
    // as a session would be, and the launch is answered at once; the window cap it is given is
    // kept as Session_Window.
    Host_Cap Fake_Session_Launcher() {
        // The caps come four to a call, the launch data with the last.
        const Host_Cap launched =
            kernel->Create_Host_Endpoint(Host_Kernel::Launch_Endpoint, 0, [this](Received& in) {
                namespace Items = Vorn::Command_Line::Items;
                session_caps.insert(session_caps.end(), in.Caps.begin(), in.Caps.end());
                const auto count = Items::Count_Items(in.Buffer);
                if (count.Count > 0) {
                    const std::string lines(Items::Item(in.Buffer, 1, count.Count, 1));
                    std::size_t cap = 0;
                    for (std::size_t at = 0; at < lines.size();) {
                        const std::size_t end = std::min(lines.find('\n', at), lines.size());
                        const std::string line = lines.substr(at, end - at);
                        if (line.starts_with("c ")) {
                            if (line == "c Window" && cap < session_caps.size())
                                session_window = session_caps[cap];
                            if (line == "c Screens.Console" && cap < session_caps.size())
                                session_console = session_caps[cap];
                            ++cap;
                        }
                        at = end + 1;
                    }
                }
                kernel->Host_Reply(in.Reply, Words({0}));
            });
        const Host_Cap launch_command = kernel->Create_Host_Endpoint(
            Launch::Launch_Command_Endpoint, 0, [this, launched](Received& in) {
                Host_Kernel::Process_Options options;
                options.Name = "in the session's bank";
                options.Executable = Programs().Glemmer;
                options.Create_Endpoint_Second = true;
                options.Bank = in.Caps.empty() ? 0 : in.Caps[0];
                std::string error;
                in_session_bank = kernel->Create_Process(options, error);
                EXPECT_NE(in_session_bank, 0u) << error;
                kernel->Host_Reply(in.Reply, With_Caps({launched}));
            });
        const Host_Cap refuse = kernel->Create_Host_Endpoint(1, 0, [this](Received& in) {
            Message answer;
            answer.Is_Error = true;
            answer.Error = Vorn::Invocation::Error_Kind::INVALID_OPERATION;
            kernel->Host_Reply(in.Reply, answer);
        });
        return Serve_Methods(*kernel, Launch::Launch_Interface, {refuse, launch_command, refuse});
    }

    // The session of a user whose own calls all fail (so the start files come from the system
    // directory), with the test's Find_Command.
    void Sign_In() {
        const auto files = Launch_By_Manifest(VORN_FILES, {folder.string()}, {});
        ASSERT_FALSE(files.empty());
        const Received directory = Call(files[0], {Directory_Ancestor});
        ASSERT_EQ(directory.Caps.size(), 1u);
        const auto found = Launch_By_Manifest(
            VORN_COMMAND_FINDER, {"--directory", VORN_COMMANDS},
            {{"Processes.Launcher_Maker", kernel->Launcher_Maker_Cap(VORN_COMMANDS)}});
        ASSERT_FALSE(found.empty());
        const Received finder_methods = Call(found[0], {0, 0, 1});
        ASSERT_EQ(finder_methods.Caps.size(), 1u);
        const Host_Cap find = finder_methods.Caps[0];
        const std::map<std::string, Host_Cap> ours = {
            {"durnis", Launcher_Of("durnis", VORN_DURNIS)},
            {"session", Launcher_Of("session", VORN_SESSION)}};
        const Host_Cap fake_session = Fake_Session_Launcher();
        const Host_Cap find_wrapper = kernel->Create_Host_Endpoint(
            Lookup::Find_Endpoint, 0, [this, ours, find, fake_session](Received& in) {
                const std::string name(in.Buffer.begin(), in.Buffer.end());
                if (name == "session" && session_of_the_test) {
                    kernel->Host_Reply(in.Reply, With_Caps({fake_session}));
                    return;
                }
                if (const auto at = ours.find(name); at != ours.end()) {
                    kernel->Host_Reply(in.Reply, With_Caps({at->second}));
                    return;
                }
                const Host_Cap reply = in.Reply;
                kernel->Host_Call(find, Bytes(name), [this, reply](Received& answer) {
                    kernel->Host_Reply(reply, With_Caps(answer.Caps));
                });
            });
        const Host_Cap finder = Serve_Methods(*kernel, Lookup::Lookup_Interface, {find_wrapper});
        const Host_Cap user = kernel->Create_Host_Endpoint(1, 0, [this](Received& in) {
            Message answer;
            answer.Is_Error = true;
            answer.Error = Vorn::Invocation::Error_Kind::INVALID_OPERATION;
            kernel->Host_Reply(in.Reply, answer);
        });
        ASSERT_FALSE(Call(session[Session_Console::Set_Session_Slot],
                          With_Caps({user, finder, kernel->New_Bank(), kernel->Rescind_Cap()}))
                         .Is_Error);
        ASSERT_FALSE(Call(session[Session_Console::Set_System_Services_Slot],
                          With_Caps({0, 0, 0, directory.Caps[0]}))
                         .Is_Error);
        const Received opener = Call_Session(Session_Console::Window_Service_Slot);
        ASSERT_EQ(opener.Caps.size(), 1u);
        const Received open = Call(opener.Caps[0], {0, 0, 1});
        ASSERT_EQ(open.Caps.size(), 1u);
        open_window = open.Caps[0];
    }

    // Waits until the surface shows the lines from the top row down in its grid of 8 x 16 cells,
    // the cursor after the last one and the rest of the surface black.
    bool Shows(const Memory_Surface& surface, const std::vector<std::string>& lines) {
        Pictures::Image got;
        for (int attempt = 0; attempt < 200; ++attempt) {
            got = Picture(surface);
            const int columns = got.Width / 8, rows = got.Height / 16;
            std::vector<std::uint16_t> words(static_cast<std::size_t>(columns * rows), 0x0720);
            for (std::size_t row = 0; row < lines.size() && row < std::size_t(rows); ++row)
                for (std::size_t column = 0;
                     column < lines[row].size() && column < std::size_t(columns); ++column)
                    words[row * std::size_t(columns) + column] = static_cast<std::uint16_t>(
                        0x0700 | static_cast<std::uint8_t>(lines[row][column]));
            const Pictures::Cursor cursor{static_cast<int>(lines.empty() ? 0 : lines.back().size()),
                                          static_cast<int>(lines.empty() ? 0 : lines.size() - 1)};
            Pictures::Image text = Pictures::Text_Screen(words, columns, rows, cursor);
            Pictures::Image expected = Pictures::Blank(got.Width, got.Height);
            Drawing::Canvas canvas = expected.Canvas();
            Drawing::Copy_To(text.Canvas(), {0, 0, text.Width, text.Height}, canvas, 0, 0);
            if (Pictures::Difference(got, expected) == "the same")
                return true;
            kernel->Run_Once(10);
        }
        ADD_FAILURE() << Pictures::Save_For_Test("durnis_window", got);
        return false;
    }

    Started_Command Started(const std::string& name, std::size_t nth = 0) {
        std::size_t seen = 0;
        for (const Started_Command& command : commands)
            if (command.Name == name && seen++ == nth)
                return command;
        return {};
    }
    std::optional<Host_Kernel::Process_End> End_Of(Process_Id process) {
        for (const auto& end : ended)
            if (end.Process == process)
                return end;
        return std::nullopt;
    }

    fs::path folder;
    Display_Server display;
    Memory_Surface console_window;
    std::vector<Memory_Surface> windows;
    Host_Cap open_window = 0;
    std::vector<Started_Command> commands;
    bool session_of_the_test = false;
    std::vector<Host_Cap> session_caps;
    Host_Cap session_window = 0, session_console = 0;
    Process_Id in_session_bank = 0;
};

// Asked for off the display server, the start script does not run, but the console keeps its
// terminal for it; it runs once the console is on the display server.
TEST_F(Durnis, TheStartScriptRunsOnTheConsoleOnTheDisplay) {
    ASSERT_FALSE(Call_Session(Session_Console::Run_Start_Script_Slot).Is_Error);
    EXPECT_EQ(Started("session").Process, 0u);
    Ctrl_Alt_D(boot);
    Settle();
    EXPECT_TRUE(Contains_Line(Serial(), "display: on"));
    ASSERT_NE(Started("session").Process, 0u) << "the start script's session";
    EXPECT_TRUE(Shows(console_window, {"from the start script", ""}));
    EXPECT_TRUE(Contains_Line(Serial(), "display: start script"));
    // Run again, the first run's bank is destroyed before the second starts.
    ASSERT_FALSE(Call_Session(Session_Console::Run_Start_Script_Slot).Is_Error);
    ASSERT_NE(Started("session", 1).Process, 0u);
    EXPECT_TRUE(Wait([&] { return !kernel->Alive(Started("session").Process); }));
}

TEST_F(Durnis, AWindowIsOpenedUsedAndLetGo) {
    Ctrl_Alt_D(boot);
    Settle();
    ASSERT_FALSE(Call(open_window).Is_Error);
    EXPECT_TRUE(Contains_Line(Serial(), "window: open"));
    const Started_Command terminal = Started("durnis");
    ASSERT_NE(terminal.Process, 0u);
    ASSERT_TRUE(Shows(windows[0], {"in the window", "orvel> "}));
    EXPECT_EQ(display.Surface_Sizes.size(), 2u) << "the console's window, then the terminal's";
    // Ctrl+Alt keys are the display server's; the rest is typed.
    Inject(windows[0], 1, 'q', 6);
    Type(windows[0], "echo typed\n");
    ASSERT_TRUE(Shows(windows[0], {"in the window", "orvel> echo typed", "typed", "orvel> "}));
    // The session ends; it lets the window go, and the terminal ends with status 0.
    const Started_Command shell = Started("session");
    ASSERT_NE(shell.Process, 0u);
    Type(windows[0], "exit\n");
    ASSERT_TRUE(Wait([&] { return !kernel->Alive(terminal.Process); }));
    const auto end = End_Of(terminal.Process);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->Reason, Host_Kernel::End_Reason::EXITED);
    EXPECT_EQ(end->Status, 0);
    EXPECT_TRUE(Wait([&] { return !kernel->Alive(shell.Process); }));
}

// A close event ends the terminal; the session, still waiting for a line, ends with the bank the
// terminal destroys.
TEST_F(Durnis, ACloseEventEndsTheTerminalAndItsSession) {
    Ctrl_Alt_D(boot);
    Settle();
    ASSERT_FALSE(Call(open_window).Is_Error);
    const Started_Command terminal = Started("durnis");
    ASSERT_TRUE(Shows(windows[0], {"in the window", "orvel> "}));
    const Started_Command shell = Started("session");
    Type(windows[0], "ech");
    Inject(windows[0], 6, 0);
    ASSERT_TRUE(Wait([&] { return !kernel->Alive(terminal.Process); }));
    EXPECT_EQ(End_Of(terminal.Process)->Reason, Host_Kernel::End_Reason::EXITED);
    EXPECT_TRUE(Wait([&] { return !kernel->Alive(shell.Process); }));
    // Another window is had; the closed one's entry is free again only once the table is full.
    ASSERT_FALSE(Call(open_window).Is_Error);
    EXPECT_TRUE(Shows(windows[1], {"in the window", "orvel> "}));
}

// The session lets its window go: the Release call is answered (empty) before the terminal
// ends, with status 0, and the session's bank is destroyed with all that runs in it.
TEST_F(Durnis, ReleaseIsAnsweredThenTheTerminalEndsWithItsSessionsBank) {
    session_of_the_test = true;
    Ctrl_Alt_D(boot);
    Settle();
    ASSERT_FALSE(Call(open_window).Is_Error);
    const Started_Command terminal = Started("durnis");
    ASSERT_NE(terminal.Process, 0u);
    ASSERT_TRUE(Wait([&] { return session_window != 0; }));
    ASSERT_NE(in_session_bank, 0u);
    EXPECT_TRUE(kernel->Alive(in_session_bank));
    const Received methods = Call(session_window, {0, 0, 1});
    ASSERT_EQ(methods.Caps.size(), 1u);
    const Received released = Call(methods.Caps[Resource::Release_Slot]);
    EXPECT_FALSE(released.Is_Error);
    EXPECT_TRUE(released.Words.empty());
    ASSERT_TRUE(Wait([&] { return !kernel->Alive(terminal.Process); }));
    EXPECT_EQ(End_Of(terminal.Process)->Reason, Host_Kernel::End_Reason::EXITED);
    EXPECT_EQ(End_Of(terminal.Process)->Status, 0);
    EXPECT_TRUE(Wait([&] { return !kernel->Alive(in_session_bank); }));
}

// The terminal a session is given: output drawn, reads held until a line is typed, single keys
// only with line editing off, cursor moves and scrolls past any size clamped, and its size that
// of the window, which a resize changes.
TEST_F(Durnis, TheTerminalTheSessionIsGiven) {
    session_of_the_test = true;
    Ctrl_Alt_D(boot);
    Settle();
    ASSERT_FALSE(Call(open_window).Is_Error);
    ASSERT_TRUE(Wait([&] { return session_console != 0; }));
    const std::vector<Host_Cap> terminal = Methods(session_console, 13);
    ASSERT_EQ(terminal.size(), 13u);
    const auto call = [&](int slot, Message message = {}) {
        return Call(terminal[static_cast<std::size_t>(slot)], std::move(message));
    };
    EXPECT_EQ(call(Terminal::Get_Size_Slot).Words, (std::vector<Word>{40, 12}));
    EXPECT_FALSE(call(Terminal::Write_Slot, Bytes("hi ")).Is_Error);
    const Pending read = Begin(terminal[Terminal::Read_Slot], Room(64));
    call(Terminal::Get_Size_Slot);
    EXPECT_FALSE(read->has_value()) << "a read with nothing typed is held";
    Type(windows[0], "yo\n");
    ASSERT_TRUE(Answered(read));
    EXPECT_EQ(Read_Text(**read), "yo\n");
    EXPECT_TRUE(Shows(windows[0], {"hi yo", ""}));

    EXPECT_EQ(call(Terminal::Read_Key_Slot).Error, Exception_Raised) << "line editing is on";
    EXPECT_FALSE(call(Terminal::Disable_Line_Editing_Slot).Is_Error);
    const Pending key = Begin(terminal[Terminal::Read_Key_Slot], {});
    call(Terminal::Get_Size_Slot);
    EXPECT_FALSE(key->has_value());
    Inject(windows[0], 1, 'c', 6); // Ctrl+Alt: not the terminal's
    Inject(windows[0], 1, 0x110005, 2);
    ASSERT_TRUE(Answered(key));
    EXPECT_EQ((*key)->Words, (std::vector<Word>{0x110005, 2})) << "a Ctrl key alone is passed on";

    EXPECT_FALSE(call(Terminal::Move_Cursor_Slot, Words({0xFFFFFFFF, 0xFFFFFFFF})).Is_Error);
    EXPECT_FALSE(call(Terminal::Scroll_Slot, Words({0x80000000})).Is_Error);
    EXPECT_FALSE(call(Terminal::Clear_Slot).Is_Error);
    EXPECT_FALSE(call(Terminal::Write_Slot, Bytes("cleared")).Is_Error);
    EXPECT_TRUE(Shows(windows[0], {"cleared"}));

    EXPECT_FALSE(Call(windows[0].Methods[Test_Surface::Set_Size_Slot], {160, 100}).Is_Error);
    EXPECT_TRUE(Wait([&] {
        return call(Terminal::Get_Size_Slot).Words == std::vector<Word>{20, 6};
    }));
}

// Key records no keyboard sends and Ctrl+Alt keys are dropped one by one, the keys around them
// typed whole; a resize remaps the window, and the terminal's size follows it.
TEST_F(Durnis, BadKeysAreDroppedAndAResizeRemapsTheWindow) {
    Ctrl_Alt_D(boot);
    Settle();
    ASSERT_FALSE(Call(open_window).Is_Error);
    const Started_Command terminal = Started("durnis");
    ASSERT_TRUE(Shows(windows[0], {"in the window", "orvel> "}));
    Type(windows[0], "echo o");
    Inject(windows[0], 1, 0x110100); // a code past the special keys
    Inject(windows[0], 1, 'x', 8);   // modifiers past the three bits
    Inject(windows[0], 1, 0xFFFFFFFF, 0xFFFFFFFF);
    Inject(windows[0], 1, 'w', 6); // Ctrl+Alt: the display server's
    Inject(windows[0], 3, 1, 2, 3);
    Type(windows[0], "k\n");
    ASSERT_TRUE(Shows(windows[0], {"in the window", "orvel> echo ok", "ok", "orvel> "}));
    EXPECT_FALSE(Call(windows[0].Methods[Test_Surface::Set_Size_Slot], {160, 100}).Is_Error);
    Inject(windows[0], 4, 160, 100);
    Type(windows[0], "echo small\n");
    EXPECT_TRUE(Shows(windows[0], {"in the window", "orvel> echo ok", "ok", "orvel> echo small",
                                   "small", "orvel> "}));
    EXPECT_TRUE(kernel->Alive(terminal.Process));
}

// Eight windows at most; once the table is full, a window whose surface stopped answering is
// forgotten and its entry used again; the session's end releases them all.
TEST_F(Durnis, EightWindowsAtMostAClosedOneForgottenAllReleasedAtTheEnd) {
    for (int i = 0; i < 7; ++i) {
        windows.push_back(Start_Surface());
        display.Surfaces.push_back(windows.back().Surface);
    }
    Ctrl_Alt_D(boot);
    Settle();
    const Received opener = Call_Session(Session_Console::Window_Service_Slot);
    ASSERT_EQ(opener.Caps.size(), 1u);
    const Received methods = Call(opener.Caps[0], {0, 0, 2});
    ASSERT_EQ(methods.Caps.size(), 2u);
    const Host_Cap open_surface = methods.Caps[1];
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(Call(open_surface).Caps.size(), 1u) << "window " << i;
    EXPECT_EQ(Call(open_surface).Error, Exception_Raised);
    Settle();
    EXPECT_TRUE(Contains_Line(Serial(), "window: too many windows"));
    EXPECT_EQ(display.Next, 9u) << "no surface asked for past the table";
    kernel->Destroy(windows[2].Process);
    ASSERT_EQ(Call(open_surface).Caps.size(), 1u);
    Settle();
    EXPECT_TRUE(Contains_Line(Serial(), "window: forgetting a closed window"));
    EXPECT_EQ(display.Next, 10u);
    // The session's end releases every window it had.
    ASSERT_FALSE(Call_Session(Session_Console::End_Session_Slot).Is_Error);
    for (const std::size_t i : {0u, 1u, 7u, 8u})
        EXPECT_EQ(Call(windows[i].Methods[Test_Surface::Get_Size_Slot]).Error, Invalid_Operation)
            << "window " << i;
    EXPECT_FALSE(Call(console_window.Methods[Test_Surface::Get_Size_Slot]).Is_Error)
        << "the console's own window stays";
}

// The first text row of a picture, 16 pixels high.
Pictures::Image First_Row(const Pictures::Image& image) {
    Pictures::Image row{image.Width, std::min(image.Height, 16), {}};
    row.Pixels.assign(image.Pixels.begin(),
                      image.Pixels.begin() + static_cast<std::ptrdiff_t>(row.Width) * row.Height);
    return row;
}

// On the display server itself: Kettrel started in the console's sub-bank on the boot surface,
// the console in a Kettrel surface drawn onto it, typed keys reaching it through Kettrel, and
// Ctrl+Alt+D through Kettrel back off the display, Kettrel gone with its bank; on again, a
// window terminal runs its session beside the console, typed at through Kettrel.
TEST_F(Durnis, OnKettrel) {
    const auto cap_sets = Launch_By_Manifest(VORN_CAP_SETS, {}, {});
    ASSERT_FALSE(cap_sets.empty());
    ASSERT_FALSE(Call(session[Session_Console::Set_Display_Launch_Slot],
                      With_Caps({Launcher_Of("kettrel", VORN_KETTREL), cap_sets[0]}))
                     .Is_Error);
    Write("on kettrel");
    ASSERT_TRUE(Shows(boot, {"on kettrel"}));
    const Pictures::Image before = First_Row(Picture(boot));
    Ctrl_Alt_D(boot);
    Settle();
    EXPECT_TRUE(Contains_Line(Serial(), "on kettreldisplay: on")) << Serial();
    const Started_Command kettrel = Started("kettrel");
    ASSERT_NE(kettrel.Process, 0u);
    // Kettrel draws the console's surface, the only one, over the whole root (the pointer is
    // below the first row).
    EXPECT_TRUE(Wait([&] { return First_Row(Picture(boot)) == before; }))
        << Pictures::Save_For_Test("kettrel_root", Picture(boot));
    Type(boot, "abc");
    Ctrl_Alt_D(boot);
    ASSERT_TRUE(Wait([&] { return !kernel->Alive(kettrel.Process); }));
    Settle();
    EXPECT_TRUE(Contains_Line(Serial(), "abcdisplay: off")) << Serial();
    EXPECT_TRUE(Shows(boot, {"on kettrelabc"}));

    Ctrl_Alt_D(boot);
    Settle();
    const Started_Command second = Started("kettrel", 1);
    ASSERT_NE(second.Process, 0u);
    ASSERT_FALSE(Call(open_window).Is_Error);
    const Started_Command terminal = Started("durnis");
    ASSERT_NE(terminal.Process, 0u);
    ASSERT_TRUE(Wait([&] { return Started("session").Process != 0; }));
    EXPECT_TRUE(kernel->Alive(terminal.Process));
    // The newest window has the focus: its shell gets the keys through Kettrel, and its exit
    // lets the window go.
    kernel->Run_Until([] { return false; }, 200);
    Type(boot, "exit\n");
    ASSERT_TRUE(Wait([&] { return !kernel->Alive(terminal.Process); }));
    EXPECT_EQ(End_Of(terminal.Process)->Status, 0);
}

TEST_F(Durnis, NoWindowOffTheDisplayServer) {
    EXPECT_EQ(Call(open_window).Error, Exception_Raised);
    Settle();
    EXPECT_TRUE(Contains_Line(Serial(), "window: the console isn't on the display server"));
    EXPECT_EQ(Started("durnis").Process, 0u);
}

} // namespace
