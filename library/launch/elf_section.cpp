// Reading ELF section headers.
#include "library/launch/elf_section.hpp"

namespace Vorn::Command_Manifests {

namespace {

// A bounds-aware view of the file's bytes. Read checks its own range, while Slice checks nothing,
// so Holds must have accepted the same offset and size first.
class Bytes {
  public:
    explicit Bytes(std::span<const std::uint8_t> file) : file_(file) {}

    // A little-endian field of width bytes at the offset; false when it lies outside the file.
    bool Read(std::uint64_t offset, int width, std::uint64_t& value) const {
        // The width is compared with what remains after the offset. Adding the two could wrap
        // around for a huge offset and pass.
        if (offset > file_.size() || static_cast<std::uint64_t>(width) > file_.size() - offset)
            return false;
        value = 0;
        // Goes from the highest byte down, so the bytes 34 12 (hex) with width 2 give 0x1234.
        for (int i = width - 1; i >= 0; --i)
            value =
                value << 8 | file_[static_cast<std::size_t>(offset) + static_cast<std::size_t>(i)];
        return true;
    }

    bool Holds(std::uint64_t offset, std::uint64_t size) const {
        return offset <= file_.size() && size <= file_.size() - offset;
    }

    std::span<const std::uint8_t> Slice(std::uint64_t offset, std::uint64_t size) const {
        return file_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    }

  private:
    std::span<const std::uint8_t> file_;
};

struct Layout {
    int Address; // width of addresses and offsets: 4 or 8
    std::uint64_t Section_Offset_Field, Entry_Size_Field, Count_Field, Names_Field;
    std::uint64_t Header_Size; // of one section header
    // Within a section header:
    std::uint64_t Flags, Offset, Size, Align;
};

constexpr Layout Elf32{4, 0x20, 0x2E, 0x30, 0x32, 40, 8, 16, 20, 32};
constexpr Layout Elf64{8, 0x28, 0x3A, 0x3C, 0x3E, 64, 8, 24, 32, 48};

constexpr int Section_No_Bits = 8; // SHT_NOBITS: takes no room in the file

// Found stays false and Error is set, which tells an unreadable file from one that merely lacks
// the section.
Elf_Section Fail(const char* why) {
    Elf_Section result;
    result.Error = why;
    return result;
}

} // namespace

Elf_Section Find_Section(std::span<const std::uint8_t> file, std::string_view name) {
    const Bytes bytes(file);
    // 0x34 bytes is a whole 32-bit ELF header. A 64-bit one takes 64, so a 64-bit file of 52 to 63
    // bytes passes here and fails at the header reads below.
    if (file.size() < 0x34 || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F')
        return Fail("not an ELF file");
    if (file[5] != 1)
        return Fail("not a little-endian ELF file");
    const Layout* layout = file[4] == 1 ? &Elf32 : file[4] == 2 ? &Elf64 : nullptr;
    if (layout == nullptr)
        return Fail("an ELF file of an unknown class");

    std::uint64_t table = 0, entry_size = 0, count = 0, names_index = 0;
    if (!bytes.Read(layout->Section_Offset_Field, layout->Address, table) ||
        !bytes.Read(layout->Entry_Size_Field, 2, entry_size) ||
        !bytes.Read(layout->Count_Field, 2, count) ||
        !bytes.Read(layout->Names_Field, 2, names_index))
        return Fail("the ELF header is cut short");
    if (table == 0 || count == 0)
        return Fail("the ELF file has no section headers");
    // Both factors are 16-bit fields, so the product cannot overflow. Checking the whole table
    // once is what lets the field lambda ignore Read's result. Entries larger than the known
    // header are accepted, and entry_size stays the stride.
    if (entry_size < layout->Header_Size || !bytes.Holds(table, entry_size * count))
        return Fail("the section headers lie outside the file");
    if (names_index >= count)
        return Fail("the section names are not a section");

    const auto field = [&](std::uint64_t index, std::uint64_t at, int width) {
        std::uint64_t value = 0;
        bytes.Read(table + index * entry_size + at, width, value);
        return value;
    };
    const std::uint64_t names_offset = field(names_index, layout->Offset, layout->Address);
    const std::uint64_t names_size = field(names_index, layout->Size, layout->Address);
    if (!bytes.Holds(names_offset, names_size))
        return Fail("the section names lie outside the file");
    const auto names = bytes.Slice(names_offset, names_size);

    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t name_at = field(i, 0, 4);
        // The name and its closing zero must both fit in the names: 14 bytes for ".vorn_command".
        // An entry that fails this is skipped, not reported, and the search goes on.
        if (name_at >= names.size() || names.size() - name_at < name.size() + 1)
            continue;
        const auto* text = reinterpret_cast<const char*>(names.data() + name_at);
        // Without the test for the zero, a longer name that merely begins with the wanted one
        // would match.
        if (std::string_view(text, name.size()) != name || text[name.size()] != '\0')
            continue;
        Elf_Section section;
        section.Found = true;
        section.Flags = field(i, layout->Flags, layout->Address);
        section.Alignment = field(i, layout->Align, layout->Address);
        const std::uint64_t offset = field(i, layout->Offset, layout->Address);
        const std::uint64_t size = field(i, layout->Size, layout->Address);
        // The type is at offset 4 in both classes. This return comes before the range check
        // because such a section's size describes no bytes in the file; Bytes stays empty.
        if (field(i, 4, 4) == Section_No_Bits)
            return section;
        if (!bytes.Holds(offset, size))
            return Fail("the section lies outside the file");
        // A view into the caller's file, so it is valid only as long as those bytes are.
        section.Bytes = bytes.Slice(offset, size);
        return section;
    }
    // Not found, with an empty Error: the file was readable.
    return {};
}

} // namespace Vorn::Command_Manifests
