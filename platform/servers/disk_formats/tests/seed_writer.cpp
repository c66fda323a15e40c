// Writes the fuzz seeds the tools cannot make: the sparse description of a disk image (the
// form the GPT and FAT targets read), disk_formats_seed IMAGE OUT; and a log partition of a few
// pages holding two entries, disk_formats_seed --log OUT.
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "platform/servers/disk_formats/checkpoint_log.hpp"
#include "platform/servers/disk_formats/sparse_disk.hpp"

namespace {

namespace Log = Vorn::Platform::Checkpoint_Log;

// Runs the checkpoint log against twelve zeroed pages of memory, or describes a disk image read
// whole, and writes the result to the file named last. Write_Log drives the log, whose writes land
// in Bytes, and then saves Bytes as the partition, unused pages included. main picks between the
// two forms and answers 0, 1 when the output stream has failed, or 2 for a wrong argument count.
class Pages final : public Log::Page_Device {
  public:
    std::vector<std::uint8_t> Bytes = std::vector<std::uint8_t>(12 * Log::Page_Size);
    std::uint64_t Page_Count() override { return Bytes.size() / Log::Page_Size; }
    bool Read_Page(std::uint64_t page, std::span<std::uint8_t, Log::Page_Size> into) override {
        std::memcpy(into.data(), &Bytes[page * Log::Page_Size], Log::Page_Size);
        return true;
    }
    bool Write_Page(std::uint64_t page,
                    std::span<const std::uint8_t, Log::Page_Size> from) override {
        std::memcpy(&Bytes[page * Log::Page_Size], from.data(), Log::Page_Size);
        return true;
    }
    bool Flush() override { return true; }
};

int Write_Log(const char* path) {
    Pages device;
    Log::Log log(device);
    log.Open();
    log.Format(1);
    // Entry n has n + 1 pages: two for entry 1 and three for entry 2, five in all. The first byte
    // of each holds the entry's number and the rest is zero.
    for (int entry = 1; entry <= 2; ++entry) {
        log.Begin_Entry();
        for (int page = 0; page < entry + 1; ++page) {
            Log::Page bytes{};
            bytes[0] = static_cast<std::uint8_t>(entry);
            log.Append_Page(bytes);
        }
        log.Commit_Entry();
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(device.Bytes.data()),
              static_cast<std::streamsize>(device.Bytes.size()));
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Both forms have an argc of 3, so --log is tried first; an image of that name would be taken
    // for the option.
    if (argc == 3 && std::strcmp(argv[1], "--log") == 0)
        return Write_Log(argv[2]);
    if (argc != 3) {
        std::cerr << "usage: disk_formats_seed IMAGE OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const auto description = Vorn::Platform::Sparse_Disk::Describe(image);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(description.data()),
              static_cast<std::streamsize>(description.size()));
    return out ? 0 : 1;
}
