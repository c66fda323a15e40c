// vorn run with the stand-in servers: which stand-ins a program's roles start, the file
// arguments taken off its command line, and whole runs on the host kernel: the services probe
// on the clock and the files stand-in (in memory and over a host folder), Murlow playing a
// story from a host file through the vorn command, and the runs that fail before the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/launch/command_manifest.hpp"
#include "programs/murlow/tests/story_builder.hpp"
#include "testing/vorn_run/run_outcome.hpp"
#include "tools/vorn/vorn_run.hpp"
#include "tools/vorn/vorn_run_services.hpp"

namespace {

namespace M = Vorn::Command_Manifests;
namespace R = Vorn::Vorn_Run;
namespace fs = std::filesystem;

// The lines the test manifests have in common. The last one ends in a newline because each test's
// own lines are added directly after it.
const std::string Header = "vorn-command 1\ncommand Vorn.Tests.Roles\nname roles\npackage "
                           "Vorn.Tests\ntitle t\nversion 1\nhelp-footer f\nsummary s\n"
                           "description d\n";

// A manifest of the header and the lines.
M::Command_Manifest Manifest(const std::string& lines) {
    return M::Parse(Header + lines);
}

// Reads the file byte for byte. A file that cannot be opened gives an empty string, so comparing
// with non-empty text also checks that the file exists.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of the test's own, removed at the end.
struct Folder {
    // The process number and the test's name keep test processes and tests apart, and anything
    // left under the same name is removed first. The name comes from the running test, so a Folder
    // can be made only while one runs.
    Folder() {
        Path = fs::temp_directory_path() /
               ("vorn-services-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Path);
        fs::create_directories(Path);
    }
    // Being a destructor, this also runs when an ASSERT leaves the test early.
    ~Folder() { fs::remove_all(Path); }
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before a program is started on it.
    void Put(const std::string& name, const std::string& text) const {
        std::ofstream(Path / name, std::ios::binary) << text;
    }
    fs::path Path;
};

TEST(Vorn_Services, OnlyTheStandInsTheRolesNeedAreStartedAndEachRoleGetsItsLine) {
    struct Case {
        const char* Title;
        std::string Lines;
        std::vector<std::string> Arguments;
        // The servers to be started, by name. A name given twice means two servers of that kind.
        std::vector<std::string> Needed;
        std::vector<std::string> Added; // the cap lines the plan gets
    };
    // A cap role in the slot of its place among the roles.
    const auto role = [](const std::string& name, const std::string& interface, int slot) {
        // Takes what follows the first dot. role("Time.Clock_Service", "Time.Clock", 0) gives the
        // lines "role Time.Clock_Service", "cap Clock_Service Time.Clock 0" and "member
        // Time.Clock_Service 0".
        const std::string short_name = name.substr(name.find('.') + 1);
        return "role " + name + "\ncap " + short_name + " " + interface + " " +
               std::to_string(slot) + "\nmember " + name + " " + std::to_string(slot) + "\n";
    };
    // The type Files.File is what makes this a file argument, which Take_Files handles and the
    // manifest's translation does not see on the command line.
    const std::string story = "argument Story\ntype interface Files.File\nplace cap 5\n";
    // The servers are expected in an order of their own: Murlow's terminal role comes first, yet
    // its server is last. The added lines follow the roles in the manifest's order, then the file
    // arguments. A folder wanted by two files needs one server, while a directory role and a file
    // argument need one each.
    const std::vector<Case> cases = {
        {"streams and system roles only",
         "role Streams.Standard_Output\nrole Caps.Create_Endpoint\nstream output 0\n"
         "member Streams.Standard_Output 0\nsystem create-endpoint 1\n"
         "member Caps.Create_Endpoint 1\n",
         {},
         {},
         {}},
        {"a role no stand-in serves", role("Users.Rights_Service", "Users.Rights", 0), {}, {}, {}},
        {"the clock and the timers from one clock, the directories from one files server",
         role("Time.Clock_Service", "Time.Clock", 0) + role("Time.Timer_Service", "Time.Timer", 1) +
             role("Files.Current_Directory", "Files.Directory", 2) +
             role("Files.Named_Directories", "Files.Directory_Names", 3),
         {},
         {"clock", "kinds", "directory"},
         {"c Time.Clock_Service", "c Time.Timer_Service", "c Files.Current_Directory",
          "c Files.Named_Directories"}},
        {"a terminal by its interface, kinds by theirs",
         role("Screens.Console", "Screens.Terminal", 0) +
             role("Vorn.Other_Screen", "Screens.Terminal", 1) +
             role("Vorn.Kinds", "Files.Kind_Table", 2),
         {},
         {"kinds", "terminal"},
         {"c Screens.Console", "c Vorn.Other_Screen", "c Vorn.Kinds"}},
        {"Murlow: a terminal, the clock and a story file's folder",
         role("Screens.Console", "Screens.Terminal", 0) +
             role("Time.Clock_Service", "Time.Clock", 1) + story,
         {"--story", "/tmp/some/story.z3"},
         {"clock", "kinds", "directory", "terminal"},
         {"c Screens.Console", "c Time.Clock_Service", "c Story"}},
        {"two files of one folder share its server; the directories have their own",
         role("Files.Current_Writable_Directory", "Files.Writable_Directory", 0) + story +
             "argument Other\ntype interface Files.File\nplace cap 6\n",
         {"--story=/tmp/a/one", "--other", "/tmp/a/two"},
         {"kinds", "directory", "directory"},
         {"c Files.Current_Writable_Directory", "c Story", "c Other"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        const M::Command_Manifest manifest = Manifest(c.Lines);
        // A new kernel for each case, so nothing carries over. It is declared before the services
        // that are built on it and so outlives them.
        Vorn::Host_Kernel::Kernel kernel;
        // Whatever cap is asked for, the answer is 0; the test looks at the plan's lines and not
        // at the caps behind them.
        R::Services services(kernel, {}, [](M::Cap_Source) { return 0u; });
        // The files have to be taken off first: the manifest's translation gets the arguments that
        // are left, for Murlow none. The same services object then still knows the files when it
        // completes the plan.
        M::Launch_Plan plan = M::Translate(manifest, services.Take_Files(manifest, c.Arguments));
        // A copy of the lines so far, so that the comparison below can skip them and see just what
        // Plan appended.
        const std::vector<std::string> before = plan.Lines;
        services.Plan(manifest, plan);
        EXPECT_EQ(services.Needed(), c.Needed);
        EXPECT_EQ(std::vector<std::string>(plan.Lines.begin() +
                                               static_cast<std::ptrdiff_t>(before.size()),
                                           plan.Lines.end()),
                  c.Added);
    }
}

TEST(Vorn_Services, FileArgumentsAreTakenOffTheCommandLineAndNothingElse) {
    // One argument of each kind that matters to the scan: a file, a string option that takes a
    // value (short g) and a Boolean that takes none (short l).
    const M::Command_Manifest manifest =
        Manifest("argument Story\ntype interface Files.File\nplace cap 0\n"
                 "argument Greeting\ntype String\nplace item 1\ndefault hi\nshort g\n"
                 "argument Loud\ntype Boolean\nplace word 0\ndefault False\nshort l\n");
    struct Case {
        std::vector<std::string> Arguments;
        std::vector<std::string> Rest;
    };
    // To tell an option from a value the scan has to know which options take one. In "-lg --story"
    // the l takes none and the g does, so "--story" is the greeting; in "-g--story" the value is
    // attached. An unknown option is left in place and does not swallow the word after it, so the
    // story behind it is still taken.
    const std::vector<Case> cases = {
        {{"--story", "s.z3", "--greeting", "yo"}, {"--greeting", "yo"}},
        {{"--loud", "--story=s.z3"}, {"--loud"}},
        // The value of an option, and everything after "--", is no option.
        {{"--greeting", "--story", "x"}, {"--greeting", "--story", "x"}},
        {{"-lg", "--story"}, {"-lg", "--story"}},
        {{"-g--story"}, {"-g--story"}},
        {{"--", "--story", "s.z3"}, {"--", "--story", "s.z3"}},
        {{"--unknown", "--story", "s.z3"}, {"--unknown"}},
    };
    for (const Case& c : cases) {
        Vorn::Host_Kernel::Kernel kernel;
        R::Services services(kernel, {}, [](M::Cap_Source) { return 0u; });
        EXPECT_EQ(services.Take_Files(manifest, c.Arguments), c.Rest) << c.Arguments[0];
    }
    // No value, an empty value and a second value are each refused as errors in the command line.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--story"}, {"--story="}, {"--story", "a", "--story", "b"}}) {
        Vorn::Host_Kernel::Kernel kernel;
        R::Services services(kernel, {}, [](M::Cap_Source) { return 0u; });
        EXPECT_THROW(services.Take_Files(manifest, wrong), M::Command_Line_Error) << wrong.back();
    }
}

using Vorn::Testing::Run_Outcome::Outcome;

// vorn run in this process, with the stand-ins of the build and files as its terminal.
Outcome Run_Vorn(const std::string& name, const std::vector<std::string>& arguments,
                 const std::string& input = "") {
    R::Run_Settings settings;
    // The build's own install tree, where programs such as murlow are found by their bare names.
    settings.Install_Directory = VORN_INSTALL;
    settings.Time_Limit_Ms = 30000;
    return Vorn::Testing::Run_Outcome::Run_In_Process(name, arguments, settings, input);
}

// The line both probe runs start with. It states what was found about the clock and not the time
// itself, so it can be compared exactly.
const std::string Clock_Line = "clock: monotonic on, real time after 2020\n";

TEST(Vorn_Services, TheClockAndTheCurrentDirectoryInMemoryOrOverAHostFolder) {
    // In memory: the tree starts empty and holds what the program writes.
    const Outcome memory = Run_Vorn(VORN_SERVICES_PROBE, {"--write", "notes.txt"});
    EXPECT_EQ(memory.Status, 0) << memory.Error;
    EXPECT_EQ(memory.Error, "");
    // 26 is the length of "written by services_probe" with its newline. The text read back ends in
    // that newline and the probe ends its own line too, hence the two at the end.
    EXPECT_EQ(memory.Output, Clock_Line + "package state: none\nwrite notes.txt: done\n"
                                          "directory: 1 entries\n  notes.txt 26\n"
                                          "read notes.txt: written by services_probe\n\n");

    // Over a host folder: its entries are listed, and the file written lands in it.
    const Folder folder;
    folder.Put("a.txt", "hello\n");
    fs::create_directory(folder.Path / "sub");
    // The option stands where the program's name would, as the first word after vorn run; its
    // folder and the real program follow as arguments.
    const Outcome rooted = Run_Vorn("--root", {folder.Path.string(), VORN_SERVICES_PROBE, "--write",
                                               "new.txt", "--text", "hi there"});
    EXPECT_EQ(rooted.Status, 0) << rooted.Error;
    EXPECT_EQ(rooted.Error, "");
    // The entries are expected in the order of their names, files with their size and the folder
    // without one. "hi there" and its newline make the 9.
    EXPECT_EQ(rooted.Output, Clock_Line + "package state: none\nwrite new.txt: done\n"
                                          "directory: 3 entries\n  a.txt 6\n  new.txt 9\n"
                                          "  sub directory\nread new.txt: hi there\n\n");
    // The probe adds the newline to the text it was given.
    EXPECT_EQ(Contents(folder.Path / "new.txt"), "hi there\n");
    EXPECT_EQ(Contents(folder.Path / "a.txt"), "hello\n");
}

TEST(Vorn_Services, RunsThatFailBeforeTheProgramSayWhy) {
    const Folder folder;
    folder.Put("plain", "x");
    // The path is only named and nothing is ever created there.
    const std::string missing = (folder.Path / "none.z3").string();
    const std::string fifo = (folder.Path / "fifo").string();
    // Opening a FIFO to read normally waits for a writer, so such a root has to be refused without
    // waiting. If it could not be made, its case below would test a missing path, hence the
    // ASSERT.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string plain = (folder.Path / "plain").string();
    struct Case {
        const char* Title;
        std::string Name;
        std::vector<std::string> Arguments;
        int Status;
        std::string Error;
    };
    const std::vector<Case> cases = {
        {"a story file that is not there",
         "murlow",
         {"--story", missing},
         1,
         "vorn: no file " + missing + "\n"},
        {"a folder as the story",
         "murlow",
         {"--story", folder.Path.string()},
         1,
         "vorn: no file " + folder.Path.string() + "\n"},
        {"a story given twice",
         "murlow",
         {"--story", missing, "--story=" + missing},
         2,
         "vorn run: Story is given twice (see vorn run murlow --help)\n"},
        // A root that cannot be served is one line of vorn run's, whether or not the program
        // has a files role.
        {"a root that is a file",
         "--root",
         {plain, VORN_SERVICES_PROBE},
         2,
         "vorn run: --root " + plain + " is not a folder\n"},
        {"a root that is a FIFO",
         "--root",
         {fifo, VORN_SERVICES_PROBE},
         2,
         "vorn run: --root " + fifo + " is not a folder\n"},
        {"a root that is not there",
         "--root",
         {missing, VORN_SERVICES_PROBE},
         2,
         "vorn run: --root " + missing + ": no such folder\n"},
        {"a root that is a file, for a program without a files role",
         "--root=" + plain,
         {VORN_LAUNCH_PROBE, "Ada"},
         2,
         "vorn run: --root " + plain + " is not a folder\n"},
        // Names that are no program.
        {"an empty name", "", {}, 2, "vorn run: the program's name is empty\n"},
        {"the install folder", ".", {}, 2, "vorn run: . is a folder, not a program\n"},
        {"the folder above it", "..", {}, 2, "vorn run: .. is a folder, not a program\n"},
        {"a folder",
         folder.Path.string(),
         {},
         2,
         "vorn run: " + folder.Path.string() + " is a folder, not a program\n"},
        {"a root without its folder", "--root", {}, 2, "vorn run: --root needs a folder\n"},
        {"a root and no program", "--root=/tmp", {}, 2, "vorn run: no program to run\n"},
        {"an option of vorn run it does not have",
         "--roots",
         {"x", "murlow"},
         2,
         "vorn run: vorn run has no option --roots\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        const Outcome outcome = Run_Vorn(c.Name, c.Arguments);
        EXPECT_EQ(outcome.Status, c.Status);
        EXPECT_EQ(outcome.Error, c.Error);
        // What went wrong is told on standard error alone.
        EXPECT_EQ(outcome.Output, "");
    }
}

// A story that greets, answers "look", and says goodbye.
std::vector<std::uint8_t> Tiny_Story() {
    using namespace Vorn::Murlow_Tests;
    using SB = Story_Builder;
    SB b;
    // Entry 0 of the dictionary is "look", which the comparison below relies on.
    b.Dictionary_Words(".", {"look", "quit"});
    b.Property_Table(SB::Property_Tables, "West of House", {});
    // Object 1 takes its name from the property table, and the status line shows that name as the
    // place.
    b.Object(1, 0, 0, 0, SB::Property_Tables);
    // In a version 3 story the first global is the object number of the place, the second the
    // score and the third the moves. Globals are two bytes each, so the moves are at + 4; the
    // score is not set here and shows as 0.
    b.Word(SB::Globals, 1);
    b.Word(SB::Globals + 4, 1);
    // The first byte of each buffer tells the interpreter its room: the letters of a typed line
    // here, the number of words in the parse buffer next.
    b.Byte(SB::Text_Buffer, 20);
    b.Byte(SB::Parse_Buffer, 2);
    b.Op0(Op::PRINT).Text("Hello, adventurer.\n>");
    // Reading a line also draws the status line in a version 3 story, which is why it appears in
    // the expected output.
    b.Var(Op::SREAD, {L(SB::Text_Buffer), L(SB::Parse_Buffer)});
    // Word 1 of the parse buffer is the dictionary address of the first word typed, or 0 for a
    // word the dictionary does not have.
    b.Op2(Op::LOADW, {L(SB::Parse_Buffer), S(1)}).Store(Stack);
    b.Op2(Op::JE, {V(Stack), L(static_cast<std::uint16_t>(b.Dictionary_Entry(0)))});
    // Taken when the comparison fails: the jump passes over the answer to "look" and lands on the
    // goodbye, which is printed in both cases. Its target is not known until Land is called.
    const std::uint32_t not_look = b.Branch_Forward(false);
    b.Op0(Op::PRINT).Text("You see a small house.\n");
    b.Land(not_look);
    b.Op0(Op::PRINT).Text("Bye.");
    b.Op0(Op::QUIT);
    b.Seal();
    return b.Image();
}

// The vorn command itself, its standard input from the text, both outputs together.
Outcome Vorn_Command(const std::string& arguments, const std::string& input) {
    // The name holds the process number alone, so calls in one process have to come one after the
    // other.
    const fs::path typed = fs::temp_directory_path() / ("vorn-typed-" + std::to_string(getpid()));
    // The temporary stream closes at the end of the statement, so the shell finds the whole text
    // when it opens the file.
    std::ofstream(typed) << input;
    const std::string command =
        std::string(VORN_COMMAND) + " " + arguments + " < " + typed.string() + " 2>&1";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return outcome;
    char chunk[256];
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        outcome.Output.append(chunk, n);
    const int status = pclose(pipe);
    // A command ended by a signal has no exit status and is given -1, which the expected 0 does
    // not match.
    outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    fs::remove(typed);
    return outcome;
}

TEST(Vorn_Services, MurlowPlaysAStoryFromAHostFileOnVornsTerminal) {
    const Folder folder;
    const std::vector<std::uint8_t> story = Tiny_Story();
    std::ofstream(folder.Path / "tiny.z3", std::ios::binary)
        .write(reinterpret_cast<const char*>(story.data()),
               static_cast<std::streamsize>(story.size()));
    // The story is named by a link in another folder: the files server is given the folder
    // the link leads to.
    fs::create_directory(folder.Path / "links");
    // The link's name has no ending and its folder does not hold the story, so the file can be
    // reached only by following the link.
    fs::create_symlink(folder.Path / "tiny.z3", folder.Path / "links" / "story");
    // One space, the place's name, 47 spaces and the 18 characters of score and moves make a line
    // of 79.
    const std::string status_line =
        " West of House" + std::string(47, ' ') + "Score: 0  Moves: 1\n";
    for (const std::string& file :
         {(folder.Path / "tiny.z3").string(), (folder.Path / "links" / "story").string()}) {
        const Outcome played = Vorn_Command("run murlow --story " + file, "look\n");
        EXPECT_EQ(played.Status, 0) << file;
        // The story prints its prompt before the read draws the status line, yet the unfinished
        // prompt line is expected after it. The typed word is shown although the input is a file,
        // and the terminal adds the newline that "Bye." lacks.
        EXPECT_EQ(played.Output,
                  "Hello, adventurer.\n" + status_line + ">look\nYou see a small house.\nBye.\n")
            << file;
    }
    // Run here, the terminal stand-in serves the terminal vorn run was given, not this
    // process's own.
    const Outcome here =
        Run_Vorn("murlow", {"--story", (folder.Path / "tiny.z3").string()}, "look\n");
    EXPECT_EQ(here.Status, 0) << here.Error;
    EXPECT_EQ(here.Error, "");
    // The same text as through the command, now with standard error kept apart and empty.
    EXPECT_EQ(here.Output,
              "Hello, adventurer.\n" + status_line + ">look\nYou see a small house.\nBye.\n");
}

} // namespace
