// Cap-request lists: the short texts in which a program that init launches names the device and
// kernel caps it needs, one request a line. This unit reads the text and decides each line's
// form; granting is the cap-request service's. Pure: it compiles for the fuzz build too.
//
// A list is read in pieces of up to 256 bytes and only its first 1024 bytes are kept. Lines end
// at line feeds; a number sign or a carriage return starts what is ignored. A request is a
// name (up to 32 characters kept) and up to three numbers, decimal or hexadecimal after "0x".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Vorn::Init::Request_Lists {

constexpr std::size_t Max_Text = 1024;
constexpr std::size_t Read_Size = 256;
constexpr std::size_t Max_Name = 32;
constexpr int Max_Numbers = 3;
// A digit that arrives while the value is above this makes the number refused.
constexpr std::uint32_t Number_Limit = 0xFFFFFF;

// The text of one list: the first 1024 bytes of what was read, the rest dropped.
class List_Text {
  public:
    // Keeps what fits; returns the number of bytes kept.
    std::size_t Append(std::span<const std::uint8_t> bytes);
    std::string_view Text() const { return {data_.data(), length_}; }
    bool Empty() const { return length_ == 0; }

  private:
    std::array<char, Max_Text> data_{};
    std::size_t length_ = 0;
};

enum class Request_Kind : std::uint8_t {
    CREATE_ENDPOINT,
    CREATE_SIGNAL,
    RESCIND_ENDPOINT,
    GET_TICKS,
    TIMER,
    REGISTER_INTERRUPT,
    DEVICE_PAGE,
    DEVICE_PAGES,
    FRAMEBUFFER,
    PORT_IN,        // one port
    PORT_IN_RANGE,  // first, last
    PORT_OUT,       // one port
    PORT_OUT_RANGE, // first, last
    PCI_DEVICE,     // vendor, device, index
    PCI_INTERRUPT,
    PCI_PORT_IN,  // BAR; Width
    PCI_PORT_OUT, // BAR; Width
    BANK,         // limit, size
    BOOT_TAG,     // 1 or 8
    REFUSED,      // a name or a count of numbers no request has, or a malformed line
};

// Port widths as the kernel takes them.
enum class Port_Width : std::uint8_t { BITS_8 = 0, BITS_16 = 1, BITS_32 = 2 };

struct Request {
    Request_Kind Kind = Request_Kind::REFUSED;
    Port_Width Width = Port_Width::BITS_8;
    int Count = 0; // numbers on the line
    std::array<std::uint32_t, Max_Numbers> Numbers{};
    // Refused unless the list is privileged.
    bool Privileged = false;
    // Refused unless a PCI device was claimed earlier in the same list.
    bool Needs_Pci_Device = false;
};

// One line of a list that holds something.
struct Line {
    // The line up to its comment (or carriage return), as it stands.
    std::string_view Shown;
    Request Decided;
};

// Walks a list's lines in order, skipping the empty ones (nothing, or only blanks, tabs and a
// comment).
class Line_Reader {
  public:
    explicit Line_Reader(std::string_view text) : text_(text) {}
    bool Next(Line& line);

  private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// The request a line's text (without its comment) makes.
Request Decide(std::string_view line);

// The refusal message of a line: "init: refused cap request: ", the line and a line feed, with
// every control byte of the line (but tab) written as \xNN so that nothing a program wrote can
// drive the console. The result is a view into out, cut when out is full.
std::string_view Refusal_Message(std::string_view shown, std::span<char> out);

} // namespace Vorn::Init::Request_Lists
