// Fuzzes what a launched program reads from its launcher: the launch data (an item list whose
// first item is the manifest) bound to a fixed set of declarations, the failure message, and
// the item reader at every number the data could name.
#include <cstddef>
#include <cstdint>
#include <span>

#include "library/launch/command_line_items.hpp"
#include "library/launch/launch_manifests_bindings.hpp"

namespace {

namespace B = Vorn::Launch_Manifests::Bindings;
namespace Items = Vorn::Command_Line::Items;
using Vorn::Launch_Manifests::Entry_Kind;

const B::Declaration_Set& Declarations() {
    static B::Declaration_Set set = [] {
        B::Declaration_Set s;
        B::Add_Declaration(s, Entry_Kind::CAP_ENTRY, "Streams.Standard_Output", false);
        B::Add_Declaration(s, Entry_Kind::WORD_ENTRY, "Seed", true);
        B::Add_Declaration(s, Entry_Kind::WORD_ENTRY, "Rooms", false);
        B::Add_Declaration(s, Entry_Kind::STRING_ENTRY, "Name", false);
        B::Add_Declaration(s, Entry_Kind::LIST_ENTRY, "Files", false);
        B::Add_Declaration(s, Entry_Kind::CAP_ENTRY, "Story", true);
        return s;
    }();
    return set;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first 10 bytes say how many caps and words came and what the words are; the rest is
    // the launch data.
    if (size < 10)
        return 0;
    const int caps = data[0] % 80;
    const int word_count = data[1] % 10;
    std::array<std::uint32_t, 8> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = data[2 + i] * 0x01010101u;
    std::span<const std::uint8_t> launch_data(data + 10, size - 10);

    const Items::Item_Count items = Items::Count_Items(launch_data);
    if (items.Malformed)
        return 0;
    const std::string_view manifest =
        items.Count >= 1 ? Items::Item(launch_data, 1, items.Count, 1) : std::string_view{};
    B::Binding_Result result;
    B::Bind(Declarations(), manifest, caps, words, word_count, items.Count, result);
    (void)B::Message(Declarations(), manifest, result);
    for (int n = 1; n <= items.Count + 1; ++n)
        (void)Items::Item(launch_data, 1, items.Count, n);
    for (int line = 1; line <= 100; ++line)
        (void)B::Line_Name(manifest, line);
    return 0;
}
