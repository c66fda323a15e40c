// The checkpoint log in a range of a host file (checkpoint_log_file.hpp).
#include "platform/kernel/checkpoint_log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/servers/disk_formats/checkpoint_log.hpp"

namespace Vorn::Host_Kernel {

namespace Log_Format = Platform::Checkpoint_Log;
using Checkpoint_Tables::Page_Size;

// The file's range as whole pages; consecutive writes are gathered into one.
struct Checkpoint_Log_File::Device final : Log_Format::Page_Device {
    int fd = -1;
    std::uint64_t first = 0, pages = 0;
    std::uint64_t run_first = 0;
    std::vector<std::uint8_t> run{};
    bool failed = false;

    std::uint64_t Page_Count() override { return pages; }
    bool Send_Run() {
        std::size_t done = 0;
        while (done < run.size()) {
            const ssize_t n = pwrite(fd, run.data() + done, run.size() - done,
                                     static_cast<off_t>(first + run_first * Page_Size + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        // The disk starts on the run while the next is made (the entry's flush waits for all).
        sync_file_range(fd, static_cast<off_t>(first + run_first * Page_Size),
                        static_cast<off_t>(run.size()), SYNC_FILE_RANGE_WRITE);
        run.clear();
        return true;
    }
    bool Read_Page(std::uint64_t page, std::span<std::uint8_t, Page_Size> into) override {
        if (!run.empty() && !Send_Run())
            return false;
        if (page >= pages)
            return false;
        return pread(fd, into.data(), Page_Size, static_cast<off_t>(first + page * Page_Size)) ==
               static_cast<ssize_t>(Page_Size);
    }
    bool Write_Page(std::uint64_t page, std::span<const std::uint8_t, Page_Size> bytes) override {
        if (page >= pages)
            return false;
        if (!run.empty() &&
            (page != run_first + run.size() / Page_Size || run.size() >= (8u << 20)))
            if (!Send_Run())
                return false;
        if (run.empty())
            run_first = page;
        run.insert(run.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool Flush() override { return (run.empty() || Send_Run()) && fdatasync(fd) == 0; }
    // Whole pages from page on, as many as into holds; false when they are not all there.
    bool Read_Run(std::uint64_t page, std::span<std::uint8_t> into) {
        if (!run.empty() && !Send_Run())
            return false;
        const std::uint64_t count = into.size() / Page_Size;
        if (page >= pages || count > pages - page)
            return false;
        std::size_t done = 0;
        while (done < into.size()) {
            const ssize_t n = pread(fd, into.data() + done, into.size() - done,
                                    static_cast<off_t>(first + page * Page_Size + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
};

struct Checkpoint_Log_File::Log_Parts {
    Device device{};
    Log_Format::Log log{device};
};

namespace {

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "16#%016llX#", static_cast<unsigned long long>(value));
    return text;
}

// An entry's data pages, each checked against its CRC, read from the file in runs: the entry's
// check pages once, its data pages a window at a time (the log's layout: the header page at the
// entry's position, its data pages, then its check pages). The entry's header was checked by
// the log when its page count was taken.
class Entry_Source final : public Checkpoint_Tables::Page_Source {
  public:
    Entry_Source(Checkpoint_Log_File::Device& device, std::uint64_t entry, std::uint64_t pages)
        : device_(device), header_{entry, 0, pages} {}
    std::uint64_t Pages() override { return header_.Pages; }
    std::optional<std::uint64_t> Log_Page(std::uint64_t page) override {
        if (page < 1 || page > header_.Pages)
            return std::nullopt;
        return header_.Position + page;
    }
    bool Get(std::uint64_t page, std::span<std::uint8_t, Page_Size> into) override {
        if (page < 1 || page > header_.Pages || !Load_Checks())
            return false;
        if (page < window_first_ || page >= window_first_ + window_pages_) {
            const std::uint64_t count =
                std::min<std::uint64_t>(Window_Pages, header_.Pages - page + 1);
            window_.resize(count * Page_Size);
            window_pages_ = 0;
            if (!device_.Read_Run(header_.Position + page, window_))
                return false;
            window_first_ = page;
            window_pages_ = count;
        }
        const std::uint8_t* bytes = window_.data() + (page - window_first_) * Page_Size;
        std::memcpy(into.data(), bytes, Page_Size);
        const std::uint8_t* check = checks_.data() + (page - 1) * 4;
        const std::uint32_t wanted = std::uint32_t{check[0]} | std::uint32_t{check[1]} << 8 |
                                     std::uint32_t{check[2]} << 16 | std::uint32_t{check[3]} << 24;
        return wanted == Log_Format::Page_Check(into);
    }

  private:
    static constexpr std::uint64_t Window_Pages = 256;

    bool Load_Checks() {
        if (checks_loaded_)
            return !checks_.empty();
        checks_loaded_ = true;
        checks_.resize(header_.Check_Pages() * Page_Size);
        if (!device_.Read_Run(header_.Position + 1 + header_.Pages, checks_))
            checks_.clear();
        return !checks_.empty();
    }

    Checkpoint_Log_File::Device& device_;
    Log_Format::Entry_Header header_;
    bool checks_loaded_ = false;
    std::vector<std::uint8_t> checks_{};
    std::vector<std::uint8_t> window_{};
    std::uint64_t window_first_ = 0, window_pages_ = 0;
};

// Appends each page to the entry being written.
class Entry_Sink final : public Checkpoint_Tables::Page_Sink {
  public:
    explicit Entry_Sink(Log_Format::Log& log) : log_(log) {}
    bool Put(std::span<const std::uint8_t, Page_Size> page) override {
        return log_.Append_Page(page);
    }

  private:
    Log_Format::Log& log_;
};

} // namespace

Checkpoint_Log_File::Checkpoint_Log_File(const std::string& path, std::uint64_t first,
                                         std::uint64_t bytes)
    : parts_(std::make_unique<Log_Parts>()) {
    parts_->device.fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    parts_->device.first = first;
    parts_->device.pages = parts_->device.fd >= 0 ? bytes / Page_Size : 0;
}

Checkpoint_Log_File::~Checkpoint_Log_File() {
    if (parts_->device.fd >= 0)
        close(parts_->device.fd);
}

std::uint64_t Checkpoint_Log_File::Write(const Checkpoint_Tables::Saved_System& system,
                                         std::string& why) {
    if (parts_->device.fd < 0) {
        why = "cannot open the checkpoint log";
        return 0;
    }
    Log_Format::Log& log = parts_->log;
    Log_Format::Log_State state = log.Open();
    if (state == Log_Format::Log_State::BLANK) {
        if (!log.Format(system.checkpoint_id)) {
            why = "cannot write the checkpoint log's header";
            return 0;
        }
        state = log.Open();
    }
    if (state != Log_Format::Log_State::VALID) {
        why = "the checkpoint log is damaged";
        return 0;
    }
    if (!log.Begin_Entry()) {
        why = "the checkpoint log is full";
        return 0;
    }
    Entry_Sink sink(log);
    if (!Checkpoint_Tables::Write_Entry(system, sink)) {
        why = "the checkpoint log has no room for the entry";
        return 0;
    }
    const std::uint64_t position = log.Commit_Entry();
    if (position == 0)
        why = "the entry could not be written to the disk";
    return position;
}

std::vector<std::uint64_t> Checkpoint_Log_File::Entries() {
    std::vector<std::uint64_t> all;
    Log_Format::Log& log = parts_->log;
    if (parts_->device.fd < 0 || log.Open() != Log_Format::Log_State::VALID)
        return all;
    for (std::uint64_t e = log.First_Entry(); e != 0 && all.size() < 65536; e = log.Next_Entry(e))
        all.push_back(e);
    return all;
}

std::optional<Checkpoint_Tables::Saved_System>
Checkpoint_Log_File::Read(std::uint64_t checkpoint_id, std::uint64_t& position, std::string& why) {
    // The log's entries by the checkpoint each holds (a later entry of one id counts).
    std::map<std::uint64_t, std::uint64_t> entries;
    for (const std::uint64_t e : Entries()) {
        const auto pages = parts_->log.Entry_Pages(e);
        if (!pages)
            continue;
        Entry_Source source(parts_->device, e, *pages);
        if (const auto id = Checkpoint_Tables::Entry_Id(source))
            entries[*id] = e;
    }
    const auto read = [&](std::uint64_t id, std::uint64_t& at) {
        std::optional<Checkpoint_Tables::Saved_System> system;
        const auto found = entries.find(id);
        if (found == entries.end()) {
            why = "no entry of the log holds checkpoint " + Hex(id);
            return system;
        }
        at = found->second;
        Entry_Source source(parts_->device, at, *parts_->log.Entry_Pages(at));
        system = Checkpoint_Tables::Read_Entry(source, why);
        if (system && system->checkpoint_id != id) {
            why = "the entry holds another checkpoint than its first page says";
            system.reset();
        }
        return system;
    };
    auto system = read(checkpoint_id, position);
    if (!system)
        return system;
    // The pages it did not save again are in the checkpoints it was taken against.
    std::set<std::uint64_t> seen{checkpoint_id};
    for (std::uint64_t base = system->base_id; base != 0;) {
        if (!seen.insert(base).second) {
            why = "its checkpoints are taken against each other in a circle";
            return std::nullopt;
        }
        std::uint64_t at = 0;
        auto older = read(base, at);
        if (!older) {
            why = "the checkpoint it was taken against cannot be read: " + why;
            return std::nullopt;
        }
        if (at >= position) {
            why = "the checkpoint it was taken against lies after it in the log";
            return std::nullopt;
        }
        Checkpoint_Tables::Complete_From(*system, *older);
        base = older->base_id;
    }
    return system;
}

} // namespace Vorn::Host_Kernel
