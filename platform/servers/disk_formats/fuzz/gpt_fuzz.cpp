// The GPT reader over any disk: it never reads past the disk, and a table it accepts has its
// entries inside the usable blocks, in order of nothing, and never overlapping.
#include <algorithm>
#include <cstdlib>

#include "platform/servers/disk_formats/fuzz/guarded_disk.hpp"
#include "platform/servers/disk_formats/gpt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Vorn::Platform::Fuzz::Guarded_Disk disk({data, size});
    const auto result = Vorn::Platform::Gpt::Read(disk);
    if (!result.Ok) {
        if (result.Problem.empty())
            std::abort();
        return 0;
    }
    const auto& table = result.Value;
    if (table.Last_Usable >= disk.Sector_Count() || table.First_Usable > table.Last_Usable)
        std::abort();
    auto entries = table.Entries;
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.First < b.First; });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.First < table.First_Usable || e.Last > table.Last_Usable || e.Last < e.First ||
            e.Count() == 0 || e.Type.Is_Zero())
            std::abort();
        if (i > 0 && e.First <= entries[i - 1].Last)
            std::abort();
    }
    return 0;
}
