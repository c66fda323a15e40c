// The text page drawn with any bytes: the cursor stays on the page and every cell holds a
// character the page can show, in the page's colours.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/servers/console/console_text_page.hpp"

using Vorn::Platform::Console::Text_Page;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint16_t, Text_Page::Cells> words{};
    words.fill(Text_Page::Blank);
    // The first byte, when there is one, is the boot text's last row.
    if (size > 0)
        words[static_cast<std::size_t>(data[0] % Text_Page::Rows) * Text_Page::Columns] =
            Text_Page::Attribute << 8 | 'X';
    Text_Page page(words);
    page.Start_Below_Text();
    page.Draw(std::span<const std::uint8_t>(data, size));
    if (page.Row() < 0 || page.Row() >= Text_Page::Rows || page.Column() < 0 ||
        page.Column() > Text_Page::Columns)
        std::abort();
    for (const std::uint16_t word : words) {
        const int character = word & 0xFF;
        if ((word >> 8) != Text_Page::Attribute || character < 0x20 || character > 0x7E)
            std::abort();
    }
    return 0;
}
