// The canonical and display forms of record lists.
#include "platform/servers/render/render_forms.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "library/clock/clock_calendar.hpp"
#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"
#include "library/lists/lists_text.hpp"

namespace Vorn::Platform::Render {

namespace {

namespace Files = Interfaces::Core::Files;

// The input, served to the list reader from memory.
class Memory_Source final : public Lists::Format::Byte_Source {
  public:
    // Keeps a view, not a copy: the input must outlive the source, as it does in Read_List.
    explicit Memory_Source(Lists::Byte_View bytes) : bytes_(bytes) {}
    // Gives what is left when less than asked for, then 0: ten bytes read four at a time come as
    // 4, 4, 2 and 0.
    std::int64_t Read(std::span<std::uint8_t> into) override {
        const std::size_t count = std::min(into.size(), bytes_.size() - at_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), count, into.begin());
        at_ += count;
        return static_cast<std::int64_t>(count);
    }
    bool At_End() const { return at_ == bytes_.size(); }

  private:
    Lists::Byte_View bytes_;
    std::size_t at_ = 0;
};

struct List {
    std::uint64_t Type_Id = 0;
    Lists::Bytes Table;
    std::vector<Lists::Bytes> Records;
};

// The list the bytes hold, or nothing when they are not one list to their last byte.
std::optional<List> Read_List(Lists::Byte_View input) {
    constexpr std::string_view Magic = "VLS2";
    // The size is tested first, so that the comparison never reads past a shorter or empty input.
    if (input.size() < Magic.size() ||
        !std::equal(Magic.begin(), Magic.end(), input.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        return std::nullopt;
    try {
        Memory_Source source(input);
        Lists::Format::Reader reader(source, 4096);
        reader.Start(true);
        List list;
        list.Type_Id = reader.Type_Id();
        list.Table.assign(reader.Table().begin(), reader.Table().end());
        for (; reader.Has_Record(); reader.Next()) {
            // The record is copied before Next moves the reader on, as the list outlives both
            // reader and source.
            const Lists::Byte_View record = reader.Record_Bytes();
            list.Records.emplace_back(record.begin(), record.end());
        }
        // A list that reads without error is still refused if input is left unread; otherwise
        // those bytes would be missing from the output unnoticed.
        if (!source.At_End())
            return std::nullopt;
        return list;
    } catch (const std::exception&) {
        return std::nullopt; // a Format_Error, a range error of a lying length
    }
}

std::string Time_Text(std::uint64_t time) {
    const Clock::Calendar::Date_Time date = Clock::Calendar::Split(time);
    // A four-digit year makes 19 characters and the closing zero; snprintf would cut a longer text
    // rather than overrun.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(date.Year),
                  static_cast<int>(date.Month), static_cast<int>(date.Day),
                  static_cast<int>(date.Hour), static_cast<int>(date.Minute),
                  static_cast<int>(date.Second));
    return text;
}

std::string Kind_Text(Files::File_Kind kind) {
    switch (kind) {
    case Files::File_Kind::DIRECTORY:
        return "directory";
    case Files::File_Kind::ORDINARY_FILE:
        return "ordinary_file";
    case Files::File_Kind::SPECIAL_FILE:
        return "special_file";
    }
    // Reached by a value that matches none of the cases, so an unknown kind still gets a cell.
    return "unknown";
}

std::string Padded(std::string text, std::size_t width, bool right) {
    // Also keeps the subtraction below from wrapping. Widths count bytes: "0 B" to width 7,
    // right-aligned, gets four blanks in front.
    if (text.size() >= width)
        return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

// The listing as a table: each column as wide as its widest cell, two blanks between columns,
// the last not filled.
std::string Listing_Table(const std::vector<Files::File_Info>& entries) {
    // The headings are an ordinary first row, so they count towards the widths, and an empty
    // listing still gives one line.
    std::vector<std::vector<std::string>> rows = {{"name", "kind", "size", "created", "modified"}};
    for (const Files::File_Info& entry : entries)
        rows.push_back({entry.Name, Kind_Text(entry.Kind), Human_Size(entry.Size),
                        Time_Text(entry.Created), Time_Text(entry.Modified)});
    // One width for each of the five cells a row has; a new column needs a change here too.
    std::vector<std::size_t> widths(5, 0);
    for (const auto& row : rows)
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            if (column > 0)
                text += "  ";
            // Only column 2, the size, is set to the right. Leaving the last cell unfilled keeps
            // blanks off the line ends.
            text += column + 1 == row.size() ? row[column]
                                             : Padded(row[column], widths[column], column == 2);
        }
        text += '\n';
    }
    return text;
}

} // namespace

std::string Human_Size(std::uint64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    static constexpr const char* Units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    // Tenths of the unit, rounded half up, moving to the next unit when the rounding reaches it.
    std::size_t unit = 0;
    // Already divided once, to match the first unit, KiB.
    long double value = static_cast<long double>(bytes) / 1024;
    // The test uses the rounded tenths: 1048575 bytes are 1023.999 KiB, which would round to
    // 1024.0, so they become 1.0 MiB, while 1048524 stay 1023.9 KiB. The bound on unit stops at
    // EiB.
    while (unit + 1 < std::size(Units) && value * 10 + 0.5L >= 1024 * 10)
        value /= 1024, ++unit;
    // 1234 bytes are 1.205 KiB: 12.05 tenths plus a half, cut to 12, shown as "1.2 KiB".
    const auto tenths = static_cast<std::uint64_t>(value * 10 + 0.5L);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + Units[unit];
}

std::string Render(Lists::Byte_View input, Form form) {
    const auto list = Read_List(input);
    if (!list)
        return std::string(input.begin(), input.end());
    // Only directory listings have a table; a list of another type asked for in display form goes
    // on to the canonical form below.
    if (form == Form::DISPLAY && list->Type_Id == Files::Record_Type_Id) {
        std::vector<Files::File_Info> entries;
        try {
            // All records are decoded before any text is made, since the widths depend on every
            // row. One that fails sends the whole input through unchanged.
            for (const Lists::Bytes& record : list->Records)
                entries.push_back(Files::From_Bytes(record));
            return Listing_Table(entries);
        } catch (const std::exception&) {
            return std::string(input.begin(), input.end());
        }
    }
    // The canonical form, which also shows lists of other types.
    std::string text;
    try {
        // Lines gather in text and are returned only once every record has worked; on a failure
        // they are dropped for the raw input, so the two never mix. Lists of other types are shown
        // with the help of the table they carry.
        for (const Lists::Bytes& record : list->Records)
            text += (list->Type_Id == Files::Record_Type_Id
                         ? Files::To_Text(Files::From_Bytes(record))
                         : Lists::Text::To_Text(list->Table, record)) +
                    "\n";
    } catch (const std::exception&) {
        return std::string(input.begin(), input.end());
    }
    return text;
}

} // namespace Vorn::Platform::Render
