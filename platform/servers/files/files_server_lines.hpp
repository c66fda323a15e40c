// A text file as numbered lines: where each line of the file's bytes lies, and the edits of a
// new version. A line feed ends a line, and so does a carriage return followed by a line feed;
// a last line without a line end counts, a final line end adds no empty line, and an empty file
// has no lines. An edit keeps the line end of the line it replaces; an inserted line ends with
// a line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Vorn::Files_Server::Lines {

using Bytes = std::vector<std::uint8_t>;
using Byte_View = std::span<const std::uint8_t>;

enum class Line_End : std::uint8_t { NONE, LINE_FEED, CARRIAGE_RETURN_LINE_FEED };

// One line: its text at bytes First .. First + Length - 1, then its line end.
struct Line {
    std::size_t First = 0;
    std::size_t Length = 0;
    Line_End End = Line_End::NONE;
};

std::vector<Line> Split(Byte_View bytes);

// The text of line number (from 1) of the bytes; Refused when there is no such line.
std::string_view Text_Of(Byte_View bytes, const std::vector<Line>& lines, std::size_t number);

// The edits: each returns the new bytes, or raises Refused (a number out of range, a text that
// holds a line feed or ends with a carriage return, which would not read back as written).
Bytes Replace_Line(Byte_View bytes, std::size_t number, std::string_view text);
// Before line number, or after the last line with number = count + 1.
Bytes Insert_Line(Byte_View bytes, std::size_t number, std::string_view text);
Bytes Delete_Line(Byte_View bytes, std::size_t number);

} // namespace Vorn::Files_Server::Lines
