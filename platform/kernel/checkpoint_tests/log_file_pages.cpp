// The checkpoint tests' log device over a host file (log_file_pages.hpp).
#include "platform/kernel/checkpoint_tests/log_file_pages.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace Vorn::Checkpoint_Tests {

// Without O_CREAT the file must already exist; a failed open leaves fd_ negative, which Page_Count
// turns into zero pages.
Log_File_Pages::Log_File_Pages(const std::string& path, std::uint64_t bytes)
    : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)), bytes_(bytes) {}

Log_File_Pages::~Log_File_Pages() {
    if (fd_ >= 0)
        close(fd_);
}

std::uint64_t Log_File_Pages::Page_Count() {
    // The division drops a partial page at the end.
    return fd_ >= 0 ? bytes_ / Page_Size : 0;
}

bool Log_File_Pages::Read_Page(std::uint64_t page, std::span<std::uint8_t, Page_Size> into) {
    // A short read, as at the file's end, counts as failure, though into may be partly overwritten
    // by then.
    return pread(fd_, into.data(), into.size(), static_cast<off_t>(page * into.size())) ==
           static_cast<ssize_t>(into.size());
}

bool Log_File_Pages::Write_Page(std::uint64_t page,
                                std::span<const std::uint8_t, Page_Size> bytes) {
    return pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(page * bytes.size())) ==
           static_cast<ssize_t>(bytes.size());
}

bool Log_File_Pages::Flush() {
    // A successful pwrite may have reached only the host's page cache; this waits for the disk.
    return fdatasync(fd_) == 0;
}

} // namespace Vorn::Checkpoint_Tests
