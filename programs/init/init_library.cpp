// The library's directories and the copies restore asks for.
#include "programs/init/init_library.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/modules/directory_admin_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/init/init_revision.hpp"
#include "programs/init/init_system_servers.hpp"

namespace Vorn::Init::Library {

namespace SC = Vorn::System_Calls;
namespace Directory_Client = Vorn::Interfaces::Files::Writable_Directory::Client;
namespace File_Client = Vorn::Interfaces::Files::Writable_File::Client;
namespace Version_Client = Vorn::Interfaces::Files::Transactional_Writable_File::Client;
namespace Writer_Client = Vorn::Interfaces::Streams::Releasable_Writer::Client;
namespace Reader_Client = Vorn::Interfaces::Streams::Reader::Client;
namespace Version_Reader = Vorn::Interfaces::Streams::Releasable_Reader::Client;
namespace Admin_Client = Vorn::Interfaces::Modules::Directory_Admin::Client;

namespace {

// The most bytes Copy_File asks the stream for in one read. It cuts the page buffer to this
// length, so Page_Buffer() must hold at least 4096 bytes.
constexpr std::size_t Piece = 4096;

// The path is kept as bytes plus a length, with no terminator, so a path may fill all 64 bytes.
// The root is the entry whose length is 0.
struct Entry {
    std::array<char, Max_Path> Path{};
    std::size_t Length = 0;
    Cap Directory = 0; // the directory server's first cap
    Cap Admin = 0;     // its third

    std::string_view Path_Text() const { return {Path.data(), Length}; }
};

// Entries are added at the end and not removed one by one, so index + 1 stays an entry's number
// until Reset. The array does not move either, so an Entry pointer stays good while more
// directories are made.
struct Library_State {
    std::array<Entry, Max_Directories> Entries{};
    std::size_t Count = 0;
};
Library_State state{};

// A running hash of the bytes of a copy, to compare what was sent with what reads back.
struct Bytes_Seen {
    std::uint64_t Count = 0;
    std::uint64_t Hash = 0xCBF29CE484222325ull;

    // The 64-bit FNV-1a step, byte by byte and in order, so the result does not depend on how the
    // bytes were cut: 4096 and then 904 bytes give the same count and hash as 5000 at once. The
    // multiplication wraps, as unsigned arithmetic allows.
    void Add(std::span<const std::uint8_t> bytes) {
        Count += bytes.size();
        for (const std::uint8_t byte : bytes)
            Hash = (Hash ^ byte) * 0x100000001B3ull;
    }
    bool operator==(const Bytes_Seen&) const = default;
};

// An empty name is what a leading, doubled or trailing slash leaves behind when a path is cut at
// its slashes.
bool Is_Bad_Name(std::string_view name) {
    return name.empty() || name == "." || name == "..";
}

// An open client of a directory server's directory, not owning the directory cap.
struct Open_Directory {
    explicit Open_Directory(Cap directory) { Directory_Client::Initialize(client, directory); }
    // Clearing Interface first keeps Close from giving up the directory cap, which belongs to the
    // library's table or to the caller.
    ~Open_Directory() {
        client.Interface = 0;
        Directory_Client::Close(client);
    }
    Open_Directory(const Open_Directory&) = delete;
    Open_Directory& operator=(const Open_Directory&) = delete;
    Directory_Client::Writable_Directory_Client client{};
};

bool Set_Read_Only(Cap admin, std::string_view name) {
    Admin_Client::Directory_Admin_Client client{};
    Admin_Client::Initialize(client, admin);
    Admin_Client::Set_Read_Only(client, name);
    // Read before Close, so that the answer is about Set_Read_Only and not about a later call.
    const bool ok = !Admin_Client::Last_Call_Failed();
    client.Interface = 0;
    Admin_Client::Close(client);
    return ok;
}

// Reads the version back and hashes what it holds.
Bytes_Seen Read_Back(Version_Client::Transactional_Writable_File_Client& version) {
    Bytes_Seen seen;
    auto reader = Version_Client::Open_Reader(version);
    if (Version_Client::Last_Call_Failed() || reader.Interface == 0) {
        Version_Reader::Close(reader);
        // A count of 2^64 - 1 is one no real copy reaches, so the comparison in Write_Checked
        // fails when the version cannot be opened for reading.
        seen.Count = ~std::uint64_t{0};
        return seen;
    }
    // This is the same buffer the write loop filled. It may be overwritten here because the loop
    // is over and its bytes are already counted and hashed.
    const std::span<std::uint8_t> piece = Page_Buffer();
    for (;;) {
        const std::uint64_t count = Version_Reader::Read(reader, piece);
        if (Version_Reader::Last_Call_Failed() || count == 0)
            break;
        seen.Add(piece.subspan(0, static_cast<std::size_t>(count)));
    }
    Version_Reader::Release_And_Close(reader);
    return seen;
}

// Writes a new file's content as a version that is committed only when the check says so.
// The source fills the page buffer and answers how many bytes it placed (0 at the end).
template <typename Source, typename Check>
bool Write_Checked(File_Client::Writable_File_Client& file, Source&& source, Check&& check) {
    // Without a version there is nothing to roll back, so this failure leaves early and skips the
    // common ending below.
    auto version = File_Client::New_Version(file);
    if (File_Client::Last_Call_Failed() || version.Interface == 0) {
        Version_Client::Close(version);
        return false;
    }
    auto writer = Version_Client::Rewrite(version);
    bool ok = !Version_Client::Last_Call_Failed() && writer.Interface != 0;
    Bytes_Seen written;
    const std::span<std::uint8_t> page = Page_Buffer();
    while (ok) {
        const std::size_t count = source(page);
        if (count == 0)
            break;
        // The piece is kept aside: the writer's call reuses the invoke buffer, not this one.
        written.Add(page.subspan(0, count));
        Writer_Client::Write(writer, page.subspan(0, count));
        ok = !Writer_Client::Last_Call_Failed();
    }
    Writer_Client::Release_And_Close(writer);
    // The writer is released before the version is read back. The caller's check goes first, so a
    // copy of the wrong length is turned down without reading it all again.
    ok = ok && check(written) && Read_Back(version) == written;
    if (ok) {
        Version_Client::Commit(version);
        ok = !Version_Client::Last_Call_Failed();
    }
    // A failed commit comes through here as well, since ok then holds the commit's result.
    if (!ok)
        Version_Client::Rollback(version);
    Version_Client::Release_And_Close(version);
    return ok;
}

// Entry numbers start at 1 so that 0 can mean "none". Number 0 and numbers past Count give null,
// which callers use as their only failure test.
Entry* Entry_At(std::size_t number) {
    if (number == 0 || number > state.Count)
        return nullptr;
    return &state.Entries[number - 1];
}

} // namespace

// Entry numbers and Entry pointers obtained before this call mean nothing after it.
void Reset() {
    state = Library_State{};
}

// Looks the path up first and starts a directory server only for a new one. The entry is recorded
// last, once the server runs and the link to its parent is made, so a failed step leaves the table
// as it was.
std::size_t Make_Path(std::string_view path, std::size_t parent, std::string_view last_name) {
    if (state.Count != 0) {
        for (std::size_t i = 0; i < state.Count; ++i) {
            if (state.Entries[i].Path_Text() == path)
                return i + 1;
        }
        // Checked after the search, so a full table still answers for directories it already has.
        // The root takes one of the 16 places, which leaves 15 below it.
        if (state.Count == Max_Directories)
            return 0;
    }
    if (path.size() > Max_Path)
        return 0;
    Cap directory = 0;
    Cap admin = 0;
    if (!System_Servers::Start_Files(0, directory, admin))
        return 0;
    // With parent 0 there is no entry above and no link is made, which is how the root is created.
    if (const Entry* above = Entry_At(parent)) {
        if (!Link(above->Admin, last_name, directory))
            return 0;
    }
    Entry& entry = state.Entries[state.Count++];
    std::memcpy(entry.Path.data(), path.data(), path.size());
    entry.Length = path.size();
    entry.Directory = directory;
    entry.Admin = admin;
    return state.Count;
}

std::size_t Find_Or_Make(std::string_view path) {
    // The root is made before anything else, which gives it entry number 1; Root_Directory counts
    // on that. Later calls just find it again.
    std::size_t entry = Make_Path({}, 0, {});
    if (path.empty())
        return entry;
    // Every name of the path, the empty ones too: "a//b", "/a" and "a/" name no directory.
    std::size_t position = 0;
    while (entry != 0) {
        // For "a/b" the first round takes name "a" and path "a" under entry 1, the second takes
        // name "b" and path "a/b" under the entry of "a". For "a/" the second round finds an empty
        // name and answers 0, though "a" has been made by then and stays.
        std::size_t end = path.find('/', position);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view name = path.substr(position, end - position);
        if (Is_Bad_Name(name))
            return 0;
        entry = Make_Path(path.substr(0, end), entry, name);
        if (end == path.size())
            break;
        position = end + 1;
    }
    return entry;
}

Cap Create_Directory() {
    const Entry* root = Entry_At(Find_Or_Make({}));
    if (root == nullptr) {
        Put_Default("init: unable to create the library directory\n");
        return 0;
    }
    return root->Directory;
}

Cap Root_Directory() {
    const Entry* root = Entry_At(1);
    return root != nullptr ? root->Directory : Cap{0};
}

Cap Directory_Of(std::string_view path) {
    // Unlike Find_Or_Make this creates nothing. The empty path gives the root's directory once the
    // root exists.
    for (std::size_t i = 0; i < state.Count; ++i) {
        if (state.Entries[i].Path_Text() == path)
            return state.Entries[i].Directory;
    }
    return 0;
}

bool Copy_File(const Restore_Requests::Call& call) {
    const Cap stream = call.Caps[0];
    const std::string_view path = call.Text();
    // Every failure leaves through here, so the stream cap is deleted exactly once; the success
    // path deletes it itself. An empty reason prints only the closing line.
    auto fail = [&](std::string_view reason) {
        if (!reason.empty())
            Put_Line({"init: library: ", reason, "\n"});
        Put_Line({"init: cannot copy ", path, " to the library\n"});
        SC::Delete_Cap(stream);
        return false;
    };
    if (!call.Has_Buffer || path.empty() || path.size() > Max_Path)
        return fail({});
    if (path.back() == '/')
        return fail("a path can't end with /");
    const std::size_t slash = path.rfind('/');
    // "docs/readme" gives directory "docs" and name "readme". A path with no slash, such as
    // "readme", gives the empty directory part, which is the root.
    const std::string_view directory_part =
        slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const Entry* directory = Entry_At(Find_Or_Make(directory_part));
    if (directory == nullptr)
        return fail("cannot launch or link a directory");
    if (Is_Bad_Name(name))
        return fail("cannot create the file");

    Open_Directory open(directory->Directory);
    auto file = Directory_Client::Create_File(open.client, name);
    if (Directory_Client::Last_Call_Failed() || file.Interface == 0) {
        File_Client::Close(file);
        return fail("cannot create the file");
    }

    // The stream in pieces; reading stops at its end, or as soon as it has given more than
    // announced (a stream that never ends cannot hold init).
    const std::uint64_t size = call.Word_0;
    Reader_Client::Reader_Client reader{};
    Reader_Client::Initialize(reader, stream);
    reader.Interface = 0; // the stream is deleted once, below
    std::uint64_t copied = 0;
    // With 5000 announced and full reads, an endless stream gives 4096, then 8192 in total, and
    // the next call answers 0 because 8192 is over 5000. The check then sees 8192 against 5000 and
    // the version is not committed. A failed read also ends the copy.
    auto source = [&](std::span<std::uint8_t> page) -> std::size_t {
        if (copied > size)
            return 0;
        const std::uint64_t count = Reader_Client::Read(reader, page.subspan(0, Piece));
        if (Reader_Client::Last_Call_Failed())
            return 0;
        copied += count;
        return static_cast<std::size_t>(count);
    };
    bool size_ok = false;
    auto check = [&](const Bytes_Seen& written) {
        size_ok = written.Count == size;
        return size_ok;
    };
    const bool written = Write_Checked(file, source, check);
    Reader_Client::Close(reader);
    File_Client::Close(file);

    std::string_view reason{};
    // Done only after the commit, because the content has to be in place before the file is closed
    // to writing. If it fails, the committed file is deleted again below.
    if (written && !Set_Read_Only(directory->Admin, name))
        reason = "cannot make the file read-only";
    if (written && reason.empty()) {
        SC::Delete_Cap(stream);
        return true;
    }
    // Nothing of a failed copy stays in the library.
    Directory_Client::Delete_File(open.client, name);
    if (!size_ok) {
        // 20 characters are enough for any 64-bit count: the largest, 18446744073709551615, has 20
        // digits.
        std::array<char, 20> count_text{};
        std::array<char, 20> size_text{};
        Put_Line({"init: library: copied ", Decimal(copied, count_text), " bytes of ",
                  Decimal(size, size_text), "\n"});
        return fail({});
    }
    if (reason.empty())
        reason = "the copy does not read back as it was written";
    return fail(reason);
}

bool Put_File(Cap directory, Cap admin, std::string_view name, std::string_view text) {
    Open_Directory open(directory);
    auto file = Directory_Client::Create_File(open.client, name);
    if (Directory_Client::Last_Call_Failed() || file.Interface == 0) {
        File_Client::Close(file);
        return false;
    }
    bool given = false;
    // Gives the text once and then reports the end. At most one page is placed, so a longer text
    // fails the length check below and is not committed. An empty text answers 0 at once and
    // passes with a count of 0.
    auto source = [&](std::span<std::uint8_t> page) -> std::size_t {
        if (given)
            return 0;
        given = true;
        const std::size_t count = std::min(text.size(), page.size());
        if (count != 0)
            std::memcpy(page.data(), text.data(), count);
        return count;
    };
    auto check = [&](const Bytes_Seen& written) { return written.Count == text.size(); };
    const bool written = Write_Checked(file, source, check);
    File_Client::Close(file);
    return written && Set_Read_Only(admin, name);
}

bool Add_Special(Cap directory, std::string_view name, Cap stream) {
    Open_Directory open(directory);
    Directory_Client::Add_Special_File(open.client, name, stream);
    return !Directory_Client::Last_Call_Failed();
}

bool Link(Cap admin, std::string_view name, Cap directory) {
    Admin_Client::Directory_Admin_Client client{};
    Admin_Client::Initialize(client, admin);
    Admin_Client::Link(client, name, directory);
    // Taken before Close for the same reason as in Set_Read_Only; the admin cap stays the
    // caller's.
    const bool ok = !Admin_Client::Last_Call_Failed();
    client.Interface = 0;
    Admin_Client::Close(client);
    return ok;
}

std::string_view Version_Text() {
    // Built at compile time into static storage, so the returned view stays valid for the whole
    // run. The 2 extra characters are the closing bracket and the line feed; there is no
    // terminating zero.
    static constexpr auto text = [] {
        constexpr std::string_view head = "Vorn Version 0.5.0-dev (max) [";
        std::array<char, head.size() + Revision.size() + 2> out{};
        std::size_t at = 0;
        for (const char c : head)
            out[at++] = c;
        for (const char c : Revision)
            out[at++] = c;
        out[at++] = ']';
        out[at++] = '\n';
        return out;
    }();
    return {text.data(), text.size()};
}

} // namespace Vorn::Init::Library
