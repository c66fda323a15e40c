// A text file as numbered lines.
#include "platform/servers/files/files_server_lines.hpp"

#include <string>

#include "platform/servers/files/files_server_names.hpp"

namespace Vorn::Files_Server::Lines {

namespace {

// Split scans the bytes once and notes where each line lies and how it ends, copying no text. The
// edits split the bytes they are given, check the number and then the text, and build a new buffer
// line by line, so the input stays unchanged and a refusal comes before any output. Untouched
// lines are written with their own line end, so a file with mixed line ends keeps them. A Line is
// only an offset into the bytes it was split from, so the two belong together.
constexpr std::uint8_t Line_Feed = '\n';
constexpr std::uint8_t Carriage_Return = '\r';

// The caller passes last because an insertion may name one line past the end. With three lines, 4
// is good for Insert_Line and refused by the others; an empty text refuses even 1 there.
void Check_Number(const std::vector<Line>& lines, std::size_t number, std::size_t last) {
    if (number < 1 || number > last)
        throw Refused("there is no line " + std::to_string(number) + " (the text has " +
                      std::to_string(lines.size()) + ")");
}

// A carriage return inside the text is allowed, since Split looks only at the one directly before
// a line feed.
void Check_Text(std::string_view text) {
    if (text.find('\n') != std::string_view::npos)
        throw Refused("a line holds no line feed");
    if (!text.empty() && text.back() == '\r')
        throw Refused("a line does not end with a carriage return");
}

void Append_End(Bytes& out, Line_End end) {
    if (end == Line_End::CARRIAGE_RETURN_LINE_FEED)
        out.push_back(Carriage_Return);
    if (end != Line_End::NONE)
        out.push_back(Line_Feed);
}

void Append_Text(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

void Append_Line(Bytes& out, Byte_View bytes, const Line& line) {
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(line.First),
               bytes.begin() + static_cast<std::ptrdiff_t>(line.First + line.Length));
    Append_End(out, line.End);
}

} // namespace

std::vector<Line> Split(Byte_View bytes) {
    std::vector<Line> lines;
    std::size_t first = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != Line_Feed)
            continue;
        Line line{first, i - first, Line_End::LINE_FEED};
        // The length test keeps i - 1 inside this line, and inside the bytes when i is 0. For
        // "a\r\n", i is 2 and the length 2 becomes 1.
        if (line.Length > 0 && bytes[i - 1] == Carriage_Return) {
            --line.Length;
            line.End = Line_End::CARRIAGE_RETURN_LINE_FEED;
        }
        lines.push_back(line);
        first = i + 1;
    }
    // After a final line feed, first equals the size and no line is added.
    if (first < bytes.size())
        lines.push_back({first, bytes.size() - first, Line_End::NONE});
    return lines;
}

std::string_view Text_Of(Byte_View bytes, const std::vector<Line>& lines, std::size_t number) {
    Check_Number(lines, number, lines.size());
    const Line& line = lines[number - 1];
    // Testing First before subtracting keeps the unsigned difference from wrapping.
    if (line.First > bytes.size() || line.Length > bytes.size() - line.First)
        throw Refused("the lines are not those of the text");
    // The result points into bytes and is valid only as long as they are.
    return {reinterpret_cast<const char*>(bytes.data()) + line.First, line.Length};
}

Bytes Replace_Line(Byte_View bytes, std::size_t number, std::string_view text) {
    const std::vector<Line> lines = Split(bytes);
    Check_Number(lines, number, lines.size());
    Check_Text(text);
    Bytes out;
    out.reserve(bytes.size() + text.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i + 1 != number) {
            Append_Line(out, bytes, lines[i]);
            continue;
        }
        Append_Text(out, text);
        Append_End(out, lines[i].End);
    }
    return out;
}

Bytes Insert_Line(Byte_View bytes, std::size_t number, std::string_view text) {
    std::vector<Line> lines = Split(bytes);
    Check_Number(lines, number, lines.size() + 1);
    Check_Text(text);
    // A line added after a last line that has no line end first gives that line one.
    if (number == lines.size() + 1 && !lines.empty() && lines.back().End == Line_End::NONE)
        lines.back().End = Line_End::LINE_FEED;
    Bytes out;
    // The two extra bytes are the new line's end and the one a last line may gain.
    out.reserve(bytes.size() + text.size() + 2);
    // One pass beyond the last index lets number = count + 1 match: with two lines and number 3,
    // the text is added at i = 2 and no old line follows.
    for (std::size_t i = 0; i <= lines.size(); ++i) {
        if (i + 1 == number) {
            Append_Text(out, text);
            Append_End(out, Line_End::LINE_FEED);
        }
        if (i < lines.size())
            Append_Line(out, bytes, lines[i]);
    }
    return out;
}

Bytes Delete_Line(Byte_View bytes, std::size_t number) {
    const std::vector<Line> lines = Split(bytes);
    Check_Number(lines, number, lines.size());
    Bytes out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (i + 1 != number)
            Append_Line(out, bytes, lines[i]);
    return out;
}

} // namespace Vorn::Files_Server::Lines
