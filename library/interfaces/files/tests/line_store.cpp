// The line store of the text-line test servers.
#include "library/interfaces/files/tests/line_store.hpp"

namespace Vorn::Interfaces::Test_Files {

Line_Store::Line_Store(std::string_view bytes) {
    std::size_t start = 0;
    // The bytes "one", LF, "two", CR LF, LF, "four" give four lines, the third empty and the last
    // without an end. Bytes that end in a line feed get no empty line after it, since start then
    // equals the size.
    while (start < bytes.size()) {
        std::size_t feed = bytes.find('\n', start);
        if (feed == std::string_view::npos) {
            Lines_.push_back({std::string(bytes.substr(start)), ""});
            return;
        }
        std::size_t end = feed;
        std::string line_end = "\n";
        // The test end > start keeps an empty line from looking at the byte before it, which
        // belongs to the line before or lies ahead of the bytes.
        if (end > start && bytes[end - 1] == '\r') {
            --end;
            line_end = "\r\n";
        }
        Lines_.push_back({std::string(bytes.substr(start, end - start)), line_end});
        start = feed + 1;
    }
}

bool Line_Store::Get(std::size_t index, std::string& text) const {
    if (index < 1 || index > Lines_.size())
        return false;
    text = Lines_[index - 1].Text;
    return true;
}

bool Line_Store::Replace(std::size_t index, std::string_view text) {
    // A line feed inside the text would make two lines once the bytes are split again, and the
    // later numbers would shift.
    if (index < 1 || index > Lines_.size() || text.find('\n') != std::string_view::npos)
        return false;
    Lines_[index - 1].Text = std::string(text);
    return true;
}

bool Line_Store::Insert(std::size_t index, std::string_view text) {
    if (index < 1 || index > Lines_.size() + 1 || text.find('\n') != std::string_view::npos)
        return false;
    // Without this, adding "b" after a last line "a" that has no end would give "ab" as one line.
    if (index == Lines_.size() + 1 && !Lines_.empty() && Lines_.back().End.empty())
        Lines_.back().End = "\n";
    Lines_.insert(Lines_.begin() + static_cast<std::ptrdiff_t>(index - 1),
                  Line{std::string(text), "\n"});
    return true;
}

bool Line_Store::Remove(std::size_t index) {
    if (index < 1 || index > Lines_.size())
        return false;
    Lines_.erase(Lines_.begin() + static_cast<std::ptrdiff_t>(index - 1));
    return true;
}

std::string Line_Store::Bytes() const {
    std::string bytes;
    for (const Line& line : Lines_)
        bytes += line.Text + line.End;
    return bytes;
}

std::size_t Line_Store::Size() const {
    std::size_t size = 0;
    for (const Line& line : Lines_)
        size += line.Text.size() + line.End.size();
    return size;
}

} // namespace Vorn::Interfaces::Test_Files
