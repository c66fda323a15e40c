// The allowance table, the PCI claims and the device ranges init grants.
#include "programs/init/init_allowances.hpp"

namespace Vorn::Init::Allowances {

namespace {

constexpr std::uint64_t Page_Size = 4096;
constexpr std::uint64_t Page_Limit = 0x100000; // pages below 4 GiB
constexpr std::uint32_t Last_Port = 0xFFFF;

// Reads four bytes, lowest first: 00 10 00 00 gives 0x1000. The caller must have checked that at +
// 3 is inside the span.
std::uint32_t Word_At(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

} // namespace

bool Allowance_Table::Request_Allowed(Grant_Kind kind, std::int32_t owner, std::uint32_t first,
                                      std::uint32_t last) {
    for (std::size_t i = 0; i < count_; ++i) {
        const Allowance& entry = entries_[i];
        // Both ends belong to a range. Against another owner's 0x60 to 0x64, a request for 0x64 to
        // 0x70 is refused, while 0x65 to 0x70 passes.
        if (entry.Kind == kind && entry.Owner != owner && entry.Last >= first &&
            entry.First <= last)
            return false;
    }
    for (std::size_t i = 0; i < count_; ++i) {
        const Allowance& entry = entries_[i];
        if (entry.Kind == kind && entry.Owner == owner && entry.First == first &&
            entry.Last == last)
            return true;
    }
    // Tested after the search for an exact match, so a full table still allows a repeated request.
    if (count_ == Max_Allowances)
        return false;
    entries_[count_++] = Allowance{kind, first, last, owner};
    return true;
}

bool Pci_Claims::May_Claim(std::uint32_t vendor, std::uint32_t device, std::uint32_t index,
                           std::int32_t owner) const {
    for (std::size_t i = 0; i < count_; ++i) {
        const Pci_Claim& claim = claims_[i];
        if (claim.Vendor == vendor && claim.Device == device && claim.Index == index &&
            claim.Owner != owner)
            return false;
    }
    // Room is required even for a device this owner claimed before, because Record adds an entry
    // each time.
    return count_ < Max_Pci_Claims;
}

void Pci_Claims::Record(std::uint32_t vendor, std::uint32_t device, std::uint32_t index,
                        std::int32_t owner) {
    // Ownership is not checked here, so May_Claim has to be asked first.
    if (count_ < Max_Pci_Claims)
        claims_[count_++] = Pci_Claim{vendor, device, index, owner};
}

Framebuffer Read_Framebuffer_Tag(bool has_words, std::uint32_t length,
                                 std::span<const std::uint8_t> bytes) {
    Framebuffer framebuffer;
    // Byte 29 is the last one read; the tag must announce it and really hold it.
    if (!has_words || length <= 29 || bytes.size() <= 29)
        return framebuffer;
    framebuffer.Address = std::uint64_t{Word_At(bytes, 8)} | std::uint64_t{Word_At(bytes, 12)}
                                                                 << 32;
    framebuffer.Pitch = Word_At(bytes, 16);
    framebuffer.Height = Word_At(bytes, 24);
    framebuffer.Bits_Per_Pixel = bytes[28];
    framebuffer.Type = bytes[29];
    // The other fields are filled in even when this ends false, so readers must look at Valid
    // first.
    framebuffer.Valid = framebuffer.Type == 1 && framebuffer.Address < (std::uint64_t{1} << 32);
    return framebuffer;
}

bool Framebuffer_Present(const Framebuffer& framebuffer) {
    return framebuffer.Valid && framebuffer.Bits_Per_Pixel == 32;
}

Run Framebuffer_Pages(const Framebuffer& framebuffer) {
    if (!framebuffer.Valid)
        return {};
    // The offset can cost one more page: pitch 4096, height 768 and address 0xFD000800 give
    // 3147776 bytes, hence 769 pages instead of 768. Two 32-bit factors and an offset below 4096
    // cannot overflow 64 bits.
    const std::uint64_t bytes =
        std::uint64_t{framebuffer.Pitch} * framebuffer.Height + framebuffer.Address % Page_Size;
    const std::uint64_t first = framebuffer.Address / Page_Size;
    const std::uint64_t pages = (bytes + Page_Size - 1) / Page_Size;
    // The sum may equal the limit, as the last page is then 0xFFFFF. Passing this test also makes
    // both casts below lossless.
    if (bytes == 0 || first + pages > Page_Limit)
        return {};
    return Run{true, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(pages)};
}

Run Bar_Ports(bool is_io, std::uint32_t base, std::uint32_t size) {
    // Subtracting avoids the overflow that base + size could have, and the test of base before it
    // keeps the difference at 1 or more. Base 0xFFF0 leaves 16 ports: size 16 is accepted and 17
    // is not.
    if (!is_io || size == 0 || base > Last_Port || Last_Port + 1 - base < size)
        return {};
    return Run{true, base, size};
}

} // namespace Vorn::Init::Allowances
