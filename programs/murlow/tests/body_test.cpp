// The story player's body: a whole game from the story file to the story's quit on a scripted
// terminal, the failures of a story file that is not one, and the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "programs/murlow/murlow.hpp"
#include "programs/murlow/tests/story_builder.hpp"
#include "programs/murlow/z_machine.hpp"
#include "programs/murlow/z_machine_random.hpp"

namespace {

namespace Body = Vorn::Core::Games::Murlow;
using namespace Vorn::Murlow_Tests;
using SB = Story_Builder;

// What the fakes were asked, in order, across the file, the clock and the terminal.
using Log = std::vector<std::string>;

// The reader holds the file's bytes by reference and keeps only its own position, so the Fake_File
// that opened it has to outlive it.
class Fake_Reader final : public Body::Story_Reader {
  public:
    Fake_Reader(const std::vector<std::uint8_t>& bytes, std::size_t most, std::size_t& largest,
                Log& log)
        : bytes_(bytes), most_(most), largest_(largest), log_(log) {}

    std::uint64_t Read(std::span<std::uint8_t> buffer) override {
        // The buffer's size is noted before it is cut down to what is served, so the test sees
        // what the player asked for and not what it got.
        largest_ = std::max(largest_, buffer.size());
        // A read gives the least of the buffer, the cap and what is left. With 10500 bytes and a
        // cap of 1000 that is ten reads of 1000, one of 500, and then 0, which marks the end.
        const std::size_t count = std::min({buffer.size(), most_, bytes_.size() - at_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), count, buffer.begin());
        at_ += count;
        log_.push_back("read " + std::to_string(count));
        return count;
    }
    void Close() override { log_.push_back("close"); }

  private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t most_;
    std::size_t& largest_;
    std::size_t at_ = 0;
    Log& log_;
};

// A file of a stated size whose readers give its bytes, at most `most` per read.
class Fake_File final : public Body::Story_File {
  public:
    // The stated size and the bytes are set apart from each other, so a file can claim 2048 bytes
    // and serve 1000, or serve more than it claims.
    Fake_File(std::uint32_t size, std::vector<std::uint8_t> bytes, Log& log,
              std::size_t most = 4096)
        : size_(size), bytes_(std::move(bytes)), most_(most), log_(log) {}

    std::uint32_t Size() override {
        log_.push_back("size");
        return size_;
    }
    std::unique_ptr<Body::Story_Reader> Open_Reader() override {
        log_.push_back("open reader");
        // The reader writes its largest buffer straight into this file's field, which the test can
        // still read after the reader has been closed and destroyed.
        return std::make_unique<Fake_Reader>(bytes_, most_, largest_read, log_);
    }

    // The longest buffer a reader was given.
    std::size_t largest_read = 0;

  private:
    std::uint32_t size_;
    std::vector<std::uint8_t> bytes_;
    std::size_t most_;
    Log& log_;
};

// The readings are fixed so that a test can work out the same seed itself. Opening is logged but
// the readings are not, so the log shows when the clock was first needed without tying the order
// of the two readings.
class Fake_Clock final : public Body::Seed_Clock {
  public:
    Fake_Clock(std::uint64_t realtime, std::uint64_t monotonic, Log& log)
        : realtime_(realtime), monotonic_(monotonic), log_(log) {}

    void Open() override { log_.push_back("clock"); }
    std::uint64_t Realtime() override { return realtime_; }
    std::uint64_t Monotonic() override { return monotonic_; }

  private:
    std::uint64_t realtime_;
    std::uint64_t monotonic_;
    Log& log_;
};

// A terminal that draws into a grid, answers keys from a script and logs the calls that are
// not drawing.
class Scripted_Terminal final : public Vorn::Murlow_Terminals::Terminal {
  public:
    Scripted_Terminal(unsigned columns, unsigned rows, Log& log)
        : columns_(columns), grid_(rows, std::string(columns, ' ')), log_(log) {}

    void Write(std::string_view text) override {
        for (const char c : text) {
            // Text past the right edge or below the last row is dropped and nothing wraps, so the
            // player has to break its own lines to get them into the grid. The column still
            // advances, as each character counts towards the cursor's place.
            if (row_ < grid_.size() && column_ < columns_)
                grid_[row_][column_] = c;
            ++column_;
        }
    }
    void Clear() override {
        log_.push_back("clear");
        // The cells are blanked but the cursor stays where it was, so the player must move it
        // before it writes at the top.
        for (auto& row : grid_)
            row.assign(columns_, ' ');
    }
    void Clear_To_End_Of_Line() override {
        if (row_ < grid_.size() && column_ < columns_)
            grid_[row_].replace(column_, std::string::npos, columns_ - column_, ' ');
    }
    void Disable_Line_Editing() override { log_.push_back("line editing off"); }
    void Enable_Line_Editing() override { log_.push_back("line editing on"); }
    void Set_Attributes(bool, bool) override {}
    Vorn::Murlow_Terminals::Terminal_Size Get_Size() override {
        return {columns_, static_cast<unsigned>(grid_.size())};
    }
    Vorn::Murlow_Terminals::Key Read_Key() override {
        // Running out of keys throws instead of waiting, so a player that reads more than the
        // script holds fails the test and doesn't hang it.
        if (keys.empty())
            throw std::runtime_error("the script has no more keys");
        const char key = keys.front();
        keys.pop_front();
        // The scripts write Enter as a newline, but the player is handed 13, the carriage return.
        return {static_cast<std::uint32_t>(key == '\n' ? 13 : key), 0};
    }
    void Move_Cursor(unsigned column, unsigned row) override {
        column_ = column;
        row_ = row;
    }
    void Scroll(unsigned lines) override {
        // Each step drops the top row and adds a blank one below, so the grid keeps its height and
        // Get_Size its answer. The cursor isn't moved along with the text.
        for (unsigned i = 0; i < lines; ++i) {
            grid_.erase(grid_.begin());
            grid_.push_back(std::string(columns_, ' '));
        }
    }

    std::string Row(unsigned row) const {
        const std::string& text = grid_.at(row);
        // Trailing blanks are cut so that expected rows needn't be padded to the width. In a blank
        // row nothing is found, and npos + 1 wraps to 0, which gives an empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    std::deque<char> keys;

  private:
    unsigned columns_;
    std::vector<std::string> grid_;
    unsigned row_ = 0;
    unsigned column_ = 0;
    Log& log_;
};

// A story that greets, draws a random number, reads a command and answers "look", then reads
// again and says goodbye to "quit".
std::vector<std::uint8_t> Tiny_Game(std::size_t length) {
    SB b;
    b.One_Room({"look", "quit"});
    b.Op0(Op::PRINT).Text("Hello, adventurer.\nYour number is ");
    // The number goes onto the stack and the next instruction takes it off again, so no global is
    // spent on it and the stack is left as it was.
    b.Var(Op::RANDOM, {S(100)}).Store(Stack);
    b.Var(Op::PRINT_NUM, {V(Stack)});
    b.Op0(Op::PRINT).Text(".\n>");
    Look_Then_Quit(b);
    // The image gets its final length before it is sealed, so that the seal is made for the bytes
    // the file will serve.
    b.Bytes().resize(length, 0);
    b.Seal();
    return b.Image();
}

// Draws from a generator of its own, started the way the player's is expected to be, so the test
// knows the number the story must print for a given seed.
std::uint32_t First_Random(std::uint32_t seed) {
    Vorn::Z_Machine::Random::Generator generator;
    generator.Initialise(seed);
    return generator.Random(100);
}

TEST(Murlow_Body, PlaysAStoryFromItsFileToItsQuit) {
    Log log;
    // The file's reader gives more than its size (the bytes past it are dropped) and at most
    // 1000 bytes a read.
    std::vector<std::uint8_t> story = Tiny_Game(10000);
    std::vector<std::uint8_t> served = story;
    served.resize(10500, 0xEE);
    Fake_File file(10000, served, log, 1000);
    const std::uint64_t realtime = 1'700'000'000'123'456'789, monotonic = 987'654'321;
    Fake_Clock clock(realtime, monotonic, log);
    Scripted_Terminal terminal(40, 10, log);
    for (const char c : std::string("look\nquit\n"))
        terminal.keys.push_back(c);

    Body::Play(terminal, clock, file);

    // The player asked for a full piece although no read gave more than 1000 bytes, so it must
    // carry on after a short read and not take it for the end.
    EXPECT_EQ(file.largest_read, Body::Piece);
    // The story is read whole, then the clock is opened, then the terminal is used.
    Log expected = {"size", "open reader"};
    // Ten reads already give the 10000 bytes of the stated size, yet the reading goes on until a
    // read returns 0.
    for (int i = 0; i < 10; ++i)
        expected.push_back("read 1000");
    expected.insert(expected.end(), {"read 500", "read 0", "close", "clock", "line editing off",
                                     "clear", "line editing on"});
    EXPECT_EQ(log, expected);

    const std::uint32_t seed = Body::Seed_Of(realtime, monotonic);
    EXPECT_EQ(terminal.Row(0), " West of House       Score: 0  Moves: 2");
    EXPECT_EQ(terminal.Row(3), "Hello, adventurer.");
    // The printed number depends on both clock readings through the seed, so this row ties the
    // clock, the seed and the story's first draw together.
    EXPECT_EQ(terminal.Row(4), "Your number is " + std::to_string(First_Random(seed)) + ".");
    EXPECT_EQ(terminal.Row(5), ">look");
    EXPECT_EQ(terminal.Row(6), "You see a small house.");
    EXPECT_EQ(terminal.Row(7), ">quit");
    EXPECT_EQ(terminal.Row(8), "Bye.");
    // All ten scripted keys were used. A key left over would mean that the story quit before it
    // had read its second command.
    EXPECT_TRUE(terminal.keys.empty());
}

TEST(Murlow_Body, AStoryFileThatIsNotOneFailsBeforeTheTerminalIsTouched) {
    std::vector<std::uint8_t> version_5 = Tiny_Game(4096);
    // Byte 0 of the header is the version, so nothing but that differs from the image as built.
    version_5[0] = 5;
    struct Case {
        const char* what;
        std::uint32_t size;
        std::vector<std::uint8_t> bytes;
        const char* message;
        bool read;
    };
    // The sizes lie just past the limits: 63 is one byte short of the 64-byte header, and 131073
    // is 128 * 1024 + 1. These cases expect no read at all, so the stated size is judged before
    // any byte is fetched, though the reader is open by then.
    const std::vector<Case> cases = {
        {"empty", 0, {}, "this isn't a Z-machine story: it is too short for a header", false},
        {"63 bytes", 63, std::vector<std::uint8_t>(63, 3),
         "this isn't a Z-machine story: it is too short for a header", false},
        {"131073 bytes", 131073, std::vector<std::uint8_t>(131073, 3),
         "a version 3 story is at most 128 KiB, and this is 131073 bytes", false},
        {"a short read", 2048, std::vector<std::uint8_t>(1000, 3),
         "read 1000 bytes of a story of 2048", true},
        {"version 5", 4096, version_5, "this is a version 5 story, and only version 3 is supported",
         true},
    };
    for (const Case& c : cases) {
        Log log;
        Fake_File file(c.size, c.bytes, log);
        Fake_Clock clock(1, 2, log);
        Scripted_Terminal terminal(80, 24, log);
        try {
            Body::Play(terminal, clock, file);
            ADD_FAILURE() << c.what << ": played";
        } catch (const Vorn::Z_Machine::Machine_Error& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message) << c.what;
        }
        // Only the file was used, and its reader was closed; the clock only for a story that
        // was read whole.
        ASSERT_GE(log.size(), 3u) << c.what;
        EXPECT_EQ(log[0], "size") << c.what;
        EXPECT_EQ(log[1], "open reader") << c.what;
        // The reader's close is the last entry, or the last but one when the clock was opened
        // after it. Had the terminal been used, its entries would end the log and the check for
        // the close would fail.
        const bool clocked = log.back() == "clock";
        EXPECT_EQ(log[log.size() - (clocked ? 2 : 1)], "close") << c.what;
        // The prefix picks out the reads themselves; "open reader" starts with another word and
        // isn't counted.
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& e) { return e.starts_with("read"); }) != 0,
                  c.read)
            << c.what;
    }
}

TEST(Murlow_Body, TheLargestStoryLoadsAndAStoryErrorGivesTheTerminalBack) {
    // 128 KiB whose first instruction is an opcode that version 3 hasn't got.
    SB b;
    b.Var(12, {});
    // This is exactly the limit, one byte less than the size that the test above expects to be
    // refused.
    b.Bytes().resize(Body::Largest_Story, 0);
    Log log;
    Fake_File file(Body::Largest_Story, b.Image(), log);
    Fake_Clock clock(5, 6, log);
    Scripted_Terminal terminal(80, 24, log);
    try {
        Body::Play(terminal, clock, file);
        ADD_FAILURE() << "played";
    } catch (const Vorn::Z_Machine::Machine_Error& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "opcode VAR 12, which version 3 hasn't got (at $800)");
    }
    ASSERT_GE(log.size(), 3u);
    // Play leaves by an exception here, and line editing must be on again by the time the test
    // catches it.
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{"line editing off", "clear", "line editing on"}));
}

TEST(Murlow_Body, TheSeedIsTheClockReadingsFoldedInto1To2147483646) {
    struct Case {
        std::uint64_t realtime, monotonic;
        std::uint32_t seed;
    };
    // The seeds fit the exclusive or of the readings, modulo 2147483646, plus 1: 5 and 5 cancel to
    // 0 and give 1, and 0xF0 with 0x0F is 255 and gives 256. For 2^64 - 1 the remainder is 15,
    // which gives 16. So 0 is no seed, and 2147483646 is the largest.
    for (const Case& c : std::vector<Case>{{0, 0, 1},
                                           {5, 5, 1},
                                           {2147483645, 0, 2147483646},
                                           {2147483646, 0, 1},
                                           {0xFFFF'FFFF'FFFF'FFFF, 0, 16},
                                           {0xF0, 0x0F, 256}})
        EXPECT_EQ(Body::Seed_Of(c.realtime, c.monotonic), c.seed) << c.realtime;
}

} // namespace
