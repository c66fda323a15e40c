// Vetrum's report read back by the tests that run it: "Starting tests", one entry per test
// (what stands before its verdict, and the verdict), and the summary line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Vetrum_Tests {

struct Entry {
    std::string Text;
    std::string Verdict;
};

struct Report {
    std::string First_Line;
    std::vector<Entry> Entries;
    std::string Summary;
};

// A verdict stands at the end of a line; a line of blanks and a verdict belongs to the line
// before it, whose text ran past column 50.
inline Report Read_Report(std::string_view output) {
    Report report;
    std::optional<std::string> pending;
    bool first = true;
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos)
            end = output.size();
        const std::string line(output.substr(start, end - start));
        start = end + 1;
        if (first) {
            report.First_Line = line;
            first = false;
            continue;
        }
        if (line.rfind("Test result: ", 0) == 0) {
            report.Summary = line;
            continue;
        }
        if (!line.ends_with("PASS") && !line.ends_with("FAIL")) {
            pending = line;
            continue;
        }
        std::string text = line.substr(0, line.size() - 4);
        text.erase(text.find_last_not_of(' ') + 1);
        if (text.empty() && pending)
            text = *pending;
        pending.reset();
        report.Entries.push_back({text, line.substr(line.size() - 4)});
    }
    return report;
}

// The entry of the test: its text is the name, alone or followed by ":" or a blank.
inline const Entry* Find(const Report& report, std::string_view name) {
    for (const Entry& entry : report.Entries)
        if (entry.Text.rfind(name, 0) == 0 &&
            (entry.Text.size() == name.size() || entry.Text[name.size()] == ':' ||
             entry.Text[name.size()] == ' '))
            return &entry;
    return nullptr;
}

} // namespace Vorn::Vetrum_Tests
