// Text of 32-bit characters: std::u32string and its views for searching, trimming, filling,
// slices and hashing; ICU's character properties for case and classification (the C library
// knows only ASCII letters in a program of this system, which has no locale files); and the
// output of such text on standard output, which writes a character above 255 in the bracket
// notation (["03BB"]) and counts its own column in characters.
#include "programs/vetrum/tests_wide_wide_text.hpp"

#include <unicode/uchar.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "library/runtime/crtl_stdio.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Wide_Wide_Text {

namespace {

constexpr char32_t Lambda = 955;
constexpr char32_t Capital_Lambda = 923;

// The standard output for 32-bit characters: its column is its own, apart from the ordinary
// text output's.
class Wide_Output {
  public:
    int Column() const { return column_; }
    void Put(std::u32string_view text) {
        for (const char32_t c : text) {
            Write(c);
            column_ = c == U'\n' ? 1 : column_ + 1;
        }
    }

  private:
    static void Write(char32_t c) {
        namespace Stdio = Crtl::Stdio;
        if (c <= 0xFF) {
            Stdio::fputc(static_cast<int>(c), Stdio::Standard_Output_Stream);
            return;
        }
        constexpr char digits[] = "0123456789ABCDEF";
        std::string text = "[\"";
        const int width = c > 0xFFFFFF ? 8 : c > 0xFFFF ? 6 : 4;
        for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
            text += digits[(c >> shift) & 0xF];
        text += "\"]";
        Stdio::fwrite(text.data(), 1, text.size(), Stdio::Standard_Output_Stream);
    }

    int column_ = 1;
};

Wide_Output& Standard_Wide_Output() {
    static Wide_Output output;
    return output;
}

bool passed = true;

void Reason(std::string_view text) {
    Output::Put(text);
    passed = false;
}

std::u32string_view Trim(std::u32string_view text) {
    const std::size_t first = text.find_first_not_of(U' ');
    if (first == std::u32string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(U' ') - first + 1);
}

std::u32string Head(std::u32string_view text, std::size_t count) {
    std::u32string head(text.substr(0, count));
    head.resize(count, U' ');
    return head;
}

} // namespace

bool Wide_Wide_Text_Test() {
    Output::Put("Wide_Wide text test");
    passed = true;
    if (static_cast<char32_t>(u_tolower(static_cast<UChar32>(Capital_Lambda))) != Lambda)
        Reason(": To_Lower (capital lambda)");
    if (static_cast<char32_t>(u_toupper(static_cast<UChar32>(Lambda))) != Capital_Lambda)
        Reason(": To_Upper (lambda)");
    if (!u_isalpha(static_cast<UChar32>(Lambda)))
        Reason(": Is_Letter (lambda)");
    if (u_isdigit(static_cast<UChar32>(Lambda)))
        Reason(": Is_Digit (lambda)");

    const std::u32string search{U' ', U' ', Lambda, U'x', U'.', Lambda, U' ', U' '};
    const std::u32string pattern{Lambda};
    if (search.find(pattern) + 1 != 3)
        Reason(": Index");
    if (search.rfind(pattern) + 1 != 6)
        Reason(": Index backward");
    if (Trim(search) != std::u32string_view(U"\u03BBx.\u03BB"))
        Reason(": Trim");
    const std::u32string shorter{Lambda, U'x'};
    if (Head(shorter, 4) != std::u32string{Lambda, U'x', U' ', U' '})
        Reason(": Head");

    std::u32string u(U"x");
    u += Lambda;
    u += std::u32string(U"y");
    if (u.size() != 3)
        Reason(": Length");
    if (u.at(1) != Lambda)
        Reason(": Element");
    if (u.substr(1, 2) != std::u32string{Lambda, U'y'})
        Reason(": Slice");
    const std::u32string fixed = u;
    if (fixed != std::u32string{U'x', Lambda, U'y'})
        Reason(": To_Wide_Wide_String");
    if (std::hash<std::u32string>{}(fixed) !=
        std::hash<std::u32string>{}(std::u32string{U'x', Lambda, U'y'}))
        Reason(": Hash");

    Wide_Output& output = Standard_Wide_Output();
    const int column = output.Column();
    output.Put(std::u32string{U' ', Lambda});
    if (output.Column() != column + 2) {
        Reason(": Col after Put");
        return false;
    }
    return passed;
}

} // namespace Vorn::Tests::Wide_Wide_Text
