// Page_Holder: Kelvane's 96 MiB of pages, filled with a pattern of each page's place and a
// generation; every restore checks them all and writes one page in four again.
#pragma once

#include <cstdint>
#include <string_view>

namespace Vorn::Page_Holder {

constexpr std::uint32_t Page_Count = 24576;
constexpr std::uint32_t Words_Per_Page = 1024;

// Word K of page P of generation G.
constexpr std::uint32_t Pattern(std::uint32_t page, std::uint32_t word, std::uint8_t generation) {
    return 0x5A5A0000u + std::uint32_t{generation} * 0x1000000u + page * 0x9E3779B1u +
           word * 0x10003u;
}

void Hold();
// The number of wrong pages; the first four are written, with the label.
std::uint32_t Check_Pages(std::string_view label);
// The restore check (public for the tests of the pattern and the rewrite).
void Restored();
[[noreturn]] void Serve();

} // namespace Vorn::Page_Holder
