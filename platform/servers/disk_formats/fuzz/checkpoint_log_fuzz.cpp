// The checkpoint log over any partition: the reader never reads past it, every walk ends, and
// an entry written after whatever the partition held becomes the last one the walk finds.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/servers/disk_formats/checkpoint_log.hpp"

namespace {

using namespace Vorn::Platform::Checkpoint_Log;

class Memory_Pages final : public Page_Device {
  public:
    explicit Memory_Pages(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Page_Count() override { return bytes_.size() / Page_Size; }
    bool Read_Page(std::uint64_t page, std::span<std::uint8_t, Page_Size> into) override {
        if (page >= Page_Count())
            std::abort();
        std::memcpy(into.data(), &bytes_[page * Page_Size], Page_Size);
        return true;
    }
    bool Write_Page(std::uint64_t page, std::span<const std::uint8_t, Page_Size> bytes) override {
        if (page >= Page_Count())
            std::abort();
        std::memcpy(&bytes_[page * Page_Size], bytes.data(), Page_Size);
        return true;
    }
    bool Flush() override { return true; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// The entries walked from the first, at most Limit; the last one, 0 when none.
std::uint64_t Walk(Log& log, int limit) {
    std::uint64_t last = 0;
    Page page{};
    for (std::uint64_t e = log.First_Entry(); e != 0 && limit-- > 0; e = log.Next_Entry(e)) {
        if (e <= last)
            std::abort(); // entries only go forward
        last = e;
        const auto pages = log.Entry_Pages(e);
        if (!pages)
            std::abort();
        for (std::uint64_t p = 1; p <= *pages && p <= 4; ++p)
            log.Read_Page(e, p, page);
        log.Read_Page(e, *pages + 1, page);
        // A run reads no more than it has room for, and agrees with the pages read one by one.
        std::vector<std::uint8_t> run(5 * Page_Size);
        const std::uint64_t read = log.Read_Pages(e, 1, run);
        if (read > 5 || read > *pages)
            std::abort();
        for (std::uint64_t p = 1; p <= read; ++p)
            if (!log.Read_Page(e, p, page) ||
                !std::equal(page.begin(), page.end(), run.begin() + (p - 1) * Page_Size))
                std::abort();
    }
    return last;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // At least a header, a second copy and room for a small entry.
    std::vector<std::uint8_t> bytes(data, data + size);
    bytes.resize(std::max<std::size_t>(bytes.size() - bytes.size() % Page_Size, 8 * Page_Size));
    Memory_Pages device(bytes);
    Log log(device);
    if (log.Open() == Log_State::BLANK)
        log.Format(1);
    Walk(log, 64);
    if (log.State() != Log_State::VALID)
        return 0;
    if (!log.Begin_Entry())
        return 0;
    Page page{};
    page[0] = 7;
    if (!log.Append_Page(page))
        return 0;
    const std::uint64_t written = log.Commit_Entry();
    if (written == 0)
        return 0;
    Log again(device);
    again.Open();
    if (again.Last_Entry() != written || again.Entry_Pages(written).value_or(0) != 1)
        std::abort();
    Page back{};
    if (!again.Read_Page(written, 1, back) || back != page)
        std::abort();
    return 0;
}
