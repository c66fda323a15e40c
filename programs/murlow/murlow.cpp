// The story player's body: the story's bytes, the seed and the game on the terminal screen.
#include "programs/murlow/murlow.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "programs/murlow/murlow_terminals_terminal_screen.hpp"
#include "programs/murlow/z_machine.hpp"
#include "programs/murlow/z_machine_execution.hpp"
#include "programs/murlow/z_machine_memory.hpp"

namespace Vorn::Core::Games::Murlow {

Story_Reader::~Story_Reader() = default;
Story_File::~Story_File() = default;
Seed_Clock::~Seed_Clock() = default;

namespace {

// The smallest story: its header.
constexpr std::uint32_t Header_Length = 64;
constexpr std::uint64_t Seed_Range = 2147483646;

// Closes the reader however the reading ends.
class Open_Reader {
  public:
    explicit Open_Reader(std::unique_ptr<Story_Reader> reader) : reader_(std::move(reader)) {}
    Open_Reader(const Open_Reader&) = delete;
    Open_Reader& operator=(const Open_Reader&) = delete;
    ~Open_Reader() {
        if (reader_ == nullptr)
            return;
        try {
            reader_->Close();
        } catch (...) {
            // Closing after a failure that is already on its way: that failure is the one told.
        }
    }

    Story_Reader& operator*() { return *reader_; }

    // Closes it now, so that a failure to close is told.
    void Close() {
        std::unique_ptr<Story_Reader> reader = std::move(reader_);
        reader->Close();
    }

  private:
    std::unique_ptr<Story_Reader> reader_;
};

} // namespace

std::vector<std::uint8_t> Read_Story(Story_File& file) {
    const std::uint32_t size = file.Size();
    Open_Reader reader(file.Open_Reader());
    if (size < Header_Length) {
        reader.Close();
        throw Z_Machine::Machine_Error(
            "this isn't a Z-machine story: it is too short for a header");
    }
    if (size > Largest_Story) {
        reader.Close();
        throw Z_Machine::Machine_Error("a version 3 story is at most 128 KiB, and this is" +
                                       Z_Machine::Image(size) + " bytes");
    }
    std::vector<std::uint8_t> story(size);
    std::array<std::uint8_t, Piece> piece;
    std::size_t count = 0;
    for (;;) {
        // A reader that claims more than the piece it was given has given the piece.
        const std::size_t got =
            static_cast<std::size_t>(std::min<std::uint64_t>((*reader).Read(piece), piece.size()));
        if (got == 0)
            break;
        const std::size_t kept = std::min(got, story.size() - count);
        std::copy_n(piece.begin(), kept, story.begin() + static_cast<std::ptrdiff_t>(count));
        count += kept;
    }
    reader.Close();
    if (count < size)
        throw Z_Machine::Machine_Error("read" + Z_Machine::Image(static_cast<std::int64_t>(count)) +
                                       " bytes of a story of" + Z_Machine::Image(size));
    return story;
}

std::uint32_t Seed_Of(std::uint64_t realtime, std::uint64_t monotonic) {
    return static_cast<std::uint32_t>((realtime ^ monotonic) % Seed_Range + 1);
}

void Play(Murlow_Terminals::Terminal& terminal, Seed_Clock& clock, Story_File& story) {
    auto machine = std::make_unique<Z_Machine::Execution::Machine>();
    auto screen = std::make_unique<Murlow_Terminals::Terminal_Screen>(terminal);
    {
        const std::vector<std::uint8_t> bytes = Read_Story(story);
        clock.Open();
        const std::uint64_t realtime = clock.Realtime();
        const std::uint64_t monotonic = clock.Monotonic();
        Z_Machine::Execution::Start(*machine, bytes, Seed_Of(realtime, monotonic));
    }
    screen->Start();
    try {
        Z_Machine::Execution::Run(*machine, *screen);
    } catch (const Z_Machine::Machine_Error&) {
        screen->Finish();
        throw;
    }
    screen->Finish();
}

} // namespace Vorn::Core::Games::Murlow
