// The terminal stand-in's probe: drives the terminal of its launch call's cap 0 through the
// generated Screens.Terminal client, with the typed input the test gave the stand-in. Word 0
// chooses the script: 0 for input and output on pipes, 1 for a terminal (a pseudo-terminal the
// test holds the other side of).
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/screens/terminal_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/writer_client.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace Probe = Vorn::Testing::Standin_Probe;
namespace Terminal = Vorn::Interfaces::Screens::Terminal;
using Terminal::Client::Terminal_Client;

// The span only points into the text, so the text must outlive it; the literals passed here do.
std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The length is only the room offered. The text is cut to the count the read gives, so a line of
// 11 bytes read with room for 100 gives 11, and a count of 0 gives an empty string.
std::string Read_Text(Terminal_Client& terminal, std::size_t length) {
    std::vector<std::uint8_t> buffer(length, 0);
    const auto count = terminal.Read(buffer);
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
}

std::string Image(Terminal::Terminal_Key key) {
    return std::to_string(key.Code) + "/" + std::to_string(key.Modifiers);
}

// Keys, and what they should be, as "code/modifiers" images.
bool Keys_Are(Terminal_Client& terminal, const std::vector<std::string>& expected,
              std::string& what) {
    // Reads as many keys as are expected before comparing, so that a wrong key does not leave the
    // rest of them in the input for the next check.
    std::string got;
    for (std::size_t i = 0; i < expected.size(); ++i)
        got += (i == 0 ? "" : " ") + Image(terminal.Read_Key());
    std::string wanted;
    for (std::size_t i = 0; i < expected.size(); ++i)
        wanted += (i == 0 ? "" : " ") + expected[i];
    what = got;
    return got == wanted;
}

// The input on the pipe: "first line\nquiet\nk\x1b[A\r\xc3\xa9\x03x\x1b[Bylast line\n", then
// its end.
void On_Pipes(Terminal_Client& terminal) {
    // The checks share one input, and each takes up where the one before stopped, so their order
    // and the amounts they read must match the typed bytes.
    Probe::Check("a plain terminal is 80 by 24", [&](std::string& what) {
        const auto size = terminal.Get_Size();
        what = std::to_string(size.Columns) + " x " + std::to_string(size.Rows);
        return size.Columns == 80 && size.Rows == 24;
    });
    // The refused call must take nothing from the input: the next check still expects the whole
    // first line.
    Probe::Check("keys are refused while line editing is on", [&](std::string& what) {
        what = Probe::Failure([&] { terminal.Read_Key(); });
        return what == "Screens.Terminal.Read_Key";
    });
    Probe::Check("lines are read one by one and echoed", [&](std::string& what) {
        terminal.Write(Bytes("hello, terminal\n"));
        // Row 23 is the bottom one of 24. The echoed line follows "bottom " there, which the test
        // sees as "bottom first line".
        terminal.Move_Cursor(0, 23);
        terminal.Write(Bytes("bottom "));
        what = Read_Text(terminal, 100);
        return what == "first line\n";
    });
    Probe::Check("without echo a line is not shown", [&](std::string& what) {
        terminal.Disable_Echo();
        what = Read_Text(terminal, 100);
        // Echo comes back on before the result is judged, since the test expects "last line" to be
        // echoed later.
        terminal.Enable_Echo();
        return what == "quiet\n";
    });
    Probe::Check("with line editing off keys come one by one", [&](std::string& what) {
        terminal.Disable_Line_Editing();
        // In order: k is 107; Up is 1114112, or 0x110000, the first number past the Unicode range;
        // the CR gives 10; the bytes C3 A9 give 233; byte 3 gives 3 with modifier 2, Control.
        return Keys_Are(terminal, {"107/0", "1114112/0", "10/0", "233/0", "3/2"}, what);
    });
    Probe::Check("a read without line editing takes typed characters only", [&](std::string& what) {
        // The input goes on with x, the Down sequence and y. Down has no character, so it is
        // passed over and the two bytes of room take "xy".
        what = Read_Text(terminal, 2);
        return what == "xy";
    });
    Probe::Check("line editing comes back", [&](std::string& what) {
        terminal.Enable_Line_Editing();
        what = Read_Text(terminal, 100);
        return what == "last line\n";
    });
    Probe::Check("the writer view writes to the terminal", [&](std::string& what) {
        // The writer works on a cap got from the terminal, and its text must land in the same
        // output; the test looks for it there, after the echoed last line.
        Vorn::Interfaces::Streams::Writer::Client::Writer_Client writer(terminal.Writer_Cap());
        writer.Write(Bytes("through the writer\n"));
        what = std::to_string(terminal.Writer_Cap());
        return terminal.Writer_Cap() != 0;
    });
    Probe::Check("the end of the input", [&](std::string& what) {
        const std::string line = Read_Text(terminal, 100);
        // Line editing goes off first because Read_Key is refused while it is on; the failure then
        // shows the end of the input and not the mode. The line read before it must be empty for
        // the same reason.
        terminal.Disable_Line_Editing();
        what = "read \"" + line + "\", " + Probe::Failure([&] { terminal.Read_Key(); });
        terminal.Enable_Line_Editing();
        return line.empty() && what.ends_with("Screens.Terminal.Read_Key");
    });
}

// On a pseudo-terminal of 100 x 30; the test types "\x1b[1;5Aq" once line editing is off,
// and "typed\n" once it is on again.
void On_A_Terminal(Terminal_Client& terminal) {
    Probe::Check("the size is the terminal's", [&](std::string& what) {
        const auto size = terminal.Get_Size();
        what = std::to_string(size.Columns) + " x " + std::to_string(size.Rows);
        return size.Columns == 100 && size.Rows == 30;
    });
    // Returns true whatever happened to the output, because only the test, on the other side of
    // the pseudo-terminal, can see the bytes. The last move lies outside the grid and is expected
    // there as row 30, column 100.
    Probe::Check("operations go out as ANSI sequences", [&](std::string& what) {
        terminal.Clear();
        terminal.Move_Cursor(5, 2);
        terminal.Set_Attributes(true, false);
        terminal.Write(Bytes("Caf\xE9"));
        terminal.Set_Attributes(false, false);
        terminal.Clear_To_End_Of_Line();
        terminal.Scroll(2);
        terminal.Move_Cursor(1000, 1000);
        what = "written";
        return true;
    });
    Probe::Check("raw keys arrive decoded", [&](std::string& what) {
        // Turning line editing off is also the test's cue: it types the keys only once it sees the
        // terminal's mode change. The first key is Up with Control, the second is q, 113.
        terminal.Disable_Line_Editing();
        return Keys_Are(terminal, {"1114112/2", "113/0"}, what);
    });
    Probe::Check("the terminal edits lines again", [&](std::string& what) {
        // The second cue: the test types its line when it sees line editing on again.
        terminal.Enable_Line_Editing();
        what = Read_Text(terminal, 100);
        return what == "typed\n";
    });
    // Left in raw mode: the test ends the stand-in and finds the terminal's settings back.
    terminal.Disable_Line_Editing();
}

} // namespace

int main() {
    const Probe::Launch_Call call = Probe::Receive_Launch_Call();
    if (call.Caps.empty()) {
        Probe::Result("launch", false, "no terminal cap");
        Probe::Finish(call);
    }
    Terminal_Client terminal(call.Caps[0]);
    // A missing word, or any word but 1, chooses the script for pipes.
    const bool on_a_terminal = !call.Words.empty() && call.Words[0] == 1;
    if (on_a_terminal)
        On_A_Terminal(terminal);
    else
        On_Pipes(terminal);
    Probe::Finish(call);
}
