// Writes the seed corpora of the fuzz targets from the tests' fixtures: for the log scan a
// good entry, an entry of an older kernel and two entries in one log; for the boot partition
// a good FAT16 image and one whose first slot is not one run.
//   restore_corpus LOG_DIRECTORY BOOT_PARTITION_DIRECTORY
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "programs/restore/tests/log_fixtures.hpp"
#include "programs/restore/tests/memory_media.hpp"

namespace {

using namespace Restore_Tests;

void Put16(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Write(const std::string& path, const std::vector<Log_Entry>& entries) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(entries.size())};
    for (const Log_Entry& entry : entries) {
        Put16(out, entry.size());
        for (const Log_Page& page : entry) {
            std::size_t length = page.size();
            while (length > 0 && page[length - 1] == 0)
                --length;
            Put16(out, length);
            out.insert(out.end(), page.begin(), page.begin() + static_cast<std::ptrdiff_t>(length));
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// Block 0, then each other block that is not all zeros as its 32-bit number and its bytes.
void Write_Image(const std::string& path, const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> out(image.begin(), image.begin() + 4096);
    for (std::size_t block = 1; block * 4096 < image.size(); ++block) {
        const auto first = image.begin() + static_cast<std::ptrdiff_t>(block * 4096);
        if (std::all_of(first, first + 4096, [](std::uint8_t b) { return b == 0; }) ||
            std::all_of(first, first + 4096, [&](std::uint8_t b) { return b == first[0]; }))
            continue; // empty blocks and slot filling
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(block >> (8 * i)));
        out.insert(out.end(), first, first + 4096);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string directory = argv[1];
    Entry_Fixture small;
    small.Processes[1].Caps = 3;
    small.Derivation_Records = 10;
    Write(directory + "/good", {Make_Entry(small).Pages});
    Entry_Fixture old = small;
    old.Kernel_Version = 13;
    Write(directory + "/old_kernel", {Make_Entry(old).Pages});
    Entry_Fixture plain = small;
    plain.Shared_Kinds.clear();
    plain.Leading_Records = 0;
    Write(directory + "/two_entries", {Make_Entry(plain).Pages, Make_Entry(small).Pages});
    Fat_Layout layout;
    layout.Slot_Bytes = 64 * 1024;
    Write_Image(std::string(argv[2]) + "/good", Make_Fat_Image(layout).Bytes);
    layout.Break_Slot_A_Run = true;
    Write_Image(std::string(argv[2]) + "/broken_run", Make_Fat_Image(layout).Bytes);
    return 0;
}
