// The checkpoint log in a range of a host file (checkpoint_log_file.hpp).
#include "platform/kernel/checkpoint_log_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/kernel/side_by_side.hpp"
#include "platform/servers/disk_formats/checkpoint_log.hpp"

namespace Vorn::Host_Kernel {

namespace Log_Format = Platform::Checkpoint_Log;
using Checkpoint_Tables::Page_Size;

namespace {

// Every piece written from offset on, in as few calls as the kernel takes (the pieces are used
// up as they go).
bool Write_Pieces(int fd, std::span<iovec> pieces, std::uint64_t offset) {
    std::size_t at = 0;
    while (at < pieces.size()) {
        if (offset > static_cast<std::uint64_t>(INT64_MAX))
            return false;
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - at, IOV_MAX));
        const ssize_t n = pwritev64(fd, pieces.data() + at, count, static_cast<off64_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        offset += static_cast<std::uint64_t>(n);
        for (auto left = static_cast<std::size_t>(n); left > 0;) {
            iovec& piece = pieces[at];
            const std::size_t used = std::min(left, piece.iov_len);
            piece.iov_base = static_cast<std::uint8_t*>(piece.iov_base) + used;
            piece.iov_len -= used;
            left -= used;
            if (piece.iov_len == 0)
                ++at;
        }
        while (at < pieces.size() && pieces[at].iov_len == 0)
            ++at;
    }
    return true;
}

} // namespace

std::optional<std::uint64_t> Page_Offset(std::uint64_t first, std::uint64_t page) {
    if (page > (UINT64_MAX - first) / Page_Size)
        return std::nullopt;
    return first + page * Page_Size;
}

bool Read_At(int fd, std::span<std::uint8_t> into, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < into.size()) {
        if (offset + done > static_cast<std::uint64_t>(INT64_MAX))
            return false;
        const ssize_t n = pread64(fd, into.data() + done, into.size() - done,
                                  static_cast<off64_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Write_At(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    iovec piece{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    return Write_Pieces(fd, std::span<iovec>(&piece, 1), offset);
}

// The file's range as whole pages. Consecutive writes are gathered into one run and written
// with one call: pages lying in memory that stays as it is until the entry is written (the
// saved system's pages) are written from where they lie, other pages are copied first.
struct Checkpoint_Log_File::Device final : Log_Format::Page_Device {
    static constexpr std::uint64_t Run_Pages = (8u << 20) / Page_Size;
    static constexpr std::size_t Copy_Room = 256;

    int fd = -1;
    std::uint64_t first = 0, pages = 0;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> lasting{};
    std::size_t last_lasting = 0;
    std::uint64_t run_first = 0, run_pages = 0;
    std::vector<iovec> pieces{};
    std::vector<Log_Format::Page> copies = std::vector<Log_Format::Page>(Copy_Room);
    std::size_t copies_used = 0;

    std::uint64_t Page_Count() override { return pages; }

    bool Lasting(const std::uint8_t* bytes) {
        const auto at = reinterpret_cast<std::uintptr_t>(bytes);
        const auto inside = [&](std::size_t i) {
            return at >= lasting[i].first && at < lasting[i].second &&
                   lasting[i].second - at >= Page_Size;
        };
        if (last_lasting < lasting.size() && inside(last_lasting))
            return true;
        for (std::size_t i = 0; i < lasting.size(); ++i)
            if (inside(i)) {
                last_lasting = i;
                return true;
            }
        return false;
    }
    void Drop_Run() {
        pieces.clear();
        run_pages = 0;
        copies_used = 0;
    }
    bool Send_Run() {
        const auto offset = Page_Offset(first, run_first);
        const std::uint64_t length = run_pages * Page_Size;
        const bool sent = offset && Write_Pieces(fd, pieces, *offset);
        Drop_Run();
        if (!sent)
            return false;
        // The disk starts on the run while the next is made (the entry's flush waits for all).
        sync_file_range(fd, static_cast<off64_t>(*offset), static_cast<off64_t>(length),
                        SYNC_FILE_RANGE_WRITE);
        return true;
    }
    bool Read_Page(std::uint64_t page, std::span<std::uint8_t, Page_Size> into) override {
        return Read_Run(page, into);
    }
    bool Write_Page(std::uint64_t page, std::span<const std::uint8_t, Page_Size> bytes) override {
        if (page >= pages)
            return false;
        const bool lasting_page = Lasting(bytes.data());
        if (run_pages != 0 &&
            (page != run_first + run_pages || run_pages >= Run_Pages || pieces.size() >= IOV_MAX ||
             (!lasting_page && copies_used == Copy_Room)))
            if (!Send_Run())
                return false;
        if (run_pages == 0)
            run_first = page;
        const std::uint8_t* from = bytes.data();
        if (!lasting_page) {
            std::memcpy(copies[copies_used].data(), from, Page_Size);
            from = copies[copies_used++].data();
        }
        if (!pieces.empty() &&
            static_cast<const std::uint8_t*>(pieces.back().iov_base) + pieces.back().iov_len ==
                from)
            pieces.back().iov_len += Page_Size;
        else
            pieces.push_back({const_cast<std::uint8_t*>(from), Page_Size});
        ++run_pages;
        return true;
    }
    bool Flush() override { return (run_pages == 0 || Send_Run()) && fdatasync(fd) == 0; }
    // Whole pages from page on, mapped read-only while the object lives; none when they are not
    // all there or cannot be mapped.
    struct Mapped {
        const std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
        Mapped(const std::uint8_t* b, std::size_t l) : bytes(b), length(l) {}
        Mapped(const Mapped&) = delete;
        Mapped& operator=(const Mapped&) = delete;
        ~Mapped() { munmap(const_cast<std::uint8_t*>(bytes), length); }
    };
    std::optional<Mapped> Map_Run(std::uint64_t page, std::uint64_t count) {
        if (run_pages != 0 && !Send_Run())
            return std::nullopt;
        const auto offset = Page_Offset(first, page);
        if (page >= pages || count > pages - page || count == 0 || !offset ||
            *offset % Page_Size != 0 || count > (std::uint64_t{1} << 30) / Page_Size)
            return std::nullopt;
        const auto length = static_cast<std::size_t>(count * Page_Size);
        void* at = mmap64(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd,
                          static_cast<off64_t>(*offset));
        if (at == MAP_FAILED)
            return std::nullopt;
        return std::optional<Mapped>(std::in_place, static_cast<const std::uint8_t*>(at), length);
    }
    // Whole pages from page on, as many as into holds; false when they are not all there.
    bool Read_Run(std::uint64_t page, std::span<std::uint8_t> into) {
        if (run_pages != 0 && !Send_Run())
            return false;
        const std::uint64_t count = into.size() / Page_Size;
        const auto offset = Page_Offset(first, page);
        return page < pages && count <= pages - page && offset && Read_At(fd, into, *offset);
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
    Entry_Source(Checkpoint_Log_File::Device& device, std::uint64_t entry, std::uint64_t pages,
                 std::optional<std::uint64_t> digest_key = std::nullopt)
        : device_(device), header_{entry, 0, pages}, digest_key_(digest_key) {}
    bool Leaves_Pages() const override { return digest_key_.has_value(); }
    // The run checked and digested where it lies in the file (mapped, so that its bytes are not
    // copied out), or a window at a time when it cannot be mapped.
    bool Check_Run(std::uint64_t page, std::uint64_t count,
                   std::vector<std::uint64_t>& digests) override {
        if (!digest_key_ || page < 1 || count > header_.Pages || page > header_.Pages - count + 1 ||
            !Load_Checks())
            return false;
        // Each page's check and digest stand alone, so a run's pages are shared out among a
        // few threads.
        const auto check = [&](std::uint64_t at, const std::uint8_t* bytes, std::uint64_t n) {
            const std::size_t base = digests.size();
            digests.resize(base + n);
            std::atomic<bool> good{true};
            Side_By_Side::Share_Out(n, 128, [&](std::uint64_t from, std::uint64_t to) {
                for (std::uint64_t i = from; i < to && good.load(std::memory_order_relaxed); ++i) {
                    const std::span<const std::uint8_t, Page_Size> one(bytes + i * Page_Size,
                                                                       Page_Size);
                    if (!Checked(at + i, one)) {
                        good = false;
                        return;
                    }
                    digests[base + i] =
                        Checkpoint_Tables::Digest_Unless_Zero(one.data(), *digest_key_).value_or(0);
                }
            });
            if (!good)
                digests.resize(base);
            return good.load();
        };
        if (const auto mapped = device_.Map_Run(header_.Position + page, count))
            return check(page, mapped->bytes, count);
        for (std::uint64_t done = 0; done < count;) {
            const std::uint64_t n = std::min(Window_Pages, count - done);
            window_.resize(n * Page_Size);
            window_pages_ = 0;
            if (!device_.Read_Run(header_.Position + page + done, window_) ||
                !check(page + done, window_.data(), n))
                return false;
            done += n;
        }
        return true;
    }
    std::uint64_t Pages() override { return header_.Pages; }
    std::optional<std::uint64_t> Log_Page(std::uint64_t page) override {
        if (page < 1 || page > header_.Pages)
            return std::nullopt;
        return header_.Position + page;
    }
    // A run of data pages read straight into place, each checked.
    bool Get_Run(std::uint64_t page, std::span<std::uint8_t> into) override {
        const std::uint64_t count = into.size() / Page_Size;
        if (page < 1 || count > header_.Pages || page > header_.Pages - count + 1 ||
            into.size() % Page_Size != 0 || !Load_Checks() ||
            !device_.Read_Run(header_.Position + page, into))
            return false;
        for (std::uint64_t i = 0; i < count; ++i)
            if (!Checked(page + i, std::span<const std::uint8_t, Page_Size>(
                                       into.data() + i * Page_Size, Page_Size)))
                return false;
        return true;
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
        return Checked(page, into);
    }

  private:
    bool Checked(std::uint64_t page, std::span<const std::uint8_t, Page_Size> bytes) const {
        const std::uint8_t* check = checks_.data() + (page - 1) * 4;
        const std::uint32_t wanted = std::uint32_t{check[0]} | std::uint32_t{check[1]} << 8 |
                                     std::uint32_t{check[2]} << 16 | std::uint32_t{check[3]} << 24;
        return wanted == Log_Format::Page_Check(bytes);
    }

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
    std::optional<std::uint64_t> digest_key_;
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
    parts_->device.fd = open64(path.c_str(), O_RDWR | O_CLOEXEC);
    parts_->device.first = first;
    parts_->device.pages = parts_->device.fd >= 0 ? bytes / Page_Size : 0;
}

Checkpoint_Log_File::~Checkpoint_Log_File() {
    if (parts_->device.run_pages != 0)
        parts_->device.Send_Run();
    if (parts_->device.fd >= 0)
        close(parts_->device.fd);
}

std::uint64_t Checkpoint_Log_File::Write(const Checkpoint_Tables::Saved_System& system,
                                         std::string& why, Checkpoint_Tables::Page_Reader* reader) {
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
    // The saved pages stay as they are until the entry is on the disk: they are written from
    // where they lie.
    Device& device = parts_->device;
    const auto lasting = [&](std::span<const std::uint8_t> bytes) {
        if (!bytes.empty())
            device.lasting.emplace_back(reinterpret_cast<std::uintptr_t>(bytes.data()),
                                        reinterpret_cast<std::uintptr_t>(bytes.data()) +
                                            bytes.size());
    };
    for (const Checkpoint_Tables::Saved_Process& p : system.processes) {
        lasting(p.memory.bytes);
        if (reader != nullptr && p.memory.bytes.empty())
            lasting(reader->Kept(p));
    }
    for (const Checkpoint_Tables::Saved_Region& r : system.regions)
        lasting(r.bytes);
    const auto written = [&](bool counts) {
        // What is left of the run is the log's header after the entry (written, flushed with
        // the next entry), or a part of an entry that does not count.
        if (counts && device.run_pages != 0)
            device.Send_Run();
        device.Drop_Run();
        device.lasting.clear();
    };
    // The header page's place goes with the data as zeros (no entry), so that the header,
    // written once the data is on the disk, lands where the file already has room: the flush
    // after it has no allocation to make.
    Entry_Sink sink(log);
    if (!device.Write_Page(log.Current().Next_Free, Log_Format::Page{}) ||
        !Checkpoint_Tables::Write_Entry(system, sink, reader)) {
        written(false);
        why = "the checkpoint log has no room for the entry";
        return 0;
    }
    const std::uint64_t position = log.Commit_Entry();
    written(position != 0);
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
Checkpoint_Log_File::Read(std::uint64_t checkpoint_id, std::uint64_t& position, std::string& why,
                          std::optional<std::uint64_t> digest_key) {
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
        Entry_Source source(parts_->device, at, *parts_->log.Entry_Pages(at), digest_key);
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

std::optional<std::uint64_t> Checkpoint_Log_File::Last_Checkpoint() {
    const std::vector<std::uint64_t> all = Entries();
    if (all.empty())
        return std::nullopt;
    const auto pages = parts_->log.Entry_Pages(all.back());
    if (!pages)
        return std::nullopt;
    Entry_Source source(parts_->device, all.back(), *pages);
    return Checkpoint_Tables::Entry_Id(source);
}

} // namespace Vorn::Host_Kernel
