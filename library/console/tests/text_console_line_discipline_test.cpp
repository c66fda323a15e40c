// The line discipline: line editing and its echo, commits and end of file, key mode, mode
// switches, Reset and the zeroed state block.
#include "library/console/text_console_line_discipline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "library/kernel/errors.hpp"

namespace {

using Vorn::Keys::Key;

struct Recording_Hooks {
    std::vector<std::string>* Echoes = nullptr;
    std::vector<std::string>* Events = nullptr;
    void Echo_Output(std::string_view text) { Echoes->emplace_back(text); }
    void Trace_Event(std::string_view text) { Events->emplace_back(text); }
};

class Line_Discipline_Test : public ::testing::Test {
  protected:
    using Discipline = Vorn::Text_Console::Line_Discipline<Recording_Hooks>;

    std::vector<std::string> echoes, events;
    std::array<std::uint8_t, Vorn::Text_Console::Line_Discipline_State_Size> block{};
    Discipline lines{Discipline::State_Block(block), Recording_Hooks{&echoes, &events}};

    void Type(std::string_view text) {
        for (const char c : text)
            lines.Put_Key({static_cast<std::uint8_t>(c), 0});
    }
    std::string Read(std::size_t size = 100) {
        std::string buffer(size, '?');
        buffer.resize(lines.Read(buffer));
        return buffer;
    }
    std::string Echoed() const {
        std::string all;
        for (const std::string& e : echoes)
            all += e;
        return all;
    }
    bool Block_Is_Zero() const {
        return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
    }
};

TEST_F(Line_Discipline_Test, EditingAndItsEcho) {
    Type("abc\bd");
    EXPECT_FALSE(lines.Has_Input()) << "nothing is readable before Enter";
    Type("\n");
    EXPECT_TRUE(lines.Has_Input());
    EXPECT_EQ(echoes, (std::vector<std::string>{"a", "b", "c", "\b \b", "d", "\n"}));
    EXPECT_EQ(Read(), "abd\n");
    EXPECT_FALSE(lines.Has_Input());
    EXPECT_TRUE(Block_Is_Zero());

    // Delete erases like backspace; neither reaches into committed text.
    Type("xy\n");
    Type("z");
    lines.Put_Key({127, 0});
    lines.Put_Key({127, 0});
    EXPECT_EQ(Read(), "xy\n");

    // Ctrl+W takes the trailing blanks and the word before them; Ctrl+U the whole line.
    Type("cd  dir  ");
    lines.Put_Key({23, 0});
    EXPECT_EQ(lines.Line_Length(), 4u);
    Type("more");
    lines.Put_Key({21, 0});
    EXPECT_EQ(lines.Line_Length(), 0u);
    Type("ok\n");
    EXPECT_EQ(Read(), "ok\n");

    // Ctrl+C drops the line and echoes ^C and a new line, once.
    echoes.clear();
    Type("abc");
    lines.Put_Key({3, 0});
    EXPECT_FALSE(lines.Has_Input());
    EXPECT_EQ(Echoed(), "abc^C\n");
    EXPECT_EQ(echoes.back(), "^C\n");
    EXPECT_TRUE(Block_Is_Zero());
}

TEST_F(Line_Discipline_Test, KeysThatLineEditingIgnores) {
    Type("\r");
    lines.Put_Key({'a', Vorn::Keys::Alt});
    lines.Put_Key({0xE9, 0});
    lines.Put_Key({Vorn::Keys::First_Special + 3, 0});
    for (std::uint32_t code : {0u, 1u, 2u, 5u, 7u, 11u, 20u, 22u, 24u, 31u})
        lines.Put_Key({code, 0});
    EXPECT_EQ(lines.Line_Length(), 0u);
    EXPECT_TRUE(echoes.empty());
    lines.Put_Key({'a', Vorn::Keys::Control});
    EXPECT_EQ(lines.Line_Length(), 1u) << "only Alt makes a key ignored";

    EXPECT_THROW(lines.Put_Key({Vorn::Keys::Max_Code + 1, 0}), Vorn::Range_Error);
    EXPECT_THROW(lines.Put_Key({'a', 8}), Vorn::Range_Error);
    lines.Set_Line_Editing(false);
    EXPECT_THROW(lines.Put_Key({Vorn::Keys::Max_Code + 1, 0}), Vorn::Range_Error);
    EXPECT_FALSE(lines.Has_Key()) << "a key outside the type never reaches the ring";
}

TEST_F(Line_Discipline_Test, EndOfFile) {
    lines.Put_Key({4, 0});
    EXPECT_TRUE(lines.Has_Input());
    EXPECT_EQ(Read(), "");
    EXPECT_FALSE(lines.Has_Input());
    EXPECT_THROW(Read(), Vorn::Program_Error);

    // Ctrl+D after text releases the text, without a line end and without end of file.
    Type("abc");
    lines.Put_Key({4, 0});
    EXPECT_EQ(Read(), "abc");
    EXPECT_FALSE(lines.Has_Input());

    // A committed line followed by Ctrl+D on the empty line after it: the line, then the end.
    Type("ab\n");
    lines.Put_Key({4, 0});
    EXPECT_EQ(Read(), "ab\n");
    EXPECT_TRUE(lines.Has_Input());
    EXPECT_EQ(Read(), "");
    EXPECT_FALSE(lines.Has_Input());
}

TEST_F(Line_Discipline_Test, ShortReadsAndAFullBuffer) {
    Type("hello world\n");
    EXPECT_EQ(Read(10), "hello worl");
    EXPECT_EQ(Read(10), "d\n");
    EXPECT_TRUE(Block_Is_Zero());

    // The 4096th character commits the whole buffer; later ones are dropped.
    lines.Set_Echo(false);
    echoes.clear();
    Type(std::string(4095, 'x'));
    EXPECT_FALSE(lines.Has_Input());
    Type("y");
    EXPECT_TRUE(lines.Has_Input());
    Type("zz\n");
    EXPECT_EQ(lines.Line_Length(), 4096u);
    EXPECT_TRUE(echoes.empty()) << "echo is off";
    const std::string all = Read(5000);
    EXPECT_EQ(all.size(), 4096u);
    EXPECT_EQ(all.back(), 'y');
    EXPECT_TRUE(Block_Is_Zero());
}

TEST_F(Line_Discipline_Test, KeyMode) {
    lines.Set_Line_Editing(false);
    EXPECT_FALSE(lines.Has_Key());
    lines.Put_Key({Vorn::Keys::First_Special + 1, 1});
    EXPECT_TRUE(lines.Has_Key());
    EXPECT_FALSE(lines.Has_Input()) << "a special key is no input for Read";
    lines.Put_Key({'a', Vorn::Keys::Alt});
    lines.Put_Key({0xE9, 0});
    lines.Put_Key({'b', 0});
    EXPECT_TRUE(lines.Has_Input());
    EXPECT_TRUE(echoes.empty()) << "key mode echoes nothing";
    EXPECT_EQ(Read(), "ab") << "Read skips special keys and non-ASCII characters";
    EXPECT_FALSE(lines.Has_Key());
    EXPECT_TRUE(Block_Is_Zero());

    // 256 keys fit; the next is lost. Read_Key gives every key in order, wrapping the ring.
    for (std::uint32_t i = 0; i < 300; ++i)
        lines.Put_Key({Vorn::Keys::First_Special + i % 256, i % 8});
    EXPECT_EQ(lines.Queued_Keys(), 256u);
    for (std::uint32_t i = 0; i < 256; ++i) {
        const Key key = lines.Read_Key();
        ASSERT_EQ(key, (Key{Vorn::Keys::First_Special + i, i % 8}));
    }
    EXPECT_FALSE(lines.Has_Key());
    EXPECT_THROW(lines.Read_Key(), Vorn::Program_Error);
    EXPECT_TRUE(Block_Is_Zero());

    // A read with a small buffer leaves the rest queued.
    Type("xyz");
    EXPECT_EQ(Read(2), "xy");
    EXPECT_EQ(lines.Read_Key(), (Key{'z', 0}));
}

TEST_F(Line_Discipline_Test, SwitchingModes) {
    Type("done\nhalf");
    lines.Set_Line_Editing(false);
    EXPECT_EQ(lines.Line_Length(), 5u) << "switching to key mode loses the uncommitted text";
    EXPECT_FALSE(lines.Has_Input()) << "the committed line waits for line mode";
    Type("k");
    lines.Set_Line_Editing(false);
    EXPECT_EQ(lines.Queued_Keys(), 1u) << "setting the same mode changes nothing";
    lines.Set_Line_Editing(true);
    EXPECT_EQ(lines.Queued_Keys(), 0u) << "switching to line mode loses the queued keys";
    EXPECT_EQ(Read(), "done\n");
    EXPECT_TRUE(Block_Is_Zero());
}

TEST_F(Line_Discipline_Test, ResetReportsTypedInputThatWasKept) {
    lines.Reset();
    EXPECT_TRUE(events.empty()) << "nothing pending, no event";

    Type("saved\n");
    lines.Set_Echo(false);
    lines.Reset();
    EXPECT_EQ(events, (std::vector<std::string>{"console: typed input was saved"}));
    EXPECT_FALSE(lines.Has_Input());
    EXPECT_EQ(lines.Line_Length(), 0u);
    EXPECT_TRUE(Block_Is_Zero());
    EXPECT_FALSE(lines.Echo()) << "Reset keeps the flags";

    lines.Set_Line_Editing(false);
    Type("q");
    lines.Reset();
    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(lines.Has_Key());
    EXPECT_FALSE(lines.Line_Editing());

    // An end-of-file mark alone leaves the block zero: no event, but the mark goes.
    lines.Set_Line_Editing(true);
    lines.Put_Key({4, 0});
    lines.Reset();
    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(lines.Has_Input());
}

} // namespace
