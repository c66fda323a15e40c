// A file server's file kept in a host file.
#include "platform/servers/file/file_server_host.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/servers/file/file_server.hpp"

namespace Vorn::File_Server {

namespace {

// Each entry a host folder's servers made carries its kind and creation time in this attribute,
// two 64-bit little-endian values (as vorn_files keeps them).
constexpr const char* Entry_Attribute = "user.vorn.entry";
// The process id and a counter follow the prefix: the third name tried by process 412 is
// ".vorn-files-412-3".
constexpr std::string_view Pending_Prefix = ".vorn-files-";

[[noreturn]] void Fail(const std::string& what, int error) {
    throw Refused(what + ": " + std::strerror(error));
}

// Times are nanoseconds since 1970 in one number: 5 s and 20 ns give 5,000,000,020, which
// Timespec_Of splits back into 5 and 20. An earlier time counts as 0, since the cast to an
// unsigned value would turn it into a huge one.
State::Time Time_Of(const timespec& t) {
    if (t.tv_sec < 0)
        return 0;
    return static_cast<State::Time>(t.tv_sec) * 1'000'000'000u +
           static_cast<State::Time>(t.tv_nsec);
}

timespec Timespec_Of(State::Time t) {
    timespec out{};
    out.tv_sec = static_cast<time_t>(t / 1'000'000'000u);
    out.tv_nsec = static_cast<long>(t % 1'000'000'000u);
    return out;
}

// Owns a descriptor, so that one opened before a Refused is thrown is still closed. The result of
// a failed open may be held too: callers test Get() afterwards, and a negative value is never
// closed.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

// A write may take fewer bytes than it was given, so each round goes on from what is done; an
// interrupted one is repeated. Empty bytes succeed without a write.
bool Write_All(int fd, const State::Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void Write_Attribute(int fd, std::uint64_t kind, State::Time created) {
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kind >> (8 * i));
        bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(created >> (8 * i));
    }
    fsetxattr(fd, Entry_Attribute, bytes.data(), bytes.size(), 0);
}

// An attribute that is missing or not exactly 16 bytes long counts as none, and then kind and
// created stay as the caller set them.
bool Read_Attribute(int fd, std::uint64_t& kind, State::Time& created) {
    std::array<std::uint8_t, 16> bytes{};
    if (fgetxattr(fd, Entry_Attribute, bytes.data(), bytes.size()) != 16)
        return false;
    kind = 0;
    created = 0;
    for (int i = 0; i < 8; ++i) {
        kind |= std::uint64_t{bytes[static_cast<std::size_t>(i)]} << (8 * i);
        created |= std::uint64_t{bytes[static_cast<std::size_t>(8 + i)]} << (8 * i);
    }
    return true;
}

} // namespace

std::unique_ptr<Host_File> Host_File::Open(const std::string& path, std::uint64_t default_kind,
                                           bool is_new) {
    // "/data/notes" splits into the folder "/data" and the name "notes", and "/notes" into "/" and
    // "notes". "/data/" is refused, as no name follows the last slash.
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 == path.size())
        throw Refused("the host file '" + path + "' is no absolute path of a file");
    std::unique_ptr<Host_File> file(new Host_File());
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    file->name_ = path.substr(slash + 1);
    file->kind_ = default_kind;
    file->directory_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (file->directory_ < 0)
        Fail("the folder of '" + path + "' can't be opened", errno);
    struct stat st {};
    // Symbolic links aren't followed, so a link is looked at itself and fails the regular file
    // test below.
    if (fstatat(file->directory_, file->name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        Fail("'" + path + "' can't be opened", errno);
    if (!S_ISREG(st.st_mode))
        throw Refused("'" + path + "' is not a file");
    // Inode and device identify the file from here on; the name is only where to look first, as it
    // may change while the server runs.
    file->inode_ = st.st_ino;
    file->device_ = st.st_dev;
    file->new_ = is_new;
    return file;
}

Host_File::~Host_File() {
    if (directory_ >= 0)
        close(directory_);
}

// Gives the name the file has now, or an empty string when it can't be found in the folder. A name
// found by the search is remembered, so that the next call needs no search.
std::string Host_File::Current_Name() {
    struct stat st {};
    if (fstatat(directory_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == inode_ &&
        st.st_dev == device_)
        return name_;
    // Renamed since: the folder's entry with the inode.
    const int copy = fcntl(directory_, F_DUPFD_CLOEXEC, 0);
    // closedir also closes the descriptor under the listing, so it gets a copy and directory_
    // stays open. When fdopendir fails, the copy is still ours to close.
    DIR* listing = copy < 0 ? nullptr : fdopendir(copy);
    if (listing == nullptr) {
        if (copy >= 0)
            close(copy);
        return {};
    }
    std::string found;
    for (dirent* entry; found.empty() && (entry = readdir(listing)) != nullptr;)
        if (entry->d_ino == inode_ &&
            fstatat(directory_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_ino == inode_ && st.st_dev == device_ && S_ISREG(st.st_mode))
            found = entry->d_name;
    closedir(listing);
    if (!found.empty())
        name_ = found;
    return found;
}

State::Content Host_File::Load() {
    const std::string name = Current_Name();
    if (name.empty())
        throw Refused("the host file is not in its folder any more");
    // The entry may have been replaced since its name was looked up: O_NOFOLLOW refuses a link,
    // O_NONBLOCK keeps the open from waiting on a pipe, and the checks after fstat refuse another
    // file.
    Fd fd(openat(directory_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0)
        Fail("'" + name + "' can't be read", errno);
    if (!S_ISREG(st.st_mode) || st.st_ino != inode_)
        throw Refused("'" + name + "' is not the file it was");
    if (static_cast<std::uint64_t>(st.st_size) > State::Max_File_Size)
        throw Refused("'" + name + "' is larger than 2**31 - 1 bytes");
    State::Content content;
    content.Data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // Reads up to the size fstat gave. If the file shrinks meanwhile, the loop ends early and the
    // resize below drops the unread tail.
    while (got < content.Data.size()) {
        const ssize_t n = pread(fd.Get(), content.Data.data() + got, content.Data.size() - got,
                                static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    content.Data.resize(got);
    content.Modified = Time_Of(st.st_mtim);
    content.Created = content.Modified;
    std::uint64_t kind = 0;
    State::Time created = 0;
    // Without the attribute, the modification time set above stands in for the creation time. A
    // stored kind other than 0 replaces the default, and Write puts it on the next file.
    if (Read_Attribute(fd.Get(), kind, created)) {
        content.Created = created;
        if (kind != 0)
            kind_ = kind;
    }
    return content;
}

// Only the first Store of a new file can remove it: success or refusal, new_ is false afterwards.
// Once the file is removed, gone_ refuses every later Store.
void Host_File::Store(const State::Bytes& bytes, State::Time created, State::Time now) {
    if (gone_)
        throw Refused("the file's first write was refused, and the file went with it");
    try {
        Write(bytes, created, now);
        new_ = false;
    } catch (const Refused&) {
        if (new_) {
            // Still the empty file the directory made for it: it goes.
            const std::string name = Current_Name();
            struct stat st {};
            if (!name.empty() && fstatat(directory_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                st.st_ino == inode_ && st.st_size == 0 &&
                unlinkat(directory_, name.c_str(), 0) == 0)
                gone_ = true;
            new_ = false;
        }
        throw;
    }
}

// The bytes go into a new unnamed file, which then trades places with the old one, so whoever
// opens the name finds the old bytes or all of the new ones. A failure before the exchange leaves
// the old file untouched.
void Host_File::Write(const State::Bytes& bytes, State::Time created, State::Time now) {
    const std::string name = Current_Name();
    if (name.empty())
        throw Refused("the host file is not in its folder any more");
    const auto fail = [&](int error) { Fail("'" + name + "' can't be written", error); };
    struct stat old {};
    if (fstatat(directory_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0)
        fail(errno);
    // Made in the same folder because linking and renaming work only within one file system. While
    // it has no name, closing it is enough to discard it.
    Fd file(openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, old.st_mode & 07777));
    if (file.Get() < 0)
        fail(errno);
    if (!Write_All(file.Get(), bytes))
        fail(errno);
    Write_Attribute(file.Get(), kind_, created);
    // Set after the bytes are written, since writing would move the modification time again.
    const std::array<timespec, 2> times = {Timespec_Of(now), Timespec_Of(now)};
    futimens(file.Get(), times.data());
    // Must come before the exchange, or a crash could leave the name on a file whose bytes never
    // reached the disk.
    if (fsync(file.Get()) != 0)
        fail(errno);
    struct stat made {};
    fstat(file.Get(), &made);
    // Named for the exchange only, under a name nothing has.
    const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
    std::string pending;
    // linkat never replaces an entry: a taken name gives EEXIST and the next number is tried.
    for (int attempt = 0; attempt < 100 && pending.empty(); ++attempt) {
        const std::string candidate = std::string(Pending_Prefix) + std::to_string(getpid()) + "-" +
                                      std::to_string(++pending_count_);
        if (linkat(AT_FDCWD, self.c_str(), directory_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
            pending = candidate;
        else if (errno != EEXIST)
            fail(errno);
    }
    if (pending.empty())
        fail(EEXIST);
    // The exchange keeps the replaced file under the pending name, where it can still be checked
    // and put back; a plain rename would have dropped it.
    if (renameat2(directory_, pending.c_str(), directory_, name.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        unlinkat(directory_, pending.c_str(), 0);
        fail(error);
    }
    // What went to the pending name must be the old file: a rename of it between the look and
    // the exchange would have exchanged another; then the exchange is undone and refused.
    struct stat swapped {};
    if (fstatat(directory_, pending.c_str(), &swapped, AT_SYMLINK_NOFOLLOW) != 0 ||
        swapped.st_ino != old.st_ino) {
        renameat2(directory_, pending.c_str(), directory_, name.c_str(), RENAME_EXCHANGE);
        unlinkat(directory_, pending.c_str(), 0);
        throw Refused("'" + name + "' was renamed while it was written; nothing was written");
    }
    // The pending name now holds the old file, so this removes the old bytes. Syncing the folder
    // then makes the change of entries last.
    unlinkat(directory_, pending.c_str(), 0);
    fsync(directory_);
    // The name now belongs to another inode; with the old one kept, Current_Name would no longer
    // find the file.
    inode_ = made.st_ino;
}

} // namespace Vorn::File_Server
