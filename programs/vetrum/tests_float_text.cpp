// Values as text and back with <charconv>: the images of the three floating-point types (one
// digit before the point, the type's digits less one after it, an exponent of at least two
// digits), of two binary fixed-point types and a decimal one (counts of their smallest step),
// reading values with blanks around them, and formatted output and input.
#include "programs/vetrum/tests_float_text.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <string_view>
#include <system_error>

#include "library/kernel/errors.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Float_Text {

namespace {

bool passed = true;

void Reason(std::string_view text) {
    Output::Put(text);
    passed = false;
}

void Check_Image(std::string_view name, std::string_view image, std::string_view expected) {
    if (image != expected)
        Reason(": " + std::string(name) + " [" + std::string(image) + "] not [" +
               std::string(expected) + "]");
}

// The exponent of to_chars ("e+05", "e-123") with a sign and at least digits digits.
std::string Exponent(std::string_view written, int digits) {
    const char sign = written[1];
    std::string_view value = written.substr(2);
    while (value.size() > 1 && value.front() == '0')
        value.remove_prefix(1);
    std::string text(value);
    if (static_cast<int>(text.size()) < digits)
        text = std::string(static_cast<std::size_t>(digits) - text.size(), '0') + text;
    return std::string("E") + sign + text;
}

// digits after the point, in exponent form, the exponent with at least exponent_digits digits.
template <typename Real> std::string Scientific(Real value, int aft, int exponent_digits) {
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, aft);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    return std::string(text.substr(0, e)) + Exponent(text.substr(e), exponent_digits);
}

template <typename Real> constexpr int Digits = 0;
template <> constexpr int Digits<float> = 6;
template <> constexpr int Digits<double> = 15;
template <> constexpr int Digits<long double> = 18;

// The image: a blank before a value that is not negative.
template <typename Real> std::string Image(Real value) {
    const std::string text = Scientific(value, Digits<Real> - 1, 2);
    return text[0] == '-' ? text : " " + text;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The value of a whole text but its blanks; anything else fails the range check.
template <typename Real> Real Value(std::string_view text) {
    const std::string_view number = Trimmed(text);
    Real value{};
    const std::from_chars_result result =
        std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc() || result.ptr != number.data() + number.size())
        throw Range_Error("not a number: " + std::string(text));
    return value;
}

// A fixed-point type: a count of steps of 1 / Denominator, shown with Aft digits after the
// point (the digits cut, as the step gives no more).
template <typename Count, std::int64_t Denominator, int Aft> struct Fixed {
    Count Steps = 0;

    static Fixed Of(long double value) {
        return {static_cast<Count>(value * Denominator + (value < 0 ? -0.5L : 0.5L))};
    }

    std::string Image() const {
        std::int64_t scale = 1;
        for (int i = 0; i < Aft; ++i)
            scale *= 10;
        const std::int64_t magnitude = Steps < 0 ? -std::int64_t{Steps} : std::int64_t{Steps};
        const std::int64_t whole = magnitude / Denominator;
        const std::int64_t fraction = magnitude % Denominator * scale / Denominator;
        std::string digits = std::to_string(fraction);
        if (digits.size() < static_cast<std::size_t>(Aft))
            digits = std::string(static_cast<std::size_t>(Aft) - digits.size(), '0') + digits;
        return (Steps < 0 ? "-" : " ") + std::to_string(whole) + "." + digits;
    }

    // A decimal literal with at most as many digits after the point as one step holds.
    static Fixed Value(std::string_view text) {
        const std::string_view number = Trimmed(text);
        const bool negative = !number.empty() && number.front() == '-';
        const std::string_view unsigned_part = number.substr(negative ? 1 : 0);
        const std::size_t point = unsigned_part.find('.');
        const std::string_view whole_text = unsigned_part.substr(0, point);
        const std::string_view fraction_text =
            point == std::string_view::npos ? std::string_view() : unsigned_part.substr(point + 1);
        std::int64_t whole = 0, fraction = 0, scale = 1;
        const auto read = [&](std::string_view digits, std::int64_t& into) {
            const std::from_chars_result r =
                std::from_chars(digits.data(), digits.data() + digits.size(), into);
            if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size())
                throw Range_Error("not a fixed-point number: " + std::string(text));
        };
        read(whole_text, whole);
        if (point != std::string_view::npos)
            read(fraction_text, fraction);
        for (std::size_t i = 0; i < fraction_text.size(); ++i)
            scale *= 10;
        const std::int64_t steps = whole * Denominator + fraction * Denominator / scale;
        if (fraction * Denominator % scale != 0)
            throw Range_Error("not a multiple of the step: " + std::string(text));
        return {static_cast<Count>(negative ? -steps : steps)};
    }
};

using Small_Fixed = Fixed<std::int32_t, 128, 2>;
using Large_Fixed = Fixed<std::int64_t, 1024, 3>;
using Money = Fixed<std::int64_t, 100, 2>;

// Formatted output right-justified in a string of the width: no exponent when exp is 0, else
// an exponent field of exp characters.
template <typename Real> std::string Put(Real value, int width, int aft, int exp) {
    std::string text;
    if (exp == 0) {
        char buffer[64];
        const std::to_chars_result result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, aft);
        text.assign(buffer, result.ptr);
    } else {
        text = Scientific(value, aft, exp - 1);
    }
    if (static_cast<int>(text.size()) < width)
        text = std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
    return text;
}

// Formatted input: the number at the start of the text (after blanks), and the index (from 1)
// of its last character.
struct Got {
    float Value = 0;
    std::size_t Last = 0;
};

Got Get(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    Got got;
    const std::from_chars_result result =
        std::from_chars(text.data() + start, text.data() + text.size(), got.Value);
    if (result.ec != std::errc())
        throw Range_Error("no number in: " + std::string(text));
    got.Last = static_cast<std::size_t>(result.ptr - text.data());
    return got;
}

} // namespace

bool Float_Text_Test() {
    Output::Put("Float text test");
    passed = true;
    Check_Image("Float'Image (1.5)", Image(1.5F), " 1.50000E+00");
    Check_Image("Float'Image (-0.25)", Image(-0.25F), "-2.50000E-01");
    Check_Image("Long_Float'Image (Pi)", Image(std::numbers::pi), " 3.14159265358979E+00");
    Check_Image("Long_Long_Float'Image (1.0E100)", Image(1.0E100L), " 1.00000000000000000E+100");
    if (Value<float>("0.1") != 0.1F)
        Reason(": Float'Value (\"0.1\")");
    if (Value<double>("-2.5E-3") != -0.0025)
        Reason(": Long_Float'Value (\"-2.5E-3\")");
    if (Value<long double>(" 1.0E100 ") != 1.0E100L)
        Reason(": Long_Long_Float'Value (\" 1.0E100 \")");
    if (Value<double>(Image(1.0 / 3.0)) != Value<double>("3.33333333333333E-01"))
        Reason(": Long_Float'Value of its Image");
    try {
        Value<float>("one");
        Reason(": Float'Value (\"one\") did not raise Constraint_Error");
    } catch (const Range_Error&) {
    }
    Check_Image("Small_Fixed'Image (-1.25)", Small_Fixed::Of(-1.25L).Image(), "-1.25");
    Check_Image("Large_Fixed'Image (123456789.125)", Large_Fixed::Of(123456789.125L).Image(),
                " 123456789.125");
    Check_Image("Money'Image (3.5)", Money::Of(3.5L).Image(), " 3.50");
    if (Small_Fixed::Value("12.5").Steps != 1600)
        Reason(": Small_Fixed'Value (\"12.5\")");
    if (Money::Value("-42.07").Steps != -4207)
        Reason(": Money'Value (\"-42.07\")");
    Check_Image("Float_Text_IO.Put (3.25, Aft => 2, Exp => 0)", Put(3.25F, 10, 2, 0), "      3.25");
    Check_Image("Long_Float_Text_IO.Put (-1.5E-7, Aft => 3, Exp => 2)", Put(-1.5E-7, 10, 3, 2),
                " -1.500E-7");
    const Got got = Get("2.5E2 rest");
    if (got.Value != 250.0F || got.Last != 5) {
        Reason(": Float_Text_IO.Get (\"2.5E2 rest\")");
        return false;
    }
    return passed;
}

} // namespace Vorn::Tests::Float_Text
