// Command manifests as text: what the reader refuses, what the generator makes of the launch
// probe's hand-written manifest (and what landed in the built probe), command lines turned into
// launch calls, the help text, and launch replies read back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "library/launch/command_line_items.hpp"
#include "library/launch/command_manifest.hpp"
#include "library/launch/elf_section.hpp"
#include "library/launch/run_command_line.hpp"
#include "tools/manifest/main_generator.hpp"

namespace {

namespace M = Vorn::Command_Manifests;
namespace Items = Vorn::Command_Line::Items;

// An unreadable path gives an empty string rather than an error, so the tests check the size or
// emptiness of what they read before relying on it. Binary mode keeps the bytes exact, which the
// section comparison and the ELF tests need.
std::string Read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string Header = "vorn-command 1\ncommand Vorn.Tests.T\nname t\npackage Vorn.Tests\n"
                           "title T\nversion 0.1.0\nhelp-footer end\nsummary s\ndescription d\n";

// Parse must throw for each text, and both the line number and the whole message are compared, so
// rewording a message in the reader means changing it here too.
TEST(Command_Manifests, TheReaderRefusesWhatIsWrongWithItsLine) {
    struct Case {
        std::string Text;
        int Line;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {"vorn-command 2\n", 1, "not a command manifest: the first line is not \"vorn-command 1\""},
        {Header + "colour red\n", 10, "unknown key \"colour\""},
        {Header + "name again\n", 10, "name is given twice"},
        {Header + "role Streams.Standard_Output\nstream output 1\n", 11,
         "Streams.Standard_Output is role 0, not slot 1"},
        {Header + "role Streams.Standard_Error\nstream output 0\n", 11,
         "the output stream's role is Streams.Standard_Output, not Streams.Standard_Error"},
        {Header + "role Caps.X\nsystem create-endpoint 0\nmember Caps.Y 0\n", 12,
         "the member line must name Caps.X and its slot"},
        {Header + "argument Seed\nplace word 0\n", 10, "Seed: no type line"},
        {Header + "argument Seed\ntype Natural\nplace word 8\n", 10, "Seed: word slots are 0 to 7"},
        {Header + "argument Seed\ntype Natural\nplace item 1\n", 10,
         "Seed: its type travels in a word"},
        {Header +
             "argument A\ntype Natural\nplace word 0\nargument a\ntype Boolean\nplace word 1\n",
         13, "a: the name is given twice"},
        {Header + "argument Story\ntype interface Files.File\nplace cap 64\n", 10,
         "too many caps declared"},
        {Header + "argument R\ntype Boolean\nplace word 0\ndefault Maybe\n", 10,
         "R: a Boolean's default is True or False"},
        {Header + "type Natural\n", 10, "type line before the first argument"},
        {Header + "argument Seed\ntype Natural\ntype Natural\n", 12,
         "type is given twice for Seed"},
        {Header + "role Caps.X\n", 0, "the role Caps.X has no stream, system or cap line"},
        {"vorn-command 1\ncommand Vorn.T\n", 0, "the manifest has no name line"},
        {Header + "help\tx\n", 10, "a control character in the line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        try {
            M::Parse(c.Text);
            // Reached when Parse returns without throwing. ADD_FAILURE records the failure and
            // lets the loop go on to the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const M::Manifest_Error& e) {
            EXPECT_EQ(e.Line(), c.Line);
            EXPECT_EQ(e.what(), c.Message);
        }
    }
}

// Two limits on a launch call's declarations, met while the manifest is parsed and so before a
// program is built from it.
TEST(Command_Manifests, DeclarationLimitsAreRefusedAtBuildTime) {
    std::string many = Header;
    // Declares 97 String arguments, B0 in item 1 up to B96 in item 97. Their names and slots
    // differ, so the refusal comes from their number and not from a duplicate.
    for (int i = 0; i < 97; ++i)
        many += "argument B" + std::to_string(i) + "\ntype String\nplace item " +
                std::to_string(i + 1) + "\n";
    // The inner handler checks the message and throws again, so that EXPECT_THROW still sees the
    // exception. Without the rethrow the check would fail even on the right error.
    EXPECT_THROW(
        try { M::Parse(many); } catch (const M::Manifest_Error& e) {
            EXPECT_STREQ(e.what(), "too many launch declarations");
            throw;
        },
        M::Manifest_Error);
    // A single default of 1025 characters is enough to be refused, with just one argument
    // declared.
    const std::string long_default =
        Header + "argument S\ntype String\nplace item 1\ndefault " + std::string(1025, 'x') + "\n";
    EXPECT_THROW(
        try { M::Parse(long_default); } catch (const M::Manifest_Error& e) {
            EXPECT_STREQ(e.what(), "string defaults too long");
            throw;
        },
        M::Manifest_Error);
}

// The generator against the probe's hand-written manifest: the declarations in manifest order,
// the values read, the body's call, the results, and the section that holds the text.
TEST(Command_Manifests, TheProbesMainFollowsItsManifest) {
    const std::string text = Read(VORN_PROBE_MANIFEST);
    // Stops here when the manifest could not be read, rather than letting the reader complain
    // about an empty text.
    ASSERT_FALSE(text.empty());
    const M::Command_Manifest manifest = M::Parse(text);
    EXPECT_EQ(manifest.Command, "Vorn.Tests.Launch_Probe");
    ASSERT_EQ(manifest.Roles.size(), 4u);
    EXPECT_EQ(manifest.Roles[2].Kind, M::Role_Kind::SYSTEM);
    // With nullptr for the client check no interface is looked up, so Echo reaches the body as a
    // plain Cap.
    const M::Generated_Main main =
        M::Generate_Main(manifest, text, "probe.manifest", "probe.hpp", nullptr);

    // Keeps the lines of the source that matter to the launch protocol, without their indentation,
    // and compares them as one ordered list. A call that is added, lost or moved therefore fails
    // the test, while other generated lines may change freely.
    std::vector<std::string> steps;
    std::istringstream lines(main.Source);
    for (std::string line; std::getline(lines, line);)
        if (line.find("Launch::") != std::string::npos ||
            line.find("::Run(") != std::string::npos ||
            line.find("Use_Capabilities") != std::string::npos ||
            line.find("Serve()") != std::string::npos)
            steps.push_back(line.substr(line.find_first_not_of(' ')));
    // The order is the protocol: declarations come before Receive_Launch_Call, roles are bound
    // before the values are read, and Serve follows Finish, when the launcher has its reply.
    // Arguments go in manifest order and not slot order: Name sits in item 2 but is declared
    // before Greeting in item 1. In Declare_Natural_Default("Count", 0, 1), the word slot is 0 and
    // the default is 1.
    const std::vector<std::string> expected = {
        "constinit Launch::Launch_Call launch_call;",
        "Launch::Declare_Cap(\"Streams.Standard_Output\", 0, false);",
        "Launch::Declare_Cap(\"Streams.Standard_Error\", 1, false);",
        "Launch::Declare_Cap(\"Caps.Create_Endpoint\", 2, false);",
        "Launch::Declare_Cap(\"Streams.Standard_Input\", 3, false);",
        "Launch::Declare_String(\"Name\", 2);",
        "Launch::Declare_Natural_Default(\"Count\", 0, 1);",
        "Launch::Declare_Boolean(\"Loud\", 1, false);",
        "Launch::Declare_String_Default(\"Greeting\", 1, \"hello\");",
        "Launch::Declare_Natural_Default(\"Status\", 2, 0);",
        "Launch::Declare_Boolean(\"Crash\", 3, false);",
        "Launch::Declare_String_Default(\"Raise\", 3, \"\");",
        "Launch::Declare_Boolean(\"Copy\", 4, false);",
        "Launch::Receive_Launch_Call(launch_call);",
        "Launch::Bind_Role(launch_call, \"Streams.Standard_Output\", 0);",
        "Launch::Bind_Role(launch_call, \"Streams.Standard_Error\", 1);",
        "Launch::Bind_Role(launch_call, \"Caps.Create_Endpoint\", 2);",
        "Launch::Bind_Role(launch_call, \"Streams.Standard_Input\", 3);",
        "Vorn::System_Calls::Use_Capabilities(Launch::Cap_Of(launch_call, 2), 0, 0, 0);",
        "const std::string_view Name = Launch::String_Item(launch_call, 2);",
        "const std::uint32_t Count = Launch::Natural_Word(launch_call, 0);",
        "const bool Loud = Launch::Boolean_Word(launch_call, 1);",
        "const std::string_view Greeting = Launch::String_Item(launch_call, 1);",
        "const std::uint32_t Status = Launch::Natural_Word(launch_call, 2);",
        "const bool Crash = Launch::Boolean_Word(launch_call, 3);",
        "const std::string_view Raise = Launch::String_Item(launch_call, 3);",
        "const bool Copy = Launch::Boolean_Word(launch_call, 4);",
        "Vorn::Tests::Launch_Probe::Run(Name, Count, Loud, Greeting, Status, Crash, Raise, Copy, "
        "Echo);",
        "Launch::Set_Result_Cap(launch_call, 0, Echo);",
        "Launch::Finish(launch_call);",
        "Vorn::Tests::Launch_Probe::Serve();",
        "Vorn::Command_Line::Launch::Launch_Call& Vorn::Tests::Launch_Probe::Program_Launch_Call() "
        "{",
    };
    EXPECT_EQ(steps, expected);
    EXPECT_NE(main.Header.find("void Run(std::string_view Name, std::uint32_t Count, bool Loud, "
                               "std::string_view Greeting, std::uint32_t Status, bool Crash, "
                               "std::string_view Raise, bool Copy, Vorn::Invocation::Cap& Echo);"),
              std::string::npos);

    // The built probe carries the manifest, unloaded and aligned to 32.
    const std::string program = Read(VORN_LAUNCH_PROBE);
    // The span borrows the bytes of program, which must stay alive and unchanged while the section
    // is looked up and compared.
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(program.data()), program.size());
    const M::Elf_Section section = M::Find_Section(bytes, ".vorn_command");
    ASSERT_TRUE(section.Found) << section.Error;
    // Compared with Section_Text and not with the raw text, because the section's contents end in
    // a line feed whether or not the manifest file does.
    EXPECT_EQ(std::string(section.Bytes.begin(), section.Bytes.end()), M::Section_Text(text));
    EXPECT_EQ(section.Alignment, 32u);
    EXPECT_EQ(section.Flags & M::Section_Allocated, 0u);
}

// The previous and saved caps must be declared before the role's cap, although the manifest gives
// the role first and puts these two arguments last.
TEST(Command_Manifests, AReplaceableServerDeclaresItsEarlierSelfFirst) {
    const std::string text =
        Header + "role Caps.Create_Endpoint\nsystem create-endpoint 0\n"
                 "member Caps.Create_Endpoint 0\n"
                 "argument Name\ntype String\nplace item 1\n"
                 "argument Served\ntype interface Common.Named\nmode out\nresult cap 0\n"
                 "argument Previous\ntype interface Processes.Replaceable\nprevious cap 1\n"
                 "argument Saved\ntype interface Streams.Reader\nsaved cap 2\n";
    const auto main = M::Generate_Main(M::Parse(text), text, "t.manifest", "t.hpp", nullptr);
    // Gives the position of a text in the source, or npos when it is absent. As npos is the
    // largest value, a missing text on the left of EXPECT_LT fails the check.
    const auto at = [&](const std::string& s) { return main.Source.find(s); };
    EXPECT_LT(at("Declare_Cap(\"Previous\", 1, false)"), at("Declare_Cap(\"Saved\", 2, false)"));
    EXPECT_LT(at("Declare_Cap(\"Saved\", 2, false)"), at("Declare_Cap(\"Caps.Create_Endpoint\""));
    // Name has no default line here, yet it is declared with an empty default, unlike the probe's
    // Name, which goes through Declare_String.
    EXPECT_NE(at("Declare_String_Default(\"Name\", 1, \"\")"), std::string::npos);
    // For this manifest the role's cap is added by name, without the "Caps." prefix, and the
    // source contains no Bind_Role call.
    EXPECT_NE(at("Add_Named_Cap(\"Create_Endpoint\""), std::string::npos);
    EXPECT_EQ(at("Bind_Role"), std::string::npos);
}

// Three interfaces, two with a client header and one without, followed from the signature of Run
// through the making of the clients to the call itself.
TEST(Command_Manifests, CapsWithAnInterfaceClientReachTheBodyAsClients) {
    const std::string text = Header +
                             "role Screens.Console\nrole Time.Clock_Service\n"
                             "cap Console Screens.Terminal 0\nmember Screens.Console 0\n"
                             "cap Clock_Service Time.Clock 1\nmember Time.Clock_Service 1\n"
                             "argument Story\ntype interface Files.File\nplace cap 2\n";
    // Screens.Terminal is served by programs and has no client unit.
    const M::Client_Check has_client = [](std::string_view header) {
        return header == "library/interfaces/time/clock_client.hpp" ||
               header == "library/interfaces/files/file_client.hpp";
    };
    const auto main = M::Generate_Main(M::Parse(text), text, "t.manifest", "t.hpp", has_client);
    const std::string clock = "::Vorn::Interfaces::Time::Clock::Client::Clock_Client";
    const std::string file = "::Vorn::Interfaces::Files::File::Client::File_Client";
    // The second element is spelled as a std::string because the elements of a braced list in a
    // range-for must have one type, and the first is already a std::string. The include belongs in
    // the header since Run's signature there names the client type.
    for (const std::string& part :
         {"void Run(Vorn::Invocation::Cap Console, " + clock + "& Clock_Service, " + file +
              "& Story);",
          std::string("#include \"library/interfaces/time/clock_client.hpp\"")})
        EXPECT_NE(main.Header.find(part), std::string::npos) << part;
    EXPECT_EQ(main.Header.find("terminal_client.hpp"), std::string::npos);
    const auto at = [&](const std::string& part) { return main.Source.find(part); };
    EXPECT_NE(at(clock + " Clock_Service_Client;"), std::string::npos);
    // The role is bound to slot 1 before the client is initialized from the same slot's cap.
    EXPECT_LT(at("Launch::Bind_Role(launch_call, \"Time.Clock_Service\", 1);"),
              at("Clock_Service_Client.Initialize(Launch::Cap_Of(launch_call, 1));"));
    EXPECT_NE(at("Story_Client.Initialize(Launch::Cap_Of(launch_call, 2));"), std::string::npos);
    EXPECT_NE(at("const Vorn::Invocation::Cap Console = Launch::Cap_Of(launch_call, 0);"),
              std::string::npos);
    // The body gets the client objects, named after the argument with "_Client" added, while
    // Console, which has no client, is passed as the cap itself.
    EXPECT_NE(at("::Run(Console, Clock_Service_Client, Story_Client);"), std::string::npos);
}

// Reads and parses the manifest anew on each call, so tests share no state through it.
M::Command_Manifest Probe() {
    return M::Parse(Read(VORN_PROBE_MANIFEST));
}

// Follows command lines through both steps: Translate makes the plan (lines, words and strings),
// and Launch_Data packs the plan into the buffer that is sent.
TEST(Command_Manifests, CommandLinesBecomeLaunchCalls) {
    struct Case {
        std::vector<std::string> Arguments;
        std::vector<std::string> Lines; // after the four role lines
        std::vector<std::uint32_t> Words;
        std::vector<std::string> Strings;
    };
    // Values left out are not sent: "Ada" alone gives no words, and the program's own defaults
    // apply. In "-ln3" the flag l is followed by n with its value 3, giving the words 3 and 1.
    // "--loud=False" does send a word, 0, and after "--" the text "-x" is a name and not an
    // option. The lines do not follow the order typed: Name comes before Count even when "--count"
    // is given first.
    const std::vector<Case> cases = {
        {{"Ada"}, {"s Name"}, {}, {"Ada"}},
        {{"--count", "3", "-l", "Ada"}, {"s Name", "w Count", "w Loud"}, {3, 1}, {"Ada"}},
        {{"-ln3", "--name=Bo"}, {"s Name", "w Count", "w Loud"}, {3, 1}, {"Bo"}},
        {{"--loud=False", "--", "-x"}, {"s Name", "w Loud"}, {0}, {"-x"}},
        {{"Ada", "hi", "-s", "2147483647"},
         {"s Name", "s Greeting", "w Status"},
         {2147483647u},
         {"Ada", "hi"}},
    };
    const M::Command_Manifest manifest = Probe();
    for (const Case& c : cases) {
        // Takes the first argument as the label, so a case needs at least one argument.
        SCOPED_TRACE(c.Arguments.front());
        const M::Launch_Plan plan = M::Translate(manifest, c.Arguments);
        // The role caps stand first whatever the command line says, because the launcher provides
        // them and the user does not type them.
        std::vector<std::string> lines = {"c Streams.Standard_Output", "c Streams.Standard_Error",
                                          "c Caps.Create_Endpoint", "c Streams.Standard_Input"};
        lines.insert(lines.end(), c.Lines.begin(), c.Lines.end());
        EXPECT_EQ(plan.Lines, lines);
        std::vector<std::uint32_t> words;
        for (const auto& w : plan.Words)
            words.push_back(w.Value);
        EXPECT_EQ(words, c.Words);
        const auto data = M::Launch_Data(plan);
        // An assertion that ends the test, since the items below are read out of this buffer.
        ASSERT_EQ(data.size(), 4096u);
        const auto count = Items::Count_Items(data);
        std::string manifest_text;
        for (const auto& line : lines)
            manifest_text += line + "\n";
        // Item 1 is the plan's lines, joined with a line feed after each. The strings follow from
        // item 2, so with "Ada" and "hi" the index i + 2 finds them in items 2 and 3.
        EXPECT_EQ(Items::Item(data, 1, count.Count, 1), manifest_text);
        for (std::size_t i = 0; i < c.Strings.size(); ++i)
            EXPECT_EQ(Items::Item(data, 1, count.Count, static_cast<int>(i) + 2), c.Strings[i]);
    }
}

TEST(Command_Manifests, CommandLinesThatDoNotFitAreRefused) {
    // Numbers stop at 2147483647, so 4294967295 is refused although it would fit in a 32-bit word.
    // "-n" and "--count" are the same argument and clash when both are given. Name, Greeting and
    // Raise take a, b and c, which leaves no place for d. The 4090 letters alone would fit in 4096
    // bytes, but the item with the plan's lines shares that space.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--colour", "red"}, "launch_probe has no option --colour"},
        {{"-x"}, "launch_probe has no option -x"},
        {{"--count", "many"}, "Count is a number, not \"many\""},
        {{"--count", "2147483648"}, "Count is at most 2147483647, not \"2147483648\""},
        {{"-s4294967295"}, "Status is at most 2147483647, not \"4294967295\""},
        {{"--count"}, "--count needs a value"},
        {{"-n", "1", "--count", "2"}, "Count is given twice"},
        {{"--loud=maybe"}, "Loud is True or False, not \"maybe\""},
        {{"--echo"}, "Echo is a result of launch_probe, not an argument"},
        {{"a", "b", "c", "d"}, "launch_probe takes no argument \"d\""},
        {{std::string(4090, 'n')}, "the arguments do not fit in a launch call's 4096 bytes"},
    };
    const M::Command_Manifest manifest = Probe();
    // Both steps run inside the try, so a case passes whichever of them refuses it, provided the
    // message is the same.
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        try {
            (void)M::Launch_Data(M::Translate(manifest, arguments));
            ADD_FAILURE() << "accepted";
        } catch (const M::Command_Line_Error& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // Asking for help is no error: Translate returns a plan with Help set, even when another
    // argument comes first.
    EXPECT_TRUE(M::Translate(manifest, std::vector<std::string>{"x", "--help"}).Help);
}

// The usage line puts arguments that may be left out in brackets and shows the required NAME bare.
TEST(Command_Manifests, TheHelpTextComesFromTheManifest) {
    const std::string help = M::Help_Text(Probe());
    EXPECT_EQ(help.substr(0, help.find('\n')),
              "usage: vorn run launch_probe [OPTIONS] NAME [GREETING] [RAISE]");
    for (const char* part : {"Greet someone, and answer the launch call with what it carried.",
                             "  -n, --count N         how many times to greet (default 1)",
                             "  -l, --loud            greet in capitals",
                             "  --greeting TEXT       the word to greet with (default hello)",
                             "  result cap 0: Echo, an endpoint of the probe's own",
                             "Vorn launch tests: launch_probe is part of Vorn.\n"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    // No line of the help may be wider than 80 columns, so a long text in the probe's manifest can
    // fail here too.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

// The first word of a reply is 0 for success and 1 for a failure. After a 1 comes the length of
// the message at the start of the buffer: {1, 13} selects the 13 characters of "exit status 3",
// from which the status 3 is read.
TEST(Command_Manifests, LaunchRepliesAreReadAsTheLauncherSeesThem) {
    std::vector<std::uint8_t> buffer(4096, 0);
    const std::string text = "exit status 3";
    std::copy(text.begin(), text.end(), buffer.begin());
    auto failed = M::Read_Reply(std::vector<std::uint32_t>{1, 13}, 0, buffer);
    EXPECT_FALSE(failed.Success);
    EXPECT_EQ(failed.Failure, "exit status 3");
    EXPECT_EQ(failed.Exit_Status, 3);
    // A length beyond the buffer is cut to its 4096 bytes rather than read past the end. Without a
    // length the failure gets a general text, and without any word it is not a launch reply.
    EXPECT_EQ(M::Read_Reply(std::vector<std::uint32_t>{1, 9999}, 0, buffer).Failure.size(), 4096u);
    EXPECT_EQ(M::Read_Reply(std::vector<std::uint32_t>{1}, 0, buffer).Failure, "command failed");
    EXPECT_EQ(M::Read_Reply(std::vector<std::uint32_t>{}, 0, buffer).Failure, "not a launch reply");
    // A status of -1 is reported as 255.
    std::copy_n("exit status-1", 13, buffer.begin());
    EXPECT_EQ(M::Read_Reply(std::vector<std::uint32_t>{1, 13}, 0, buffer).Exit_Status, 255);
    // 256 does not fit in an exit status and becomes 1. Keeping just its low eight bits would give
    // 0, which reads as success.
    std::copy_n("exit status 256", 15, buffer.begin());
    EXPECT_EQ(M::Read_Reply(std::vector<std::uint32_t>{1, 15}, 0, buffer).Exit_Status, 1);

    // Clears the old message first, so that its bytes cannot be taken for part of the items
    // written next.
    std::fill(buffer.begin(), buffer.end(), 0);
    std::size_t at = 0;
    // The empty item must survive the round trip: it is read back as "" in first place and does
    // not shift "two".
    Items::Append_Item(buffer, at, "");
    Items::Append_Item(buffer, at, "two");
    auto done = M::Read_Reply(std::vector<std::uint32_t>{0, 5, 6}, 1, buffer);
    EXPECT_TRUE(done.Success);
    EXPECT_EQ(done.Results, (std::vector<std::uint32_t>{5, 6}));
    EXPECT_EQ(done.Items, (std::vector<std::string>{"", "two"}));
}

TEST(Command_Manifests, BrokenElfFilesAreRefused) {
    std::string program = Read(VORN_LAUNCH_PROBE);
    // Guards the cut at 0x40 and the writes at 0x20 and 0x23 below, which need a file longer than
    // that.
    ASSERT_GT(program.size(), 0x40u);
    // The span points into the string passed in. A temporary such as the cut-off program lives
    // until the end of the full expression, so the result is examined within the same statement.
    const auto find = [](const std::string& bytes) {
        return M::Find_Section(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            ".vorn_command");
    };
    EXPECT_EQ(find("not an elf file at all, really not").Error, "not an ELF file");
    EXPECT_FALSE(find(program.substr(0, 0x40)).Error.empty()); // headers cut off
    std::string bad_table = program;
    // Bytes 0x20 to 0x23 of a 32-bit ELF header hold the offset of the section headers, lowest
    // byte first. With 0x7F as the top byte the offset is at least 0x7F000000, almost 2 GiB.
    bad_table[0x20] = '\xFF'; // section headers far past the end
    bad_table[0x23] = '\x7F';
    EXPECT_EQ(find(bad_table).Error, "the section headers lie outside the file");
}

} // namespace
