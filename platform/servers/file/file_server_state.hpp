// The file server's own part of its saved state: the file's bytes and times, its version, and
// the readers and writers its clients hold, with the identifiers they are served under. The
// state is outside input when it is read (a saved state may have been kept anywhere): Decode
// checks every count and length against the bytes that are there and refuses what is not such
// a state with State_Error.
//
// Also the little-endian fields that the file and directory servers write their states with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vorn::File_Server::State {

using Bytes = std::vector<std::uint8_t>;
using Byte_View = std::span<const std::uint8_t>;
using Time = std::uint64_t;
using Identifier = std::uint32_t;

// A state that does not read; the message begins with the server's name ("file: ").
struct State_Error : std::runtime_error {
    explicit State_Error(const std::string& message) : std::runtime_error(message) {}
};

// Fields ------------------------------------------------------------------------------------

class Output {
  public:
    void Byte(std::uint8_t value) { bytes_.push_back(value); }
    void Word_32(std::uint32_t value);
    void Word_64(std::uint64_t value);
    // A length, then the bytes.
    void Block(Byte_View bytes);
    void Text(std::string_view text);
    const Bytes& Result() const { return bytes_; }
    Bytes Take() { return std::move(bytes_); }

  private:
    Bytes bytes_;
};

class Input {
  public:
    Input(Byte_View bytes, std::string_view who) : bytes_(bytes), who_(who) {}

    std::uint8_t Byte();
    std::uint32_t Word_32();
    std::uint64_t Word_64();
    // A block of at most limit bytes; one longer than what is left, or than the limit, is
    // refused before anything is allocated.
    Byte_View Block(std::size_t limit);
    std::string Text(std::size_t limit);
    // A count of items of at least item_size bytes each: refused when the bytes left cannot
    // hold that many.
    std::size_t Count(std::size_t item_size, std::string_view what);
    void Skip(std::size_t count);
    // What is left, all of it.
    Byte_View Rest();
    bool At_End() const { return position_ == bytes_.size(); }
    // Refused unless every byte was read.
    void Finish();
    [[noreturn]] void Refuse(std::string_view why) const;

  private:
    Byte_View Take(std::size_t count);

    Byte_View bytes_;
    std::size_t position_ = 0;
    std::string who_;
};

// A server's own part of its state is framed: its format, the length of its body, the body. A
// state kept in pages comes back with zero bytes after it; Unframe takes them as padding and
// refuses anything else, and a body cut short.
Bytes Frame(std::uint32_t format, const Bytes& body);
Byte_View Unframe(Byte_View bytes, std::uint32_t format, std::string_view who,
                  std::string_view what);

// The server's own part of a whole saved state (library/replacement's header, then the part):
// the part, or State_Error when the header does not read. The part is not read here.
Byte_View Own_Part(Byte_View state, std::string_view who);

// The file server's state ---------------------------------------------------------------------

// How the server shows its file; a state of one flavour is refused by the other.
enum class Flavour : std::uint8_t { TEXT = 1, RECORDS = 2 };

// What a reader reads or a writer writes.
enum class Target : std::uint8_t { FILE = 0, VERSION = 1 };

struct Content {
    Bytes Data;
    Time Created = 0;
    Time Modified = 0;
};

struct Reader {
    Identifier Id = 0;
    Target On = Target::FILE;
    std::uint64_t Position = 0;
};

struct Writer {
    Identifier Id = 0;
    Target On = Target::FILE;
};

struct Version {
    Identifier Id = 0;
    Content Contents;
};

struct File_State {
    Flavour Shown_As = Flavour::TEXT;
    Identifier File_Id = 0;
    Content File;
    std::optional<Version> Open_Version;
    std::vector<Reader> Readers;
    std::vector<Writer> Writers;
};

// The largest file the server keeps: sizes are naturals.
constexpr std::size_t Max_File_Size = 0x7FFF'FFFF;
constexpr std::uint32_t Format = 0x46494C31; // "FIL1"

Bytes Encode(const File_State& state);
// State_Error for bytes that are not such a state: another format, a count or a length that
// the bytes do not hold, a reader or writer of a version that is not there, an identifier 0 or
// one given twice, bytes left over (but for zero bytes after the frame, which pad a page).
File_State Decode(Byte_View bytes);

} // namespace Vorn::File_Server::State
