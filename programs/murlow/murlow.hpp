// Murlow's body: reads one version-3 story through its file, seeds the game from the clock and
// plays it on the terminal until the story quits. The file, the clock and the terminal are
// reached through the small interfaces below, which the program puts over its clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "programs/murlow/murlow_terminals.hpp"

namespace Vorn::Core::Games::Murlow {

// The largest story: version 3 addresses at most 128 KiB.
inline constexpr std::uint32_t Largest_Story = 0x20000;
// The story is read in pieces of at most this many bytes.
inline constexpr std::size_t Piece = 4096;

// A reader of the story file's bytes.
class Story_Reader {
  public:
    virtual ~Story_Reader();
    // Fills the start of the buffer and gives the number of bytes placed; 0 at the end.
    virtual std::uint64_t Read(std::span<std::uint8_t> buffer) = 0;
    // The reader is not used again.
    virtual void Close() = 0;
};

// The story file: its size in bytes and readers of its contents.
class Story_File {
  public:
    virtual ~Story_File();
    virtual std::uint32_t Size() = 0;
    virtual std::unique_ptr<Story_Reader> Open_Reader() = 0;
};

// The clock the random numbers are seeded from: opened when the seed is taken, then read.
class Seed_Clock {
  public:
    virtual ~Seed_Clock();
    virtual void Open() = 0;
    virtual std::uint64_t Realtime() = 0;
    virtual std::uint64_t Monotonic() = 0;
};

// The bytes of the story: its size checked against a header and the largest story, then every
// byte the file's reader gives up to its end, those past the size dropped. Raises
// Z_Machine::Machine_Error when the size is wrong or fewer bytes than the size arrive; the
// reader is closed in every case.
std::vector<std::uint8_t> Read_Story(Story_File& file);

// The seed of a game from two clock readings: 1 .. 2147483646.
std::uint32_t Seed_Of(std::uint64_t realtime, std::uint64_t monotonic);

// The whole game: reads the story, seeds the machine, starts the screen on the terminal and
// runs until the story quits, then gives the terminal back its line editing. A story that
// cannot be loaded fails with Z_Machine::Machine_Error before the terminal is touched; a story
// error while playing gives the terminal back first, then fails with its message.
void Play(Murlow_Terminals::Terminal& terminal, Seed_Clock& clock, Story_File& story);

} // namespace Vorn::Core::Games::Murlow
