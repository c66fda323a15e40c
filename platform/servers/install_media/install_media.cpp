// The install media's tree over its FAT volume.
#include "platform/servers/install_media/install_media.hpp"

#include <algorithm>
#include <stdexcept>

namespace Vorn::Platform::Install_Media {

namespace {

// Folds ASCII letters only; other bytes of a name must match exactly.
bool Same_Ignoring_Case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

// ---- directories

const Fat::Entry& Directory_Core::At(std::int32_t entry) const {
    // Entries are numbered from 1, so 0, which Find_Entry returns for no match, is refused here
    // like any other number outside the list.
    if (entry < 1 || static_cast<std::size_t>(entry) > entries_.size())
        throw std::range_error("install media: no such entry");
    return entries_[static_cast<std::size_t>(entry - 1)];
}

Common::Tree::Tree_Entry_Kind Directory_Core::Entry_Kind_Of(std::int32_t entry) {
    return At(entry).Is_Directory ? Common::Tree::Tree_Entry_Kind::Branch
                                  : Common::Tree::Tree_Entry_Kind::Leaf;
}

// An exact match wins over one that differs in case, wherever it stands. With "readme" first and
// "README" second, "README" gives 2 and "ReadMe" gives 1, the first that fits.
std::int32_t Directory_Core::Find_Entry(std::string_view name) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Name == name)
            return static_cast<std::int32_t>(i + 1);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (Same_Ignoring_Case(entries_[i].Name, name))
            return static_cast<std::int32_t>(i + 1);
    return 0;
}

Common::Tree::Client::Tree_Client Directory_Core::Get_Branch(std::int32_t entry) {
    return Common::Tree::Client::Tree_Client::To_Client(media_.Directory_Of(At(entry)).Tree_Cap());
}

Streams::Readable::Client::Readable_Client Directory_Core::Get_Leaf(std::int32_t entry) {
    // Names the file by where it is listed: the directory's first cluster in the high half, the
    // entry number in the low half, so cluster 5 and entry 3 give 0x500000003. The file's own
    // first cluster would not do, since empty files on a FAT volume have none and would all share
    // one key.
    const std::uint64_t place =
        std::uint64_t{self_.First_Cluster} << 32 | static_cast<std::uint32_t>(entry);
    return Streams::Readable::Client::Readable_Client::To_Client(
        media_.File_Of(At(entry), place).Readable_Cap());
}

std::uint64_t Directory_Core::Created() {
    return Fat::Time_Of(self_.Created_Date, self_.Created_Time);
}

std::uint64_t Directory_Core::Modified() {
    return Fat::Time_Of(self_.Modified_Date, self_.Modified_Time);
}

Files::Directory::File_Kind Directory_Core::Entry_File_Kind(std::int32_t entry) {
    return At(entry).Is_Directory ? Files::Directory::File_Kind::DIRECTORY
                                  : Files::Directory::File_Kind::ORDINARY_FILE;
}

std::int32_t Directory_Core::Entry_Size(std::int32_t entry) {
    const Fat::Entry& e = At(entry);
    // The interface returns a signed 32-bit size while FAT sizes are unsigned: 0x7FFFFFFF still
    // fits, and 0x80000000 would turn negative.
    if (e.Size > 0x7FFFFFFF)
        throw std::range_error("install media: the file is larger than 2 GiB");
    return static_cast<std::int32_t>(e.Size);
}

std::uint64_t Directory_Core::Entry_Created(std::int32_t entry) {
    const Fat::Entry& e = At(entry);
    return Fat::Time_Of(e.Created_Date, e.Created_Time);
}

std::uint64_t Directory_Core::Entry_Modified(std::int32_t entry) {
    const Fat::Entry& e = At(entry);
    return Fat::Time_Of(e.Modified_Date, e.Modified_Time);
}

Files::File::Client::File_Client Directory_Core::Get_Ordinary_File(std::int32_t entry) {
    const Fat::Entry& e = At(entry);
    if (e.Is_Directory)
        throw std::logic_error("install media: " + e.Name + " is a directory");
    // Must be built as in Get_Leaf, so that both ways to a file reach the same File object.
    const std::uint64_t place =
        std::uint64_t{self_.First_Cluster} << 32 | static_cast<std::uint32_t>(entry);
    return Files::File::Client::File_Client::To_Client(media_.File_Of(e, place).File_Cap());
}

Files::Directory::Client::Directory_Client Directory_Core::Get_Directory(std::int32_t entry) {
    const Fat::Entry& e = At(entry);
    if (!e.Is_Directory)
        throw std::logic_error("install media: " + e.Name + " is not a directory");
    return Files::Directory::Client::Directory_Client::To_Client(
        media_.Directory_Of(e).Directory_Cap());
}

Streams::Reader::Client::Reader_Client Directory_Core::Get_Special_Reader(std::int32_t) {
    throw std::logic_error("install media: it holds no special files");
}

// One object answers for several interfaces; the id chooses which of them the cap stands for.
Cap Root::Cap_For(std::uint64_t interface_id) {
    return Interfaces::Modules::Install_Media::Server::Cap_Of(media_.Context(), *this,
                                                              interface_id);
}

Cap Directory::Cap_For(std::uint64_t interface_id) {
    return Files::Directory::Server::Cap_Of(media_.Context(), *this, interface_id);
}

// ---- files and readers

Cap File::File_Cap() {
    return Files::File::Server::Cap_Of(media_.Context(), *this, Files::File::File_Interface);
}

Cap File::Readable_Cap() {
    // The cap comes from the File server though it names the Readable interface, because the
    // object is attached there and only there.
    return Files::File::Server::Cap_Of(media_.Context(), *this,
                                       Streams::Readable::Readable_Interface);
}

Cap File::Timestamped_Cap() {
    return Files::File::Server::Cap_Of(media_.Context(), *this,
                                       Files::Timestamped::Timestamped_Interface);
}

// Every call makes a reader of its own, so two readers of one file move independently.
Streams::Releasable_Reader::Client::Releasable_Reader_Client File::Open_Reader() {
    return Streams::Releasable_Reader::Client::Releasable_Reader_Client::To_Client(
        media_.New_Reader(*this).Releasable_Reader_Cap());
}

Streams::Seekable_Reader::Client::Seekable_Reader_Client File::Open_Seekable_Reader() {
    return Streams::Seekable_Reader::Client::Seekable_Reader_Client::To_Client(
        media_.New_Reader(*this).Seekable_Reader_Cap());
}

std::uint64_t File::Created() {
    return Fat::Time_Of(entry_.Created_Date, entry_.Created_Time);
}

std::uint64_t File::Modified() {
    return Fat::Time_Of(entry_.Modified_Date, entry_.Modified_Time);
}

std::int32_t File::Size() {
    if (entry_.Size > 0x7FFFFFFF)
        throw std::range_error("install media: the file is larger than 2 GiB");
    return static_cast<std::int32_t>(entry_.Size);
}

namespace {
namespace SR = Streams::Seekable_Reader;
} // namespace

Cap Reader::Reader_Cap() {
    return SR::Server::Cap_Of(media_.Context(), *this, Streams::Reader::Reader_Interface);
}
Cap Reader::Resource_Cap() {
    return SR::Server::Cap_Of(media_.Context(), *this, Common::Resource::Resource_Interface);
}
Cap Reader::Releasable_Reader_Cap() {
    return SR::Server::Cap_Of(media_.Context(), *this,
                              Streams::Releasable_Reader::Releasable_Reader_Interface);
}
Cap Reader::Seekable_Cap() {
    return SR::Server::Cap_Of(media_.Context(), *this, Streams::Seekable::Seekable_Interface);
}
Cap Reader::Seekable_Reader_Cap() {
    return SR::Server::Cap_Of(media_.Context(), *this, SR::Seekable_Reader_Interface);
}

// Moves at most 65536 bytes a call, whatever the buffer's size, so callers must loop until they
// have what they need.
std::uint64_t Reader::Read(std::span<std::uint8_t> data) {
    // The bytes are read apart and copied into the call's buffer last: reading the disk makes
    // calls of its own, whose transfers pass through the invoke buffer that buffer lies in.
    std::vector<std::uint8_t> bytes(std::min<std::size_t>(data.size(), 65536));
    const std::int64_t n = media_.Volume().Read(file_.Chain(), position_, bytes);
    // Refuse throws, so the copy below never sees a negative count and the position stays where it
    // was.
    if (n < 0)
        media_.Refuse("the install media cannot be read");
    std::copy_n(bytes.begin(), n, data.begin());
    position_ += static_cast<std::uint64_t>(n);
    return static_cast<std::uint64_t>(n);
}

// The media moves this object to its released list and does not destroy it, so returning from here
// is still valid.
void Reader::Release() {
    media_.Release(*this);
}

void Reader::Seek(std::uint64_t position) {
    // A position past the end is clamped without an error: seeking to 500 in a file of 100 bytes
    // leaves the reader at 100.
    position_ = std::min<std::uint64_t>(position, file_.Chain().Size);
}

// ---- the media

void Media::Refuse(const std::string& problem) {
    // The insert succeeds only the first time a problem is seen, so the console shows each problem
    // once however often clients run into it, while every caller still gets the exception.
    if (said_.insert(problem).second) {
        std::string line = "install media: " + problem;
        Boot_Module::Make_Printable(line);
        console_.Put_Line(line);
    }
    throw std::runtime_error("install media: " + problem);
}

// A volume that cannot be opened or listed does not throw here: the problem is printed and the
// root is attached empty, so callers get a usable object either way.
Root& Media::Open() {
    std::vector<Fat::Entry> entries;
    Fat::Entry self;
    self.Name = "/";
    self.Is_Directory = true;
    if (!volume_.Open() || !volume_.List_Root(entries)) {
        // A listing that failed part way may have left entries behind, and the root must not show
        // half a directory.
        entries.clear();
        const std::string problem = volume_.Problem();
        if (said_.insert(problem).second) {
            std::string line = "install media: " + problem;
            Boot_Module::Make_Printable(line);
            console_.Put_Line(line);
        }
    }
    root_ = std::make_unique<Root>(*this, self, std::move(entries));
    Interfaces::Modules::Install_Media::Server::Attach(context_, *root_);
    return *root_;
}

// Directories are listed once and kept under their first cluster, so asking again returns the same
// object without reading the disk.
Directory& Media::Directory_Of(const Fat::Entry& entry) {
    const auto found = directories_.find(entry.First_Cluster);
    if (found != directories_.end())
        return *found->second;
    std::vector<Fat::Entry> entries;
    // Refuse throws before anything is stored, so a failed listing is tried afresh at the next
    // call.
    if (!volume_.List(entry, entries))
        Refuse(volume_.Problem());
    auto made = std::make_unique<Directory>(*this, entry, std::move(entries));
    // The object is attached at its heap address, which does not change when the pointer moves
    // into the map.
    Files::Directory::Server::Attach(context_, *made);
    return *directories_.emplace(entry.First_Cluster, std::move(made)).first->second;
}

// The same scheme as for directories, but keyed by place. The file's chain is worked out once here
// and then serves all its readers.
File& Media::File_Of(const Fat::Entry& entry, std::uint64_t place) {
    const auto found = files_.find(place);
    if (found != files_.end())
        return *found->second;
    Fat::File chain;
    if (!volume_.Open_File(entry, chain))
        Refuse(volume_.Problem());
    auto made = std::make_unique<File>(*this, entry, std::move(chain));
    Files::File::Server::Attach(context_, *made);
    return *files_.emplace(place, std::move(made)).first->second;
}

Reader& Media::New_Reader(const File& file) {
    // Readers released in earlier calls are freed here, as those calls have been answered. It
    // comes before the limit check, whose own release must stay in the list until the next call.
    released_.clear();
    // At the limit the oldest reader gives way, whether or not its client has finished with it, so
    // opening a file does not fail because others left readers open.
    if (readers_.size() >= Max_Readers)
        Release(*readers_.front());
    readers_.push_back(std::make_unique<Reader>(*this, file));
    Streams::Seekable_Reader::Server::Attach(context_, *readers_.back());
    return *readers_.back();
}

void Media::Release(Reader& reader) {
    const auto found = std::find_if(readers_.begin(), readers_.end(),
                                    [&](const auto& held) { return held.get() == &reader; });
    // A reader no longer in the list has been released already, so a second Release does nothing.
    if (found == readers_.end())
        return;
    Streams::Seekable_Reader::Server::Detach(context_, reader);
    // The reader is freed after its call is answered: the stub still holds it now.
    released_.push_back(std::move(*found));
    // The slot holds a null pointer after the move. Erasing it keeps the others in order, so the
    // front stays the oldest reader.
    readers_.erase(found);
}

} // namespace Vorn::Platform::Install_Media
