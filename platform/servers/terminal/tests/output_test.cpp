// The host terminal's outputs: the text as UTF-8, the ANSI sequences of the screen operations,
// and the plain transcript of a story player's screen: a status line redrawn after every
// scroll, blank lines, typing with an erase, and a [MORE] prompt taken away.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/servers/terminal/host_terminals_output.hpp"

namespace {

namespace O = Vorn::Host_Terminals::Output;

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Host_Terminal_Output, TextIsLatin1ShownAsUtf8WithoutControls) {
    EXPECT_EQ(O::Utf8_Of(Bytes("a\xE9\xA0\xFF\x01\x1b\x7f\x85\n\r\b\t~")),
              "a\xC3\xA9\xC2\xA0\xC3\xBF\n\r\b\t~");
}

TEST(Host_Terminal_Output, AnsiSequencesFollowTheOperationsWithinTheGrid) {
    O::Ansi_Output ansi({80, 24});
    EXPECT_EQ(ansi.Move_Cursor(5, 2), "\x1b[3;6H");
    EXPECT_EQ(ansi.Move_Cursor(0xFFFF'FFFF, 1000), "\x1b[24;80H");
    EXPECT_EQ(ansi.Clear(), "\x1b[H\x1b[2J");
    EXPECT_EQ(ansi.Clear_To_End_Of_Line(), "\x1b[K");
    EXPECT_EQ(ansi.Scroll(2), "\x1b[2S");
    EXPECT_EQ(ansi.Scroll(-3), "\x1b[3T");
    EXPECT_EQ(ansi.Scroll(-2147483647 - 1), "\x1b[24T");
    EXPECT_EQ(ansi.Scroll(0), "");
    EXPECT_EQ(ansi.Set_Attributes(false, true), "\x1b[0;7m");
    EXPECT_EQ(ansi.Set_Attributes(true, true), "\x1b[0;1;7m");
    EXPECT_EQ(ansi.Set_Attributes(false, false), "\x1b[0m");
    EXPECT_EQ(ansi.Write(Bytes("Caf\xE9")), "Caf\xC3\xA9");
    ansi.Resize({0, 0});
    EXPECT_EQ(ansi.Move_Cursor(3, 3), "\x1b[1;1H");
}

// A story player's screen on a 40 x 5 plain output, as Murlow draws it: a status line on row 0
// redrawn after each scroll, the text on the bottom row.
class Plain_Screen : public testing::Test {
  protected:
    void At(std::uint32_t column, std::uint32_t row, std::string_view text) {
        out += plain.Move_Cursor(column, row);
        out += plain.Write(Bytes(text));
    }
    void Status(std::string_view text) {
        out += plain.Move_Cursor(0, 0);
        out += plain.Set_Attributes(false, true);
        out += plain.Write(Bytes(text));
        out += plain.Set_Attributes(false, false);
    }
    // A line ends at the bottom: the screen scrolls and the status line is drawn again.
    void End_Line(std::string_view status) {
        out += plain.Scroll(1);
        Status(status);
    }

    O::Plain_Output plain{{40, 5}};
    std::string out;
};

TEST_F(Plain_Screen, RowsBecomeLinesAndARedrawnStatusLineAppearsOnce) {
    out += plain.Clear();
    Status(" West of House   Score: 0  Moves: 1");
    At(0, 4, "Hello,");
    At(6, 4, " ");
    At(7, 4, "adventurer.");
    End_Line(" West of House   Score: 0  Moves: 1");
    End_Line(" West of House   Score: 0  Moves: 1"); // a blank line
    At(0, 4, ">");
    out += plain.Before_Input();
    // Typing "lx", then erasing the x, then "ook".
    At(1, 4, "l");
    At(2, 4, "x");
    At(2, 4, " ");
    At(2, 4, "o");
    At(3, 4, "ok");
    End_Line(" West of House   Score: 0  Moves: 1");
    Status(" West of House   Score: 0  Moves: 2");
    At(0, 4, "[MORE]");
    out += plain.Before_Input();
    out += plain.Move_Cursor(0, 4);
    out += plain.Clear_To_End_Of_Line();
    At(0, 4, "You see a house.");
    End_Line(" West of House   Score: 0  Moves: 2");
    EXPECT_EQ(out, " West of House   Score: 0  Moves: 1\n"
                   "Hello, adventurer.\n"
                   "\n"
                   ">lx\n"
                   ">look\n"
                   " West of House   Score: 0  Moves: 2\n"
                   "[MORE]\n"
                   "You see a house.\n");
}

TEST_F(Plain_Screen, LineFeedsWrapsAndRowsAboveTheBottomEndLines) {
    out += plain.Write(Bytes("one\n\ntwo"));
    out += plain.Before_Input();
    At(0, 1, "a menu row");
    At(0, 2, std::string(45, 'x'));
    out += plain.Clear();
    EXPECT_EQ(out, "one\n\ntwo\na menu row\n" + std::string(40, 'x') + "\nxxxxx\n");
    // A clear leaves nothing to repeat: the same row drawn again shows again.
    At(0, 1, "a menu row");
    out.clear();
    out += plain.Clear();
    EXPECT_EQ(out, "a menu row\n");
}

} // namespace
