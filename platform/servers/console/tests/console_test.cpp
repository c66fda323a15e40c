// The console module on the host kernel, started as init starts it with its eight caps: the
// lines written to console 1 and the output stream are in the machine's console.log and on the
// text page (compared as text and as a picture), the cursor follows them, and console 3 hands
// the output over to a new console.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "library/interfaces/modules/console_switch.hpp"
#include "library/interfaces/streams/writer.hpp"
#include "platform/servers/boot_caps/machine_host.hpp"
#include "tools/pictures/pictures.hpp"

namespace {

using Vorn::Platform::Boot_Caps::Machine_Host;
namespace Writer = Vorn::Interfaces::Streams::Writer;
namespace Pictures = Vorn::Pictures;

// The caps init gives the console module, in its order.
const std::string Console_Caps = "page 0xb8\n"
                                 "port 3 0 0x3d4 0x3d5\n"
                                 "port 1 0 0x3f8 0x3f8\n"
                                 "port 2 0 0x3fd 0x3fd\n"
                                 "tag 8\n"
                                 "tag 1\n"
                                 "port 1 0 0x2f8 0x2f8\n"
                                 "port 2 0 0x2fd 0x2fd\n";

std::string Read_File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Folder(const std::string& name) {
    const std::string folder =
        testing::TempDir() + "console_module_" + std::to_string(getpid()) + "_" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

class Console_Module : public Machine_Host {
  protected:
    Vorn::Host_Kernel::Process_Id Start_Console(const std::string& folder,
                                                const std::string& caps) {
        setenv("VORN_MACHINE", folder.c_str(), 1);
        const auto module = Start_Module("console", VORN_CONSOLE, Cap_Set(caps));
        unsetenv("VORN_MACHINE");
        return module;
    }

    // The text page's rows, trailing blanks cut.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        const auto words = machine.Memory().Text();
        for (int row = 0; row < 25; ++row) {
            std::string text;
            for (int column = 0; column < 80; ++column)
                text +=
                    static_cast<char>(words[static_cast<std::size_t>(row * 80 + column)] & 0xFF);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
                text.pop_back();
            rows.push_back(text);
        }
        return rows;
    }
};

TEST_F(Console_Module, RecordsAndDrawsTheLinesAndHandsThemToTheNewConsole) {
    ASSERT_TRUE(started);
    const std::vector<std::string> boot_text{"vorn boot: a boot line", "and another"};
    machine.Show_Boot_Text(boot_text);
    const std::string folder = Folder("console_module");
    const std::string new_folder = Folder("console_module_new");
    const auto module = Start_Console(folder, Console_Caps);
    // The new console restore would hand over: another console module, with no screen.
    const auto next = Start_Console(new_folder, "none\n");

    const auto console_1 = Published(module, Writer::Writer_Interface);
    const auto output = Published(module, Writer::Write_Endpoint);
    const auto console_3 =
        Published(module, Vorn::Interfaces::Modules::Console_Switch::Console_Switch_Interface);
    const auto next_console = Published(next, Writer::Writer_Interface);
    ASSERT_NE(console_1, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_NE(console_3, 0u);
    ASSERT_NE(next_console, 0u);

    const auto report = Run_Probe(VORN_CONSOLE_PROBE, {console_1, output, console_3, next_console});
    Expect_Passed(report,
                  {"console 1 takes a line", "the output stream takes lines",
                   "a long line and control bytes", "an empty write is answered",
                   "console 3 takes the new console", "a write after the switch is answered",
                   "console 3 with nothing is answered", "the output stream still forwards"});

    const std::string drawn = "init: one\ntwo lines\nthree\n" + std::string(100, 'x') +
                              "\ntab\tand\x01"
                              "bell\n";
    EXPECT_EQ(Read_File(folder + "/console.log"), drawn + "after the switch\nlast\n");
    // Forwarded writes are sent without waiting: the new console takes them in its own time.
    const std::string forwarded = "after the switch\nlast\n";
    kernel.Run_Until([&] { return Read_File(new_folder + "/console.log") == forwarded; },
                     Vorn::Testing::Standins::Time_Limit_Ms);
    EXPECT_EQ(Read_File(new_folder + "/console.log"), forwarded);

    const std::vector<std::string> expected{
        boot_text[0], boot_text[1],         "init: one",          "two lines",
        "three",      std::string(80, 'x'), std::string(20, 'x'), "tab     and?bell"};
    auto rows = Rows();
    std::vector<std::string> shown(rows.begin(), rows.begin() + 8);
    EXPECT_EQ(shown, expected);
    for (std::size_t row = 8; row < rows.size(); ++row)
        EXPECT_EQ(rows[row], "") << "row " << row;
    // The cursor waits at the start of the row below the last line drawn.
    EXPECT_EQ(machine.Crt().Cursor(), 8 * 80);

    const auto words = machine.Memory().Text();
    const Pictures::Image screen =
        Pictures::Text_Screen(std::vector<std::uint16_t>(words.begin(), words.end()), 80, 25);
    const Pictures::Image wanted = Pictures::Text_Lines(expected, 80, 25);
    EXPECT_EQ(Pictures::Difference(screen, wanted), "the same")
        << Pictures::Save_For_Test("console_module_screen", screen);
    EXPECT_TRUE(kernel.Alive(module));
    EXPECT_TRUE(kernel.Alive(next));
}

TEST_F(Console_Module, ScrollsThePageWhenTheLinesPassItsLastRow) {
    ASSERT_TRUE(started);
    const std::string folder = Folder("console_module_scroll");
    const auto module = Start_Console(folder, Console_Caps);
    const auto output = Published(module, Writer::Write_Endpoint);
    ASSERT_NE(output, 0u);
    std::string text;
    for (int line = 1; line <= 30; ++line)
        text += "line " + std::to_string(line) + "\n";
    Vorn::Host_Kernel::Message write;
    write.Has_Buffer = true;
    write.Buffer.assign(text.begin(), text.end());
    const auto answer = Call(output, std::move(write));
    EXPECT_FALSE(answer.Is_Error);
    const auto rows = Rows();
    // Thirty lines on 25 rows: lines 7 to 30, then the row the cursor waits on.
    EXPECT_EQ(rows[0], "line 7");
    EXPECT_EQ(rows[23], "line 30");
    EXPECT_EQ(rows[24], "");
    EXPECT_EQ(machine.Crt().Cursor(), 24 * 80);
    EXPECT_EQ(Read_File(folder + "/console.log"), text);
}

} // namespace

namespace {

// Two console modules made each other's new console: a line written to one is forwarded to the
// other once and dropped when it comes back, instead of going round for ever.
TEST_F(Console_Module, AForwardThatComesBackIsDroppedAndForwardingStops) {
    ASSERT_TRUE(started);
    namespace Switch = Vorn::Interfaces::Modules::Console_Switch;
    const std::string first_folder = Folder("console_module_first");
    const std::string second_folder = Folder("console_module_second");
    const auto first = Start_Console(first_folder, "none\n");
    const auto second = Start_Console(second_folder, "none\n");
    const auto first_writer = Published(first, Writer::Writer_Interface);
    const auto second_writer = Published(second, Writer::Writer_Interface);
    for (const auto& [module, other] :
         {std::pair{first, second_writer}, std::pair{second, first_writer}}) {
        Vorn::Host_Kernel::Message hand_over;
        hand_over.Caps = {other};
        EXPECT_FALSE(Call(Published(module, Switch::Console_Switch_Interface), hand_over).Is_Error);
    }
    Vorn::Host_Kernel::Message write;
    write.Has_Buffer = true;
    const std::string line = "once each\n";
    write.Buffer.assign(line.begin(), line.end());
    EXPECT_FALSE(Call(Published(first, Writer::Write_Endpoint), write).Is_Error);
    // Once the second module has answered a call made after the write, it has forwarded the line
    // back, ahead of anything the test sends the first one next.
    EXPECT_FALSE(
        Call(Published(second, Switch::Console_Switch_Interface), Vorn::Host_Kernel::Message{})
            .Is_Error);
    // A second line shows the first module has stopped forwarding: it reaches its log only.
    const std::string next = "first only\n";
    write.Buffer.assign(next.begin(), next.end());
    EXPECT_FALSE(Call(Published(first, Writer::Write_Endpoint), write).Is_Error);
    EXPECT_FALSE(Call(Published(first, Writer::Write_Endpoint), write).Is_Error);
    EXPECT_EQ(Read_File(first_folder + "/console.log"), line + next + next);
    EXPECT_EQ(Read_File(second_folder + "/console.log"), line);
    EXPECT_TRUE(kernel.Alive(first));
    EXPECT_TRUE(kernel.Alive(second));
}

} // namespace
