// The memfds behind low memory and the framebuffer.
#include "platform/machine/physical_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Vorn::Machine {

// Backs the machine's low memory and optional framebuffer with memfds, each mapped shared here and
// also reachable by descriptor. Create makes low memory first and then the framebuffer if one is
// asked for; the accessors give empty results for a part that does not exist. Backing_Of turns a
// run of machine pages into a descriptor and a page offset within it.
std::unique_ptr<Shared_Pages> Shared_Pages::Create(const char* name, std::uint32_t pages,
                                                   std::string& error) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    const std::size_t length = std::size_t{pages} * Page_Size;
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(length)) != 0) {
        // The message is built before close, which could overwrite errno.
        error = std::string(name) + ": no memory for the machine: " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    // MAP_SHARED makes writes through this mapping visible to any other mapping of the same
    // descriptor, and the reverse.
    void* at = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
        error = std::string(name) + ": cannot be mapped: " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<Shared_Pages>(
        new Shared_Pages(fd, pages, static_cast<std::uint8_t*>(at)));
}

Shared_Pages::~Shared_Pages() {
    munmap(bytes_, std::size_t{pages_} * Page_Size);
    close(fd_);
}

// First is checked against the limit before the subtraction, so that cannot wrap, and no sum First
// + Count is formed that could overflow. Page 0 is refused here, though Backing_Of accepts it.
bool Device_Run_Allowed(Page_Run run) {
    return run.Count != 0 && run.First != 0 && run.First < Low_Memory_Pages &&
           run.Count <= Low_Memory_Pages - run.First;
}

bool Physical_Memory::Create(std::uint32_t framebuffer_width, std::uint32_t framebuffer_height,
                             std::string& error) {
    low_ = Shared_Pages::Create("vorn-low-memory", Low_Memory_Pages, error);
    if (low_ == nullptr)
        return false;
    // Either dimension being zero means no framebuffer, which still counts as success.
    if (framebuffer_width == 0 || framebuffer_height == 0)
        return true;
    const std::uint64_t bytes = std::uint64_t{framebuffer_width} * framebuffer_height * 4;
    // Rounds up, so a partly filled last page is still backed.
    const std::uint64_t pages = (bytes + Page_Size - 1) / Page_Size;
    if (pages > Framebuffer_End_Page - Framebuffer_First_Page) {
        error = "a framebuffer of " + std::to_string(framebuffer_width) + "x" +
                std::to_string(framebuffer_height) + " pixels is too big for the machine";
        return false;
    }
    framebuffer_ =
        Shared_Pages::Create("vorn-framebuffer", static_cast<std::uint32_t>(pages), error);
    if (framebuffer_ == nullptr)
        return false;
    width_ = framebuffer_width;
    height_ = framebuffer_height;
    return true;
}

std::span<std::uint8_t> Physical_Memory::Low_Memory() const {
    return low_ != nullptr ? low_->Bytes() : std::span<std::uint8_t>{};
}

std::span<std::uint16_t> Physical_Memory::Text() const {
    if (low_ == nullptr)
        return {};
    return {reinterpret_cast<std::uint16_t*>(low_->Bytes().data() + Text_Page * Page_Size),
            Text_Columns * Text_Rows};
}

Page_Run Physical_Memory::Framebuffer_Pages() const {
    if (framebuffer_ == nullptr)
        return {};
    return {Framebuffer_First_Page, framebuffer_->Pages()};
}

std::span<std::uint32_t> Physical_Memory::Pixels() const {
    if (framebuffer_ == nullptr)
        return {};
    // Covers exactly width times height pixels, leaving out any slack in the last page.
    return {reinterpret_cast<std::uint32_t*>(framebuffer_->Bytes().data()),
            std::size_t{width_} * height_};
}

// With 10 framebuffer pages, a run starting 8 pages in may have 2 pages but not 3.
bool Physical_Memory::In_Framebuffer(Page_Run run) const {
    const Page_Run pages = Framebuffer_Pages();
    return framebuffer_ != nullptr && run.Count != 0 && run.First >= pages.First &&
           run.First - pages.First < pages.Count &&
           run.Count <= pages.Count - (run.First - pages.First);
}

std::optional<Backing> Physical_Memory::Backing_Of(Page_Run run) const {
    if (low_ != nullptr && run.Count != 0 && run.First < Low_Memory_Pages &&
        run.Count <= Low_Memory_Pages - run.First)
        return Backing{low_->Fd(), run.First};
    // The framebuffer's memfd starts at its own page 0, so the machine's first framebuffer page is
    // subtracted; low memory needs no such shift. A run must lie wholly in one of the two.
    if (In_Framebuffer(run))
        return Backing{framebuffer_->Fd(), run.First - Framebuffer_First_Page};
    return std::nullopt;
}

} // namespace Vorn::Machine
