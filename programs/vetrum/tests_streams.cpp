// A growable byte stream (std::stringstream) holding values in stream form: an integer as its
// four bytes, low byte first, a string of fixed length as its characters; and the text image
// of a record written into a growable text buffer by the record's output operator.
#include "programs/vetrum/tests_streams.hpp"

#include <array>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Streams {

namespace {

struct Test_Record {
    int X = 0;
    int Y = 0;
    std::array<char, 3> Name{};
};

void Write_Integer(std::ostream& stream, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    const std::array<char, 4> bytes{static_cast<char>(bits), static_cast<char>(bits >> 8),
                                    static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)};
    stream.write(bytes.data(), bytes.size());
}

std::int32_t Read_Integer(std::istream& stream) {
    std::array<unsigned char, 4> bytes{};
    stream.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    return static_cast<std::int32_t>(std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                     std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
}

// The image of an integer: a blank before one that is not negative.
std::string Image(int value) {
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

// The record's image: a line end, then each component as its name, " => " and its value's
// image, separated by "," and a line end with one blank, in parentheses.
std::ostream& operator<<(std::ostream& out, const Test_Record& record) {
    return out << "\n(X => " << Image(record.X) << ",\n Y => " << Image(record.Y)
               << ",\n NAME => \"" << std::string(record.Name.begin(), record.Name.end()) << "\")";
}

} // namespace

bool Stream_Test() {
    Output::Put("Stream test");
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    Write_Integer(stream, 1);
    Write_Integer(stream, -2);
    stream.write("abc", 3);
    const std::int32_t x = Read_Integer(stream);
    const std::int32_t y = Read_Integer(stream);
    std::array<char, 3> name{};
    stream.read(name.data(), name.size());
    if (!stream || x != 1 || y != -2 || std::string(name.begin(), name.end()) != "abc")
        return false;
    if (stream.peek() != std::char_traits<char>::eof())
        return false;

    std::ostringstream buffer;
    buffer << Test_Record{1, -2, {'a', 'b', 'c'}};
    return buffer.str() == "\n(X =>  1,\n Y => -2,\n NAME => \"abc\")" && buffer.str().size() == 36;
}

} // namespace Vorn::Tests::Streams
