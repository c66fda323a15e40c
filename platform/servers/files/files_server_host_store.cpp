// The store over a host folder.
#include "platform/servers/files/files_server_host_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/servers/files/files_server_names.hpp"

namespace Vorn::Files_Server::Store {

namespace {

// Where a file system has extended attributes, each entry the server made carries its kind and
// creation time in this one: two 64-bit little-endian values.
constexpr const char* Entry_Attribute = "user.vorn.entry";
constexpr std::size_t Attribute_Size = 16;
constexpr mode_t File_Mode = 0644;
constexpr mode_t Directory_Mode = 0755;
// The name a commit gives its new bytes for the moment of its rename, when they have any. A server
// killed just between the two keeps a whole copy under such a name; no server deletes it later,
// since it cannot tell a user's file of such a name from it.
constexpr std::string_view Pending_Prefix = ".vorn-files-";

// Owns one descriptor and closes it when it goes, which is what frees descriptors when Fail throws
// halfway through an operation. It can be moved but not copied, as two owners would close the same
// number twice.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // The source is set to -1 so that its destructor closes nothing. Otherwise the moved
    // descriptor would be closed under its new owner.
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// The error number is a parameter, so that a caller which has to clean up first can save errno and
// pass the saved value. Create_File does this around its unlinkat.
[[noreturn]] void Fail(std::string_view what, int error) {
    throw Refused(std::string(what) + ": " + std::strerror(error));
}

std::string Quoted(std::string_view name) {
    return "'" + std::string(name) + "'";
}

// Time counts nanoseconds since 1970 without a sign, so an earlier time becomes 0 instead of
// wrapping to a huge value. 2 seconds and 5 nanoseconds give 2,000,000,005, which Timespec_Of
// splits back into the same pair.
Time Time_Of(const timespec& t) {
    if (t.tv_sec < 0)
        return 0;
    return static_cast<Time>(t.tv_sec) * 1'000'000'000u + static_cast<Time>(t.tv_nsec);
}

timespec Timespec_Of(Time t) {
    timespec out{};
    out.tv_sec = static_cast<time_t>(t / 1'000'000'000u);
    out.tv_nsec = static_cast<long>(t % 1'000'000'000u);
    return out;
}

std::uint64_t Stamp_Of(const struct stat& st) {
    // FNV-1a over what changes with the bytes: a commit gives a new inode.
    std::uint64_t hash = 0xCBF29CE4'84222325u;
    // The change time is included because programs can set the modification time back but not this
    // one. An in-place edit that keeps the size and restores the modification time therefore still
    // gives another stamp.
    for (const std::uint64_t value :
         {static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
          Time_Of(st.st_mtim), Time_Of(st.st_ctim)}) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 0x100'0000'01B3u;
        }
    }
    return hash;
}

// Written byte by byte, lowest first, so the stored attribute doesn't depend on the machine's byte
// order: 0x0102 is stored as 02 01 and six zeros. Get_64 must mirror this.
void Put_64(std::uint8_t* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t Get_64(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t{in[i]} << (8 * i);
    return value;
}

// Present is false for an entry made outside the server and for a file system without extended
// attributes. The other two fields then say nothing, and the callers fall back to the bytes and
// the change time.
struct Attribute {
    bool Present = false;
    std::uint64_t Kind = 0;
    Time Created = 0;
};

Attribute Read_Attribute(int fd) {
    std::array<std::uint8_t, Attribute_Size> bytes{};
    const ssize_t n = fgetxattr(fd, Entry_Attribute, bytes.data(), bytes.size());
    // An attribute of any other length counts as absent. A shorter one gives a smaller count, and
    // a longer one makes fgetxattr fail since it doesn't fit the buffer.
    if (n != static_cast<ssize_t>(bytes.size()))
        return {};
    return {true, Get_64(bytes.data()), Get_64(bytes.data() + 8)};
}

// Kept where the file system allows it; where it does not, kinds are inferred from the bytes
// and creation times are the change times.
void Write_Attribute(int fd, std::uint64_t kind, Time created) {
    std::array<std::uint8_t, Attribute_Size> bytes{};
    Put_64(bytes.data(), kind);
    Put_64(bytes.data() + 8, created);
    fsetxattr(fd, Entry_Attribute, bytes.data(), bytes.size(), 0);
}

void Stamp_Times(int fd, Time now) {
    const std::array<timespec, 2> times = {Timespec_Of(now), Timespec_Of(now)};
    futimens(fd, times.data());
}

bool Write_All(int fd, Byte_View bytes) {
    while (!bytes.empty()) {
        // A write may take only part of the bytes, so the view is cut by what was taken and the
        // loop goes on. An interrupted write took nothing and is repeated. Empty bytes succeed
        // without any call.
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads one opened file at given positions. Replace puts a new inode under the name and leaves the
// old one alone, so a reader opened earlier goes on giving the old bytes until it is destroyed.
class Fd_Reader final : public Content_Reader {
  public:
    Fd_Reader(Fd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    std::size_t Read_At(std::uint64_t position, std::span<std::uint8_t> into) override {
        if (position >= size_ || into.empty())
            return 0;
        // Never reads past the size seen at opening, even if the file has grown since. With a size
        // of 10 and a position of 8, a buffer of 4 gets 2 bytes.
        const std::size_t wanted = std::min<std::uint64_t>(into.size(), size_ - position);
        std::size_t got = 0;
        while (got < wanted) {
            // pread leaves the descriptor's own offset alone and may return less than was asked,
            // hence the loop. Reaching the end of a file that has shrunk stops it with a smaller
            // count.
            const ssize_t n = pread(fd_.Get(), into.data() + got, wanted - got,
                                    static_cast<off_t>(position + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

  private:
    Fd fd_;
    std::uint64_t size_;
};

// Serves the store's calls from one folder. Each call opens its directory afresh from root_, name
// by name, and works relative to that descriptor, so no path string is resolved twice within a
// call. Only fresh_ and pending_count_ change from call to call.
class Host final : public Store {
  public:
    explicit Host(std::string_view folder) : folder_(folder) {
        // Held for the store's whole life. Later calls start from this descriptor, so they keep
        // reaching the same folder even if it is renamed on the host.
        root_ = Fd(open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root_.Valid())
            Fail("the folder " + folder_ + " can't be opened", errno);
        struct stat st {};
        if (fstat(root_.Get(), &st) != 0)
            Fail("the folder " + folder_ + " can't be read", errno);
        // Everything reached later is compared with this device, which is how a file system
        // mounted somewhere below the folder is kept out.
        device_ = st.st_dev;
    }

    Entry_Info Directory_Info(const Path& directory) override {
        const Fd d = Open_Directory(directory);
        struct stat st {};
        if (fstat(d.Get(), &st) != 0)
            Fail("the directory can't be read", errno);
        Entry_Info info;
        info.Type = Entry_Type::DIRECTORY;
        Fill_Times(info, st, Read_Attribute(d.Get()));
        return info;
    }

    std::vector<Entry_Info> List(const Path& directory) override {
        const Fd d = Open_Directory(directory);
        // The directory stream takes over the descriptor it is given and closedir closes it. The
        // stream gets a duplicate so that d stays open for the Info_In calls after the listing.
        const int copy = fcntl(d.Get(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            Fail("the directory can't be listed", errno);
        DIR* stream = fdopendir(copy);
        if (stream == nullptr) {
            close(copy);
            Fail("the directory can't be listed", errno);
        }
        std::vector<std::string> names;
        for (dirent* entry; (entry = readdir(stream)) != nullptr;) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (Is_Entry_Name(name))
                names.emplace_back(name);
        }
        closedir(stream);
        std::vector<Entry_Info> entries;
        entries.reserve(names.size());
        // The names are collected first and looked at afterwards. An entry that vanished in
        // between, or that is a link or a device, gives no info and is left out of the list.
        for (const std::string& name : names)
            if (auto info = Info_In(d.Get(), name))
                entries.push_back(std::move(*info));
        return entries;
    }

    std::optional<Entry_Info> Find(const Path& directory, std::string_view name) override {
        const Fd d = Open_Directory(directory);
        return Info_In(d.Get(), name);
    }

    void Create_File(const Path& directory, std::string_view name, std::uint64_t kind,
                     Time now) override {
        const Fd d = Open_Directory(directory);
        const std::string leaf(name);
        // O_EXCL makes the creation fail when the name is taken in any way, by a link or a hidden
        // file too, so nothing existing is ever opened or emptied here.
        Fd file(openat(d.Get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       File_Mode));
        if (!file.Valid())
            Fail(Quoted(name) + " can't be made", errno);
        Write_Attribute(file.Get(), kind, now);
        Stamp_Times(file.Get(), now);
        struct stat st {};
        if (fsync(file.Get()) != 0 || fstat(file.Get(), &st) != 0) {
            // A create that fails leaves nothing behind.
            const int error = errno;
            unlinkat(d.Get(), leaf.c_str(), 0);
            Fail(Quoted(name) + " can't be made", error);
        }
        // Remembered so that Replace can take the empty file away if its first write fails. The
        // inode is the key because it stays the same when the file is renamed before that write.
        fresh_.insert(st.st_ino);
        Changed(d.Get(), now);
    }

    void Create_Directory(const Path& directory, std::string_view name, Time now) override {
        const Fd d = Open_Directory(directory);
        const std::string leaf(name);
        if (mkdirat(d.Get(), leaf.c_str(), Directory_Mode) != 0)
            Fail(Quoted(name) + " can't be made", errno);
        const Fd made(
            openat(d.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // The directory already exists at this point, so failing to open it is no failure of the
        // call. It then merely lacks the attribute, and its creation time is read from its change
        // time.
        if (made.Valid()) {
            Write_Attribute(made.Get(), 0, now);
            Stamp_Times(made.Get(), now);
        }
        Changed(d.Get(), now);
    }

    void Rename(const Path& directory, std::string_view old_name, std::string_view new_name,
                Time now) override {
        const Fd d = Open_Directory(directory);
        if (!Info_In(d.Get(), old_name))
            throw Refused(Quoted(old_name) + " is not there");
        const std::string from(old_name), to(new_name);
        // Never onto something that is there, shown or not.
        if (renameat2(d.Get(), from.c_str(), d.Get(), to.c_str(), RENAME_NOREPLACE) != 0) {
            // EINVAL is what a file system without RENAME_NOREPLACE answers. Only then does the
            // code look for the new name itself and use a plain rename, which would replace an
            // existing file without a word.
            if (errno != EINVAL)
                Fail(Quoted(old_name) + " can't be renamed", errno);
            struct stat st {};
            // Only ENOENT proves that the name is free. A lookup that fails for another reason
            // counts as taken, so the rename isn't risked on a guess.
            if (fstatat(d.Get(), to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
                throw Refused(Quoted(new_name) + " is there already");
            if (renameat(d.Get(), from.c_str(), d.Get(), to.c_str()) != 0)
                Fail(Quoted(old_name) + " can't be renamed", errno);
        }
        Changed(d.Get(), now);
    }

    void Delete_File(const Path& directory, std::string_view name, Time now) override {
        const Fd d = Open_Directory(directory);
        const auto info = Info_In(d.Get(), name);
        if (!info || info->Type != Entry_Type::ORDINARY_FILE)
            throw Refused(Quoted(name) + " is not a file here");
        if (unlinkat(d.Get(), std::string(name).c_str(), 0) != 0)
            Fail(Quoted(name) + " can't be deleted", errno);
        Changed(d.Get(), now);
    }

    void Delete_Directory(const Path& directory, std::string_view name, Time now) override {
        const Fd d = Open_Directory(directory);
        const auto info = Info_In(d.Get(), name);
        if (!info || info->Type != Entry_Type::DIRECTORY)
            throw Refused(Quoted(name) + " is not a directory here");
        // Removes only an empty directory, and the kernel also counts what List leaves out, such
        // as links and names that are no entry names. A directory that lists as empty can
        // therefore still be refused as having entries.
        if (unlinkat(d.Get(), std::string(name).c_str(), AT_REMOVEDIR) != 0) {
            if (errno == ENOTEMPTY || errno == EEXIST)
                throw Refused(Quoted(name) + " has entries");
            Fail(Quoted(name) + " can't be deleted", errno);
        }
        Changed(d.Get(), now);
    }

    std::unique_ptr<Content_Reader> Open(const Path& directory, std::string_view name) override {
        const Fd d = Open_Directory(directory);
        std::uint64_t size = 0;
        Fd file = Open_File(d.Get(), name, size);
        return std::make_unique<Fd_Reader>(std::move(file), size);
    }

    Bytes Load(const Path& directory, std::string_view name) override {
        const Fd d = Open_Directory(directory);
        std::uint64_t size = 0;
        Fd file = Open_File(d.Get(), name, size);
        // Checked before the buffer is made, so an oversized file costs no allocation.
        if (size > Max_File_Size)
            throw Refused(Quoted(name) + " is larger than 2**31 - 1 bytes");
        Bytes bytes(static_cast<std::size_t>(size));
        Fd_Reader reader(std::move(file), size);
        // The buffer has the size seen at opening. It is cut to what was read, so a file that
        // shrank meanwhile leaves no zeros at the end.
        bytes.resize(reader.Read_At(0, bytes));
        return bytes;
    }

    void Replace(const Path& directory, std::string_view name, Byte_View bytes, std::uint64_t kind,
                 Time now) override {
        if (bytes.size() > Max_File_Size)
            throw Refused("a file is at most 2**31 - 1 bytes");
        const Fd d = Open_Directory(directory);
        const std::string leaf(name);
        Time created = now;
        mode_t mode = File_Mode;
        ino_t old_inode = 0;
        {
            std::uint64_t size = 0;
            // The file must exist already: a missing name is refused here, so Replace never
            // creates one. The new bytes go into a new inode, so the mode and creation time have
            // to be read from the old one and handed on. The descriptor closes with the block,
            // before the writing starts.
            const Fd old = Open_File(d.Get(), name, size);
            struct stat st {};
            if (fstat(old.Get(), &st) == 0) {
                mode = st.st_mode & 07777;
                // Used when the old file has no attribute. Its change time is what was reported as
                // its creation time so far, and taking it over keeps that answer the same after
                // the commit.
                created = Time_Of(st.st_mtim);
                old_inode = st.st_ino;
            }
            const Attribute kept = Read_Attribute(old.Get());
            if (kept.Present)
                created = kept.Created;
        }
        try {
            Write_New(d.Get(), leaf, bytes, kind, created, mode, now);
        } catch (const Refused&) {
            // A file this run made and never wrote goes with its first failed write: a failed
            // create leaves nothing.
            if (fresh_.contains(old_inode)) {
                // The file is removed only if the name still points at the very inode this run
                // made and it is still empty. Had something else taken the name or put bytes in
                // it, the file is left alone and the refusal is simply passed on.
                struct stat st {};
                if (fstatat(d.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    st.st_ino == old_inode && st.st_size == 0 &&
                    unlinkat(d.Get(), leaf.c_str(), 0) == 0)
                    fresh_.erase(old_inode);
            }
            throw;
        }
        // After the first successful commit the file has real contents, so a later failed write
        // must leave it in place. The new inode is never entered in fresh_.
        fresh_.erase(old_inode);
    }

  private:
    // The directory, one name at a time below the folder, without following links and without
    // leaving the folder's file system.
    Fd Open_Directory(const Path& directory) const {
        // Opening "." gives a descriptor with a read offset of its own. A duplicate of root_ would
        // share one offset, and a second listing of the folder would start where the first one
        // ended.
        Fd d(openat(root_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!d.Valid())
            Fail("the folder " + folder_ + " can't be opened", errno);
        for (const std::string& name : directory) {
            Check_Name(name);
            Fd next(openat(d.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.Valid())
                Fail("the directory " + Quoted(name) + " can't be opened", errno);
            struct stat st {};
            if (fstat(next.Get(), &st) != 0 || st.st_dev != device_)
                throw Refused("the directory " + Quoted(name) + " is not in the folder");
            // The assignment closes the parent just passed, so however deep the path is, at most
            // two descriptors are open here besides root_.
            d = std::move(next);
        }
        return d;
    }

    Fd Open_File(int directory, std::string_view name, std::uint64_t& size) const {
        Check_Name(name);
        const std::string leaf(name);
        // Looked at before it is opened, so that no device is ever opened.
        struct stat st {};
        if (fstatat(directory, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            Fail(Quoted(name) + " can't be opened", errno);
        if (!S_ISREG(st.st_mode) || st.st_dev != device_)
            throw Refused(Quoted(name) + " is not a file here");
        // O_NONBLOCK keeps the open from hanging should the name have become a pipe since the look
        // above. It makes no difference for an ordinary file.
        Fd file(openat(directory, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.Valid())
            Fail(Quoted(name) + " can't be opened", errno);
        // Asked again of the opened file, because the name may have come to mean something else
        // between the two calls. The size is taken from this answer, so it belongs to the file
        // that will be read.
        if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != device_)
            throw Refused(Quoted(name) + " is not a file here");
        size = static_cast<std::uint64_t>(st.st_size);
        return file;
    }

    // The entry of that name, unless it is no entry (a link, a device, another file system).
    std::optional<Entry_Info> Info_In(int directory, std::string_view name) const {
        if (!Is_Entry_Name(name))
            return std::nullopt;
        const std::string leaf(name);
        struct stat st {};
        if (fstatat(directory, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        if (st.st_dev != device_ || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            return std::nullopt;
        Entry_Info info;
        info.Name = leaf;
        info.Type = S_ISDIR(st.st_mode) ? Entry_Type::DIRECTORY : Entry_Type::ORDINARY_FILE;
        info.Size = info.Type == Entry_Type::DIRECTORY ? 0 : static_cast<std::uint64_t>(st.st_size);
        info.Stamp = Stamp_Of(st);
        const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                          (info.Type == Entry_Type::DIRECTORY ? O_DIRECTORY : 0);
        const Fd opened(openat(directory, leaf.c_str(), flags));
        const Attribute kept = opened.Valid() ? Read_Attribute(opened.Get()) : Attribute{};
        Fill_Times(info, st, kept);
        if (info.Type == Entry_Type::ORDINARY_FILE) {
            // A recorded kind of 0 counts as no kind, just like a missing attribute, and the first
            // bytes decide. Directories skip this and keep the default kind.
            info.Kind = kept.Present && kept.Kind != 0 ? kept.Kind : Inferred_Kind(opened);
        }
        return info;
    }

    // Passes on as many of the first four bytes as there are: a file of 3 bytes gives a span of 3,
    // while an empty or unreadable file gives an empty one.
    static std::uint64_t Inferred_Kind(const Fd& file) {
        std::array<std::uint8_t, 4> first{};
        ssize_t n = -1;
        if (file.Valid())
            n = pread(file.Get(), first.data(), first.size(), 0);
        return Kind_From_Bytes(std::span(first.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
    }

    static void Fill_Times(Entry_Info& info, const struct stat& st, const Attribute& kept) {
        info.Modified = Time_Of(st.st_mtim);
        info.Created = kept.Present ? kept.Created : info.Modified;
    }

    // Called after an entry was made, renamed or deleted. The directory gets the server's time
    // instead of the host's, and the fsync comes last so that it covers both the entry and the
    // times.
    static void Changed(int directory, Time now) {
        Stamp_Times(directory, now);
        fsync(directory);
    }

    // Writes the bytes into a file no name points at yet and renames it over the name, so that the
    // name always points at old bytes or new, whole: the new bytes are on the disk before the name
    // points at them, and the name before the commit is answered. The file is made unnamed
    // (O_TMPFILE) where the file system can; it gets a name of the server's own only for the
    // rename, one that no entry has.
    void Write_New(int directory, const std::string& leaf, Byte_View bytes, std::uint64_t kind,
                   Time created, mode_t mode, Time now) {
        const auto fail = [&](int error) { Fail(Quoted(leaf) + " can't be written", error); };
        // O_EXCL must not be added here: together with O_TMPFILE it forbids linking the file
        // later, and Link_Pending depends on that.
        Fd file(openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        const bool unnamed = file.Valid();
        std::string pending;
        if (!unnamed) {
            // These three errors are how a file system or kernel without O_TMPFILE answers, and
            // they lead to a named file instead. Any other error, such as a full disk, would meet
            // the named file as well and ends the write.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                fail(errno);
            file = Fd(Make_Pending(directory, pending, mode));
        }
        // Takes errno by value, because unlinkat may overwrite it before the message is built. An
        // unnamed file has an empty pending and needs no unlinking: it disappears when its
        // descriptor closes.
        const auto abandon = [&](int error) {
            if (!pending.empty())
                unlinkat(directory, pending.c_str(), 0);
            fail(error);
        };
        if (!Write_All(file.Get(), bytes))
            abandon(errno);
        // The attribute and times are set after the bytes, since writing moves the modification
        // time, and before the fsync, so that they reach the disk together with the bytes.
        Write_Attribute(file.Get(), kind, created);
        Stamp_Times(file.Get(), now);
        if (fsync(file.Get()) != 0)
            abandon(errno);
        if (unnamed && !Link_Pending(directory, file.Get(), pending))
            fail(errno);
        file.Reset();
        if (renameat(directory, pending.c_str(), directory, leaf.c_str()) != 0)
            abandon(errno);
        fsync(directory);
    }

    // A new file under a name of the server's own that nothing has; -1 when none can be made.
    int Make_Pending(int directory, std::string& pending, mode_t mode) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            pending = Pending_Name();
            const int fd = openat(directory, pending.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0 || errno != EEXIST) {
                // Cleared so that abandon doesn't unlink a name this call never made.
                if (fd < 0)
                    pending.clear();
                return fd;
            }
        }
        pending.clear();
        errno = EEXIST;
        return -1;
    }

    // Gives the unnamed file a name of the server's own that nothing has.
    bool Link_Pending(int directory, int fd, std::string& pending) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            pending = Pending_Name();
            // linkat can't name an unnamed file directly without a special privilege, so it goes
            // through the descriptor's entry in /proc. That entry is a link, and AT_SYMLINK_FOLLOW
            // makes linkat take the file behind it.
            if (linkat(AT_FDCWD, self.c_str(), directory, pending.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return true;
            if (errno != EEXIST)
                break;
        }
        pending.clear();
        return false;
    }

    // Process 412 makes .vorn-files-412-1, then .vorn-files-412-2. A later server can get the same
    // process number and start again from 1, meeting a name left behind, which is why both callers
    // go on to the next number on EEXIST.
    std::string Pending_Name() {
        return std::string(Pending_Prefix) + std::to_string(getpid()) + "-" +
               std::to_string(++pending_count_);
    }

    std::string folder_;
    Fd root_;
    dev_t device_ = 0;
    std::uint64_t pending_count_ = 0;
    // The files this run made that no commit has written yet, by inode.
    std::set<ino_t> fresh_;
};

} // namespace

// Throws Refused when the folder can't be opened or examined, so a store that is returned has a
// usable root_.
std::unique_ptr<Store> Host_Store(std::string_view folder) {
    return std::make_unique<Host>(folder);
}

} // namespace Vorn::Files_Server::Store
