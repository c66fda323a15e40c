// The checkpoint log in a range of a host file (checkpoint_log_file.hpp).
#include "platform/kernel/checkpoint_log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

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

// An entry's data pages through the log reader, each checked against its CRC.
class Entry_Source final : public Checkpoint_Tables::Page_Source {
  public:
    Entry_Source(Log_Format::Log& log, std::uint64_t entry, std::uint64_t pages)
        : log_(log), entry_(entry), pages_(pages) {}
    std::uint64_t Pages() override { return pages_; }
    bool Get(std::uint64_t page, std::span<std::uint8_t, Page_Size> into) override {
        return page >= 1 && page <= pages_ && log_.Read_Page(entry_, page, into);
    }

  private:
    Log_Format::Log& log_;
    std::uint64_t entry_, pages_;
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
        Entry_Source source(parts_->log, e, *pages);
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
        Entry_Source source(parts_->log, at, *parts_->log.Entry_Pages(at));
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
        const auto older = read(base, at);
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
