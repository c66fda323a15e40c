// ata's disks over image files.
#include "platform/servers/ata/ata.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Vorn::Platform::Ata {

Cap Image_Disk::Block_Device_Cap() {
    return Disk_Server::Cap_Of(context_, *this, Block_Device::Block_Device_Interface);
}

Cap Image_Disk::Disk_Cap() {
    return Disk_Server::Cap_Of(context_, *this, Interfaces::Modules::Disk::Disk_Interface);
}

Block_Device::Block_Geometry Image_Disk::Geometry() {
    return {blocks_, Block_Size};
}

void Image_Disk::Check(std::uint64_t first, Word count, std::size_t bytes, const char* what) const {
    // The count is bounded before the rest: the most that passes is 256 * 1024 / 512 = 512 blocks,
    // and 513 is refused.
    if (count == 0 || count > Max_Transfer_Blocks)
        throw std::range_error(std::string("ata: ") + what + ": a count of 0 or past 256 KiB");
    // Subtracting instead of adding first and count means a huge first cannot wrap the sum. The
    // left half has already shown first < blocks_, so blocks_ - first is at least 1. On a 64-block
    // disk, first 63 with count 2 fails because 2 > 1.
    if (first >= blocks_ || count > blocks_ - first)
        throw std::range_error(std::string("ata: ") + what + ": blocks past the end of " + name_);
    if (bytes != std::size_t{count} * Block_Size)
        throw std::range_error(std::string("ata: ") + what +
                               ": the buffer is not the blocks' size");
}

std::uint64_t Image_Disk::Read_Blocks(std::uint64_t first, Word count,
                                      std::span<std::uint8_t> data) {
    // A buffer larger than the blocks asked for is fine for a read; only the blocks are filled.
    if (data.size() < std::size_t{count} * Block_Size)
        throw std::range_error("ata: read: the buffer is smaller than the blocks");
    // The size passed here is computed from count, so Check's own size test holds by construction;
    // this call is for the count and the range.
    Check(first, count, std::size_t{count} * Block_Size, "read");
    const std::size_t bytes = std::size_t{count} * Block_Size;
    std::size_t done = 0;
    while (done < bytes) {
        // pread64 may return fewer bytes than asked, so each round resumes at done in both the
        // buffer and the file.
        const ssize_t n = pread64(fd_, data.data() + done, bytes - done,
                                  static_cast<off64_t>(first * Block_Size + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early, for example after being cut short since it was opened.
        // Retrying would loop without progress, so it is an error too.
        if (n <= 0)
            throw std::runtime_error("ata: " + name_ + " cannot be read");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

void Image_Disk::Write_Blocks(std::uint64_t first, Word count, std::span<const std::uint8_t> data) {
    if (access_ != Access::READ_WRITE)
        throw std::runtime_error("ata: " + name_ + " is read-only");
    // The buffer's real size goes in here: unlike a read, a write must bring exactly count * 512
    // bytes.
    Check(first, count, data.size(), "write");
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = pwrite64(fd_, data.data() + done, data.size() - done,
                                   static_cast<off64_t>(first * Block_Size + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("ata: " + name_ + " cannot be written");
        done += static_cast<std::size_t>(n);
    }
    // The disk starts on the blocks now, while the next ones come; a flush waits for them all.
    sync_file_range(fd_, static_cast<off64_t>(first * Block_Size),
                    static_cast<off64_t>(data.size()), SYNC_FILE_RANGE_WRITE);
}

void Image_Disk::Flush() {
    // A read-only disk skips the call, so flushing it succeeds.
    if (access_ == Access::READ_WRITE && fdatasync(fd_) != 0)
        throw std::runtime_error("ata: " + name_ + " cannot be flushed");
}

Opened Open_Image(const std::string& path, Access access) {
    Opened opened;
    // 64-bit offsets throughout: an image past 2 GiB neither fails to open nor wraps.
    const int fd =
        open64(path.c_str(), (access == Access::READ_WRITE ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        opened.Problem = path + ": " + std::strerror(errno);
        return opened;
    }
    struct stat64 status {};
    // A failed fstat64 short-circuits the tests of status. The size test leaves Blocks at least 1.
    if (fstat64(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < static_cast<off64_t>(Block_Size)) {
        close(fd);
        opened.Problem = path + " is not a disk image";
        return opened;
    }
    opened.Fd = fd;
    // A trailing part of a block is dropped: 1300 bytes give 2 blocks, and the last 276 bytes are
    // not served.
    opened.Blocks = static_cast<std::uint64_t>(status.st_size) / Block_Size;
    return opened;
}

} // namespace Vorn::Platform::Ata
