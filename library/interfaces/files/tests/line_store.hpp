// A text file held as numbered lines, for the test servers of the text-line clients: each
// line keeps its own line end (a line feed, a carriage return and line feed, or none for a
// last line without one), so that the bytes come back as they went in except where edited.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Interfaces::Test_Files {

class Line_Store {
  public:
    Line_Store() = default;
    explicit Line_Store(std::string_view bytes);

    std::size_t Count() const { return Lines_.size(); }
    // Lines are numbered from 1; false for a line that is not there.
    bool Get(std::size_t index, std::string& text) const;
    // A replaced line keeps its line end; a text holding a line feed is refused.
    bool Replace(std::size_t index, std::string_view text);
    // Before line index (1 to Count), or at the end (Count + 1); the new line ends with a line
    // feed, and a last line without a line end gets one before a line is added after it.
    bool Insert(std::size_t index, std::string_view text);
    bool Remove(std::size_t index);

    std::string Bytes() const;
    std::size_t Size() const;

  private:
    struct Line {
        std::string Text;
        std::string End;
    };
    std::vector<Line> Lines_;
};

} // namespace Vorn::Interfaces::Test_Files
