// The install-media module: the install media's file tree, read from its FAT file system through
// the disk cap init gives it, served as directories (the root as Modules.Install_Media, the
// others as Files.Directory), files (Files.File) and their readers (Streams.Seekable_Reader).
// Nothing is written. A directory or file the FAT reader refuses is refused to its caller too,
// and said on the console once.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "library/interfaces/files/directory_server.hpp"
#include "library/interfaces/files/file_server.hpp"
#include "library/interfaces/modules/install_media_server.hpp"
#include "library/interfaces/streams/seekable_reader_server.hpp"
#include "library/server/server.hpp"
#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/disk_formats/fat.hpp"

namespace Vorn::Platform::Install_Media {

using Invocation::Cap;
namespace Files = Interfaces::Files;
namespace Streams = Interfaces::Streams;
namespace Common = Interfaces::Common;

// Readers open at once; opening one more releases the oldest.
constexpr std::size_t Max_Readers = 64;

class Media;

// What every directory answers, over the entries read from the FAT once.
class Directory_Core : public virtual Files::Directory::Directory_Object {
  public:
    Directory_Core(Media& media, Fat::Entry self, std::vector<Fat::Entry> entries)
        : media_(media), self_(std::move(self)), entries_(std::move(entries)) {}

    Cap Tree_Cap() override { return Cap_For(Common::Tree::Tree_Interface); }
    Cap Timestamped_Cap() override { return Cap_For(Files::Timestamped::Timestamped_Interface); }
    Cap Directory_Cap() override { return Cap_For(Files::Directory::Directory_Interface); }

    std::int32_t Entry_Count() override { return static_cast<std::int32_t>(entries_.size()); }
    std::string Entry_Name(std::int32_t entry) override { return At(entry).Name; }
    Common::Tree::Tree_Entry_Kind Entry_Kind_Of(std::int32_t entry) override;
    // The entry of that name; when none has exactly that name, the one that has it in other
    // case (FAT's names do not tell case apart); 0 when none.
    std::int32_t Find_Entry(std::string_view name) override;
    Common::Tree::Client::Tree_Client Get_Branch(std::int32_t entry) override;
    Streams::Readable::Client::Readable_Client Get_Leaf(std::int32_t entry) override;
    std::uint64_t Created() override;
    std::uint64_t Modified() override;
    Files::Directory::File_Kind Entry_File_Kind(std::int32_t entry) override;
    std::int32_t Entry_Size(std::int32_t entry) override;
    std::uint64_t Entry_Created(std::int32_t entry) override;
    std::uint64_t Entry_Modified(std::int32_t entry) override;
    Files::File::Client::File_Client Get_Ordinary_File(std::int32_t entry) override;
    Files::Directory::Client::Directory_Client Get_Directory(std::int32_t entry) override;
    Streams::Reader::Client::Reader_Client Get_Special_Reader(std::int32_t entry) override;

  protected:
    virtual Cap Cap_For(std::uint64_t interface_id) = 0;
    const Fat::Entry& At(std::int32_t entry) const;

    Media& media_;
    Fat::Entry self_;
    std::vector<Fat::Entry> entries_;
};

class Root final : public Interfaces::Modules::Install_Media::Server::Install_Media_Interface,
                   public Directory_Core {
  public:
    using Directory_Core::Directory_Core;
    Cap Install_Media_Cap() override {
        return Cap_For(Interfaces::Modules::Install_Media::Install_Media_Interface);
    }

  private:
    Cap Cap_For(std::uint64_t interface_id) override;
};

class Directory final : public Files::Directory::Server::Directory_Interface,
                        public Directory_Core {
  public:
    using Directory_Core::Directory_Core;

  private:
    Cap Cap_For(std::uint64_t interface_id) override;
};

class File final : public Files::File::Server::File_Interface {
  public:
    File(Media& media, Fat::Entry entry, Fat::File chain)
        : media_(media), entry_(std::move(entry)), chain_(std::move(chain)) {}
    Cap File_Cap() override;
    Cap Readable_Cap() override;
    Cap Timestamped_Cap() override;
    Streams::Releasable_Reader::Client::Releasable_Reader_Client Open_Reader() override;
    std::uint64_t Created() override;
    std::uint64_t Modified() override;
    std::int32_t Size() override;
    Streams::Seekable_Reader::Client::Seekable_Reader_Client Open_Seekable_Reader() override;

    const Fat::File& Chain() const { return chain_; }

  private:
    Media& media_;
    Fat::Entry entry_;
    Fat::File chain_;
};

class Reader final : public Streams::Seekable_Reader::Server::Seekable_Reader_Interface {
  public:
    Reader(Media& media, const File& file) : media_(media), file_(file) {}
    Cap Reader_Cap() override;
    Cap Resource_Cap() override;
    Cap Releasable_Reader_Cap() override;
    Cap Seekable_Cap() override;
    Cap Seekable_Reader_Cap() override;
    // The bytes from the reader's place, which moves past them; 0 at the end.
    std::uint64_t Read(std::span<std::uint8_t> data) override;
    void Release() override;
    void Seek(std::uint64_t position) override;

  private:
    Media& media_;
    const File& file_;
    std::uint64_t position_ = 0;
};

class Media {
  public:
    Media(Vorn::Server::Server_Context& context, Sector_Source::Disk& disk,
          Boot_Module::Console& console)
        : context_(context), volume_(disk), console_(console) {}

    // Opens the volume and lists its root, which is then served (refusing everything when the
    // volume was refused).
    Root& Open();

    Vorn::Server::Server_Context& Context() { return context_; }
    Fat::Volume& Volume() { return volume_; }

    // The one object of each directory and file (made on first use); throws with the FAT
    // reader's reason when it is refused.
    Directory& Directory_Of(const Fat::Entry& entry);
    // A file by its place: its directory's first cluster and its index there.
    File& File_Of(const Fat::Entry& entry, std::uint64_t place);
    Reader& New_Reader(const File& file);
    void Release(Reader& reader);
    // Says a refusal on the console, once for each text.
    [[noreturn]] void Refuse(const std::string& problem);

  private:
    Vorn::Server::Server_Context& context_;
    Fat::Volume volume_;
    Boot_Module::Console& console_;
    std::unique_ptr<Root> root_;
    std::map<std::uint32_t, std::unique_ptr<Directory>> directories_;
    std::map<std::uint64_t, std::unique_ptr<File>> files_;
    std::deque<std::unique_ptr<Reader>> readers_;
    // Readers released in a call of their own, freed once that call is over.
    std::vector<std::unique_ptr<Reader>> released_;
    std::set<std::string> said_;
};

} // namespace Vorn::Platform::Install_Media
