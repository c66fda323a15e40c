// Holder_Output: the holders' output lines.
#include "programs/holder_output/holder_output.hpp"

#include <string>

#include "library/runtime/crtl_stdio.hpp"

namespace Vorn::Holder_Output {

namespace Stdio = Crtl::Stdio;

// Joins text and line feed first, so one fwrite carries the whole line.
void Put_Line(std::string_view text) {
    std::string line(text);
    line += '\n';
    Stdio::fwrite(line.data(), 1, line.size(), Stdio::Standard_Output_Stream);
    Stdio::fflush(Stdio::Standard_Output_Stream);
}

std::string Hex_Image(unsigned value) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string image(8, '0');
    // Works from the last digit back, four bits a step: 0x2F gives F, then 2, then zeros, so
    // 0000002F.
    for (int i = 7; i >= 0; --i, value >>= 4)
        image[static_cast<std::size_t>(i)] = Digits[value & 0xF];
    return image;
}

} // namespace Vorn::Holder_Output
