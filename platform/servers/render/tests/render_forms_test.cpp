// Render's forms: the self test's two listing records in both forms, sizes in human units, and
// bytes that are not a whole list passed through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"
#include "platform/servers/render/render_forms.hpp"

namespace {

namespace Files = Vorn::Interfaces::Core::Files;
namespace Render = Vorn::Platform::Render;
using Vorn::Lists::Bytes;

// Checks Render and Human_Size against exact strings, on lists built in memory. Listing joins a
// header and the encoded entries into one list's bytes, with no closing mark after the last. The
// tests use its result whole, or damage it to see that Render then gives the input back.
Bytes Listing(const std::vector<Files::File_Info>& entries) {
    Bytes list = Vorn::Lists::Format::Header(Files::Record_Type_Id, Files::Field_Table());
    for (const auto& entry : entries) {
        const Bytes row = Files::To_Bytes(entry);
        list.insert(list.end(), row.begin(), row.end());
    }
    return list;
}

// The second name, kind and size are each wider than their headings, so they set the column
// widths; the zero times show as the start of 1970.
const std::vector<Files::File_Info> Two = {{"first", Files::File_Kind::DIRECTORY, 0, 0, 0},
                                           {"second", Files::File_Kind::ORDINARY_FILE, 1234, 0, 0}};

TEST(Render_Forms, ShowsAListingAsLinesOrAsTheAlignedTable) {
    EXPECT_EQ(Render::Render(Listing(Two), Render::Form::CANONICAL),
              Files::To_Text(Two[0]) + "\n" + Files::To_Text(Two[1]) + "\n");
    const std::string table =
        "name    kind              size  created              modified\n"
        "first   directory          0 B  1970-01-01 00:00:00  1970-01-01 00:00:00\n"
        "second  ordinary_file  1.2 KiB  1970-01-01 00:00:00  1970-01-01 00:00:00\n";
    // The heading line has 62 bytes, as its last cell is not filled, and each entry 73: 62 + 2 *
    // 73 = 208.
    EXPECT_EQ(table.size(), 208u);
    EXPECT_EQ(Render::Render(Listing(Two), Render::Form::DISPLAY), table);
    // A list without records gives no lines. Had it not been taken for a list, its header bytes
    // would come back instead.
    EXPECT_EQ(Render::Render(Listing({}), Render::Form::CANONICAL), "");
}

TEST(Render_Forms, BytesThatAreNotOneWholeListPassThrough) {
    const std::string text = "this is not a list of records";
    const Bytes plain(text.begin(), text.end());
    Bytes cut = Listing(Two);
    // Ends the input inside the last record.
    cut.resize(cut.size() - 3);
    Bytes longer = Listing(Two);
    longer.push_back('x');
    Bytes lying = Listing(Two);
    lying[lying.size() - 40] = 0xFF; // a record length that runs past the end
    // The last two inputs are shorter than the mark a list starts with.
    for (const Bytes& input : {plain, cut, longer, lying, Bytes{'V', 'L', 'S'}, Bytes{}}) {
        for (const auto form : {Render::Form::CANONICAL, Render::Form::DISPLAY})
            EXPECT_EQ(Render::Render(input, form), std::string(input.begin(), input.end()));
    }
}

TEST(Render_Forms, SizesInHumanUnits) {
    // 1048524 is the largest count still shown in KiB, as one byte more rounds up to 1.0 MiB; the
    // last case is the largest 64-bit value, where the units end.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1234, "1.2 KiB"},
        {1048524, "1023.9 KiB"},
        {1048575, "1.0 MiB"},
        {3 << 20, "3.0 MiB"},
        {~std::uint64_t{0}, "16.0 EiB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Render::Human_Size(bytes), text) << bytes;
}

} // namespace
