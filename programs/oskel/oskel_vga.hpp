// Vorn.Oskel.Vga: the PC's text screen as Oskel holds it by cap: the device page of the colour
// text buffer at 16#B8000#, and the CRT controller's index and data registers for the cursor.
#pragma once

#include "library/kernel/invocation.hpp"
#include "programs/oskel/oskel_screen.hpp"

namespace Vorn::Oskel::Vga {

using Invocation::Cap;

class Vga_Hardware final : public Screen::Text_Hardware {
  public:
    // text_page: the text buffer's device page; crt: a port cap of the index register (offset
    // 0) and the data register (offset 1); crt_data: a port cap for reading the data register.
    Vga_Hardware(Cap text_page, Cap crt, Cap crt_data)
        : text_page_(text_page), crt_(crt), crt_data_(crt_data) {}

    // Invokes the device page with no words: the kernel maps the page at 16#B8000#.
    void Map() override;
    std::span<std::uint16_t, Screen::Buffer_Words> Words() override;
    // Registers 14 and 15 read through the index register; a failed read gives 0.
    std::uint16_t Read_Cursor() override;
    // One batch of four writes: (index, 14), (data, high byte), (index, 15), (data, low byte).
    void Place_Cursor(std::uint16_t position) override;

  private:
    Cap text_page_;
    Cap crt_;
    Cap crt_data_;
};

} // namespace Vorn::Oskel::Vga
