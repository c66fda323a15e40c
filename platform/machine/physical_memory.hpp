// The machine's memory that device-page caps reach, each part a memfd mapped in the host too
// (the host display reads it) and mapped by a process at the part's own physical address:
// the first megabyte (pages 0 to 16#FF#: low memory and DMA pages, the VGA text buffer at page
// 16#B8#, the ROM area) and, when the machine has one, the framebuffer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace Vorn::Machine {

constexpr std::uint32_t Page_Size = 4096;
constexpr std::uint32_t Low_Memory_Pages = 0x100;
constexpr std::uint32_t Text_Page = 0xB8;
constexpr std::uint32_t Text_Columns = 80;
constexpr std::uint32_t Text_Rows = 25;
// Where the framebuffer lies, above the windows every process reserves.
constexpr std::uint32_t Framebuffer_First_Page = 0xE0000;
constexpr std::uint32_t Framebuffer_End_Page = 0xF0000;

// Pages of a memfd, mapped shared in this process.
class Shared_Pages {
  public:
    // Nothing, with the reason, when the memory cannot be made.
    static std::unique_ptr<Shared_Pages> Create(const char* name, std::uint32_t pages,
                                                std::string& error);
    ~Shared_Pages();
    Shared_Pages(const Shared_Pages&) = delete;
    Shared_Pages& operator=(const Shared_Pages&) = delete;

    int Fd() const { return fd_; }
    std::uint32_t Pages() const { return pages_; }
    std::span<std::uint8_t> Bytes() const { return {bytes_, std::size_t{pages_} * Page_Size}; }

  private:
    Shared_Pages(int fd, std::uint32_t pages, std::uint8_t* bytes)
        : fd_(fd), pages_(pages), bytes_(bytes) {}

    int fd_;
    std::uint32_t pages_;
    std::uint8_t* bytes_;
};

// A run of physical pages: First .. First + Count - 1.
struct Page_Run {
    std::uint32_t First = 0;
    std::uint32_t Count = 0;
};

// What backs a run: pages of a memfd, from a page offset in it.
struct Backing {
    int Fd = -1;
    std::uint32_t Offset = 0; // in pages
};

// A run that device-page caps may give: at least one page, none of them page 0 (it holds the
// real-mode interrupt table, never a device's) and none past page 16#FF#; the count may not wrap.
bool Device_Run_Allowed(Page_Run run);

class Physical_Memory {
  public:
    // Low memory zeroed; the framebuffer, when it has pixels, of width x height 32-bit pixels.
    // False with the reason when the memory cannot be made.
    bool Create(std::uint32_t framebuffer_width, std::uint32_t framebuffer_height,
                std::string& error);

    // Low memory's pages, all of the first megabyte.
    std::span<std::uint8_t> Low_Memory() const;
    // The VGA text buffer: 80 x 25 words (attribute * 256 + character).
    std::span<std::uint16_t> Text() const;

    bool Has_Framebuffer() const { return framebuffer_ != nullptr; }
    std::uint32_t Framebuffer_Width() const { return width_; }
    std::uint32_t Framebuffer_Height() const { return height_; }
    std::uint32_t Framebuffer_Pitch() const { return width_ * 4; }
    // The framebuffer's pages from Framebuffer_First_Page.
    Page_Run Framebuffer_Pages() const;
    // The pixels row after row (Pitch bytes a row), 16#00RRGGBB#; empty without a framebuffer.
    std::span<std::uint32_t> Pixels() const;

    // The memory behind a run of low memory or of the framebuffer; nothing for a run that is
    // not all inside one of them.
    std::optional<Backing> Backing_Of(Page_Run run) const;
    // Whether the run lies inside the framebuffer.
    bool In_Framebuffer(Page_Run run) const;

  private:
    std::unique_ptr<Shared_Pages> low_{};
    std::unique_ptr<Shared_Pages> framebuffer_{};
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

} // namespace Vorn::Machine
