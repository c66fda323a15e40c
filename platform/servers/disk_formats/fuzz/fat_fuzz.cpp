// The FAT reader over any disk: it never reads past the disk, and walking the whole tree and
// reading every file it lets open ends, giving no more bytes than each file's size.
#include <cstdlib>
#include <vector>

#include "platform/servers/disk_formats/fat.hpp"
#include "platform/servers/disk_formats/fuzz/guarded_disk.hpp"

namespace {

using Vorn::Platform::Fat::Entry;
using Vorn::Platform::Fat::Volume;

// Bounds that keep one run short: how deep, how many entries and how many bytes are tried.
constexpr int Max_Depth = 6;
std::size_t visited = 0;
std::uint64_t bytes_read = 0;

void Walk(Volume& volume, const std::vector<Entry>& entries, int depth) {
    for (const Entry& entry : entries) {
        if (++visited > 512 || bytes_read > (8u << 20))
            return;
        if (entry.Name.empty())
            std::abort();
        if (entry.Is_Directory) {
            std::vector<Entry> inside;
            if (depth < Max_Depth && volume.List(entry, inside))
                Walk(volume, inside, depth + 1);
            continue;
        }
        Vorn::Platform::Fat::File file;
        if (!volume.Open_File(entry, file))
            continue;
        std::vector<std::uint8_t> buffer(4096);
        std::uint64_t offset = 0;
        while (true) {
            const std::int64_t n = volume.Read(file, offset, buffer);
            if (n < 0)
                break;
            if (n == 0)
                break;
            offset += static_cast<std::uint64_t>(n);
            bytes_read += static_cast<std::uint64_t>(n);
            if (offset > file.Size)
                std::abort();
            if (bytes_read > (8u << 20))
                break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Vorn::Platform::Fuzz::Guarded_Disk disk({data, size});
    Volume volume(disk);
    visited = 0;
    bytes_read = 0;
    if (!volume.Open())
        return 0;
    std::vector<Entry> root;
    if (volume.List_Root(root))
        Walk(volume, root, 0);
    return 0;
}
