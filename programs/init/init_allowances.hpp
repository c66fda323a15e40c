// The rules init grants device caps by: the allowance table of port ranges, interrupt vectors
// and physical pages with the owner of each grant, the PCI device claims, and the ranges that
// the framebuffer tag and a PCI BAR describe. Pure: it compiles for the fuzz build too.
//
// A grant made once stays with its owner for the whole run. Owner 0 is init itself, which the
// callers never check or record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Vorn::Init::Allowances {

constexpr std::size_t Max_Allowances = 64;
constexpr std::size_t Max_Pci_Claims = 16;

enum class Grant_Kind : std::uint8_t { PORTS = 0, INTERRUPTS = 1, PAGES = 2, EMPTY = 255 };

struct Allowance {
    Grant_Kind Kind = Grant_Kind::EMPTY;
    std::uint32_t First = 0xFFFFFFFF;
    std::uint32_t Last = 0xFFFFFFFF;
    std::int32_t Owner = -1;
};

class Allowance_Table {
  public:
    // Refused when another owner holds an overlapping range of the kind, or when the table is
    // full; a range the owner holds already exactly is allowed again without a new entry.
    // Otherwise the range is recorded for the owner and allowed.
    bool Request_Allowed(Grant_Kind kind, std::int32_t owner, std::uint32_t first,
                         std::uint32_t last);
    std::span<const Allowance> Entries() const { return {entries_.data(), count_}; }

  private:
    std::array<Allowance, Max_Allowances> entries_{};
    std::size_t count_ = 0;
};

struct Pci_Claim {
    std::uint32_t Vendor = 0;
    std::uint32_t Device = 0;
    std::uint32_t Index = 0;
    std::int32_t Owner = -1;
};

class Pci_Claims {
  public:
    // Whether a claim may be made: the device is not another owner's and room is left.
    bool May_Claim(std::uint32_t vendor, std::uint32_t device, std::uint32_t index,
                   std::int32_t owner) const;
    // Records the claim (nothing when the table is full).
    void Record(std::uint32_t vendor, std::uint32_t device, std::uint32_t index,
                std::int32_t owner);
    std::span<const Pci_Claim> Entries() const { return {claims_.data(), count_}; }

  private:
    std::array<Pci_Claim, Max_Pci_Claims> claims_{};
    std::size_t count_ = 0;
};

// A run of physical pages, or of ports.
struct Run {
    bool Valid = false;
    std::uint32_t First = 0;
    std::uint32_t Count = 0;
    std::uint32_t Last() const { return First + Count - 1; }
};

// The framebuffer tag (Multiboot 2, type 8) as the kernel gave it: word 0 of the reply is the
// tag's length, and the bytes are what really came. Valid when words came, both the length and
// the bytes reach past byte 29, the type is direct colour (1) and the address lies below
// 4 GiB.
struct Framebuffer {
    bool Valid = false;
    std::uint64_t Address = 0;
    std::uint32_t Pitch = 0;
    std::uint32_t Height = 0;
    std::uint8_t Bits_Per_Pixel = 0;
    std::uint8_t Type = 0;
};
constexpr std::size_t Framebuffer_Tag_Size = 32;
Framebuffer Read_Framebuffer_Tag(bool has_words, std::uint32_t length,
                                 std::span<const std::uint8_t> bytes);
// Valid and 32 bits per pixel.
bool Framebuffer_Present(const Framebuffer& framebuffer);
// The framebuffer's pages: pitch times height plus the address's offset in its page, counted
// in 64 bits and rounded up to pages. Invalid for a tag that is not valid, for 0 bytes, or for
// pages that would pass page 16#100000#.
Run Framebuffer_Pages(const Framebuffer& framebuffer);

// The ports of a PCI BAR: invalid for a memory BAR, a size of 0, a base above 16#FFFF# or a
// range that passes 16#FFFF#.
Run Bar_Ports(bool is_io, std::uint32_t base, std::uint32_t size);

} // namespace Vorn::Init::Allowances
