// Where the files server keeps its tree: a store of directories and ordinary files, addressed
// by the names from the root down. Two stores serve it: one in memory, and one over a host folder.
// The server above keeps the entry numbering, the special files and the served objects; a store
// only keeps names, kinds, times and bytes.
//
// Every name a store is given has passed Check_Name. A request a store cannot do raises Refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Files_Server::Store {

using Bytes = std::vector<std::uint8_t>;
using Byte_View = std::span<const std::uint8_t>;
// The names of the directories from the root down to one; empty for the root.
using Path = std::vector<std::string>;
// Nanoseconds since 1970-01-01T00:00:00Z.
using Time = std::uint64_t;

enum class Entry_Type : std::uint8_t { DIRECTORY, ORDINARY_FILE };

struct Entry_Info {
    std::string Name;
    Entry_Type Type = Entry_Type::ORDINARY_FILE;
    std::uint64_t Kind = 0; // 0 for a directory
    std::uint64_t Size = 0;
    Time Created = 0;
    Time Modified = 0;
    // Changes whenever the bytes may have changed.
    std::uint64_t Stamp = 0;
};

// The bytes of a file as they were when it was opened; later commits do not change them.
class Content_Reader {
  public:
    virtual ~Content_Reader() = default;
    virtual std::uint64_t Size() const = 0;
    // Fills the front of into with the bytes from position on; the count placed.
    virtual std::size_t Read_At(std::uint64_t position, std::span<std::uint8_t> into) = 0;
};

// The largest file a store reads into memory or writes.
constexpr std::uint64_t Max_File_Size = 0x7FFF'FFFF;

class Store {
  public:
    virtual ~Store() = default;

    // The directory's own times (Name and Kind empty).
    virtual Entry_Info Directory_Info(const Path& directory) = 0;
    // The entries, in no particular order.
    virtual std::vector<Entry_Info> List(const Path& directory) = 0;
    virtual std::optional<Entry_Info> Find(const Path& directory, std::string_view name) = 0;

    // Each refuses a name that is already there (of any kind, shown or not) and stamps the
    // directory's change with now.
    virtual void Create_File(const Path& directory, std::string_view name, std::uint64_t kind,
                             Time now) = 0;
    virtual void Create_Directory(const Path& directory, std::string_view name, Time now) = 0;
    virtual void Rename(const Path& directory, std::string_view old_name, std::string_view new_name,
                        Time now) = 0;
    virtual void Delete_File(const Path& directory, std::string_view name, Time now) = 0;
    // Refused when the directory holds anything.
    virtual void Delete_Directory(const Path& directory, std::string_view name, Time now) = 0;

    virtual std::unique_ptr<Content_Reader> Open(const Path& directory, std::string_view name) = 0;
    virtual Bytes Load(const Path& directory, std::string_view name) = 0;
    // The file's bytes become these, whole or not at all, even across a crash of the server;
    // the file keeps its kind (given again, for a file whose kind the store infers).
    virtual void Replace(const Path& directory, std::string_view name, Byte_View bytes,
                         std::uint64_t kind, Time now) = 0;
};

// The kinds the store gives files it did not make: a record list (its bytes begin with the
// list's magic) is a record sequence, anything else text lines.
std::uint64_t Kind_From_Bytes(Byte_View first_bytes);

constexpr std::uint64_t Text_Lines_Kind = 0xE3CDB12A'ACF461C3;
constexpr std::uint64_t Record_Sequence_Kind = 0x5CC8A3B0'E92C239B;

// A reader over bytes of its own.
std::unique_ptr<Content_Reader> Bytes_Reader(Bytes bytes);

// A store that keeps everything in memory; now stamps the root's times.
std::unique_ptr<Store> Memory_Store(Time now);

} // namespace Vorn::Files_Server::Store
