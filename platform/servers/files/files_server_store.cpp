// The store interface's shared parts and the store held in memory.
#include "platform/servers/files/files_server_store.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "library/lists/lists_format.hpp"
#include "platform/servers/files/files_server_names.hpp"

namespace Vorn::Files_Server::Store {

// Keeps a whole file tree in process memory as nested nodes, a directory owning its children by
// name. An operation walks from the root along its path and then works on the one node it reaches.
// File contents sit in immutable shared buffers, so a replace swaps a pointer while open readers
// go on with the old buffer. One counter stamps new entries and replaced contents. Nothing here
// takes a lock, so calls on one store must not overlap.
std::uint64_t Kind_From_Bytes(Byte_View first_bytes) {
    const auto& magic = Lists::Format::Magic;
    // The size test must come first: std::equal reads as many bytes as the magic has, so shorter
    // input would be read past its end. Such input falls through to text lines.
    if (first_bytes.size() >= magic.size() &&
        std::equal(magic.begin(), magic.end(), first_bytes.begin()))
        return Record_Sequence_Kind;
    return Text_Lines_Kind;
}

namespace {

// Bytes that never change once made: readers keep the ones they opened while commits put new
// ones in place.
using Shared_Bytes = std::shared_ptr<const Bytes>;

// One node type serves both entry types: a directory has a null Content, a file has no Children.
// The default Type is DIRECTORY, so Create_Directory needs nothing beyond Add.
struct Memory_Entry {
    Entry_Type Type = Entry_Type::DIRECTORY;
    std::uint64_t Kind = 0;
    Time Created = 0;
    Time Modified = 0;
    std::uint64_t Stamp = 0;
    Shared_Bytes Content;
    // std::less<> allows lookups by string_view without building a string. The unique_ptr keeps a
    // node's address fixed while it moves between keys, and erasing a key frees the whole subtree.
    std::map<std::string, std::unique_ptr<Memory_Entry>, std::less<>> Children;
};

// Holds a share of the buffer, so it can go on reading after the file is replaced or deleted.
class Shared_Reader final : public Content_Reader {
  public:
    explicit Shared_Reader(Shared_Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() const override { return bytes_->size(); }
    std::size_t Read_At(std::uint64_t position, std::span<std::uint8_t> into) override {
        // Besides reporting the end, this keeps the subtraction below from wrapping. With 5 bytes,
        // position 3 and room for 8, the count is min(8, 2) = 2.
        if (position >= bytes_->size())
            return 0;
        const std::size_t count = std::min<std::uint64_t>(into.size(), bytes_->size() - position);
        std::memcpy(into.data(), bytes_->data() + position, count);
        return count;
    }

  private:
    Shared_Bytes bytes_;
};

class Memory final : public Store {
  public:
    explicit Memory(Time now) {
        root_.Created = now;
        root_.Modified = now;
    }

    Entry_Info Directory_Info(const Path& directory) override {
        return Info_Of("", Walk(directory));
    }

    std::vector<Entry_Info> List(const Path& directory) override {
        const Memory_Entry& d = Walk(directory);
        std::vector<Entry_Info> entries;
        entries.reserve(d.Children.size());
        for (const auto& [name, entry] : d.Children)
            entries.push_back(Info_Of(name, *entry));
        return entries;
    }

    std::optional<Entry_Info> Find(const Path& directory, std::string_view name) override {
        const Memory_Entry& d = Walk(directory);
        const auto found = d.Children.find(name);
        if (found == d.Children.end())
            return std::nullopt;
        return Info_Of(name, *found->second);
    }

    void Create_File(const Path& directory, std::string_view name, std::uint64_t kind,
                     Time now) override {
        Memory_Entry& entry = Add(directory, name, now);
        entry.Type = Entry_Type::ORDINARY_FILE;
        entry.Kind = kind;
        // A file needs a buffer even when empty, because Open, Load and the reader dereference
        // Content.
        entry.Content = std::make_shared<const Bytes>();
    }

    void Create_Directory(const Path& directory, std::string_view name, Time now) override {
        Add(directory, name, now);
    }

    void Rename(const Path& directory, std::string_view old_name, std::string_view new_name,
                Time now) override {
        Memory_Entry& d = Walk(directory);
        const auto found = d.Children.find(old_name);
        if (found == d.Children.end())
            throw Refused("'" + std::string(old_name) + "' is not there");
        // This also refuses a rename of an entry to its own name.
        if (d.Children.contains(new_name))
            throw Refused("'" + std::string(new_name) + "' is there already");
        // The node is moved out before the erase, which would otherwise destroy it. Map keys are
        // const, so a new name means a new key.
        std::unique_ptr<Memory_Entry> entry = std::move(found->second);
        d.Children.erase(found);
        d.Children.emplace(std::string(new_name), std::move(entry));
        d.Modified = now;
    }

    void Delete_File(const Path& directory, std::string_view name, Time now) override {
        Remove(directory, name, Entry_Type::ORDINARY_FILE, now);
    }

    void Delete_Directory(const Path& directory, std::string_view name, Time now) override {
        Remove(directory, name, Entry_Type::DIRECTORY, now);
    }

    std::unique_ptr<Content_Reader> Open(const Path& directory, std::string_view name) override {
        return std::make_unique<Shared_Reader>(File(directory, name).Content);
    }

    Bytes Load(const Path& directory, std::string_view name) override {
        return *File(directory, name).Content;
    }

    void Replace(const Path& directory, std::string_view name, Byte_View bytes, std::uint64_t,
                 Time now) override {
        if (bytes.size() > Max_File_Size)
            throw Refused("a file is at most 2**31 - 1 bytes");
        Memory_Entry& file = File(directory, name);
        // The new buffer is complete before the entry changes, so a failed allocation leaves the
        // file as it was.
        file.Content = std::make_shared<const Bytes>(bytes.begin(), bytes.end());
        file.Modified = now;
        // The counter is never set back, so a file deleted and made again under the same name gets
        // a different stamp.
        file.Stamp = ++stamps_;
    }

  private:
    static Entry_Info Info_Of(std::string_view name, const Memory_Entry& entry) {
        Entry_Info info;
        info.Name = std::string(name);
        info.Type = entry.Type;
        info.Kind = entry.Kind;
        info.Size = entry.Content ? entry.Content->size() : 0;
        info.Created = entry.Created;
        info.Modified = entry.Modified;
        info.Stamp = entry.Stamp;
        return info;
    }

    // An empty path gives the root. A file met on the way is refused just like a missing name.
    Memory_Entry& Walk(const Path& directory) {
        Memory_Entry* d = &root_;
        for (const std::string& name : directory) {
            const auto found = d->Children.find(name);
            if (found == d->Children.end() || found->second->Type != Entry_Type::DIRECTORY)
                throw Refused("the directory '" + name + "' is not there any more");
            d = found->second.get();
        }
        return *d;
    }

    Memory_Entry& File(const Path& directory, std::string_view name) {
        Memory_Entry& d = Walk(directory);
        const auto found = d.Children.find(name);
        if (found == d.Children.end() || found->second->Type != Entry_Type::ORDINARY_FILE)
            throw Refused("'" + std::string(name) + "' is not a file here");
        return *found->second;
    }

    Memory_Entry& Add(const Path& directory, std::string_view name, Time now) {
        Memory_Entry& d = Walk(directory);
        if (d.Children.contains(name))
            throw Refused("'" + std::string(name) + "' is there already");
        auto entry = std::make_unique<Memory_Entry>();
        entry->Created = now;
        entry->Modified = now;
        entry->Stamp = ++stamps_;
        // The reference is taken before the move; it stays valid because the node itself remains
        // on the heap.
        Memory_Entry& made = *entry;
        d.Children.emplace(std::string(name), std::move(entry));
        d.Modified = now;
        return made;
    }

    void Remove(const Path& directory, std::string_view name, Entry_Type type, Time now) {
        Memory_Entry& d = Walk(directory);
        const auto found = d.Children.find(name);
        if (found == d.Children.end() || found->second->Type != type)
            throw Refused("'" + std::string(name) + "' is not there");
        // A file never has children, so this stops only directories.
        if (!found->second->Children.empty())
            throw Refused("'" + std::string(name) + "' has entries");
        d.Children.erase(found);
        d.Modified = now;
    }

    Memory_Entry root_;
    std::uint64_t stamps_ = 0;
};

} // namespace

std::unique_ptr<Content_Reader> Bytes_Reader(Bytes bytes) {
    return std::make_unique<Shared_Reader>(std::make_shared<const Bytes>(std::move(bytes)));
}

std::unique_ptr<Store> Memory_Store(Time now) {
    return std::make_unique<Memory>(now);
}

} // namespace Vorn::Files_Server::Store
