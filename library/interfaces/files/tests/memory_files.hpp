// An in-memory file system served through the generated server units, for the test servers of
// the files, text and records families: a tree of directories, files and special files with
// real contents and times, kinded entries, new versions that change a file only when committed,
// a kind registry and a table of named directories.
//
// Every directory is served as a Files.Kinded_Writable_Directory and hands out the views of
// that interface (Directory, Fixed_Directory, Writable_Directory). A file is served by the
// richest interface of its kind: a file of the Text.Lines kind as Text.Writable_Lines, one of
// the Records.Sequence kind as Records.Writable_Sequence, any other as Files.Writable_File. The
// file a directory hands out for reading answers as Text.Lines or Records.Sequence by kind, and
// a new version as Text.Transactional_Lines or Records.Sequence_Version: each of those serves
// the Files interface in question too, whose method slots come first in it.
//
// Times are nanoseconds from a clock that starts past 2**60 and moves on at every change, so
// that both words of a time matter and a later change has a later time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/interfaces/files/directory.hpp"
#include "library/interfaces/files/writable_file.hpp"
#include "library/interfaces/records/sequence.hpp"
#include "library/interfaces/text/lines.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Interfaces::Test_Files {

using Bytes = std::vector<std::uint8_t>;
using Invocation::Cap;
using Server::Server_Context;

// The kinds the file system knows; Create_File gives a file of the text kind.
constexpr std::uint64_t Text_Kind = Text::Lines::Lines_Interface;
constexpr std::uint64_t Record_Kind = Records::Sequence::Sequence_Interface;
constexpr std::uint64_t Plain_Kind = Files::Writable_File::Writable_File_Interface;

// Files larger than this are refused by their writers.
constexpr std::size_t File_Limit = 1 << 20;

struct Served_File;
class Memory_Directory;

struct Node;
struct Entry {
    std::string Name;
    Node* Target = nullptr;
};

struct Node {
    Files::Directory::File_Kind Type = Files::Directory::File_Kind::DIRECTORY;
    std::uint64_t Kind = 0; // 0 for a directory and a special file
    std::uint64_t Created = 0;
    std::uint64_t Modified = 0;
    Bytes Contents;             // an ordinary file's bytes
    std::vector<Entry> Entries; // a directory's, in the order they were made
    Cap Stream = 0;             // a special file's stream, which the server keeps
    Memory_Directory* Directory = nullptr;
    Served_File* File = nullptr;
};

class File_System {
  public:
    explicit File_System(Server_Context& context);
    File_System(const File_System&) = delete;
    File_System& operator=(const File_System&) = delete;

    Server_Context& Context() { return context_; }
    std::uint64_t Now();

    Node& Root() { return *root_; }
    // New entries of a directory; a name it has already is refused.
    Node& Make_Directory(Node& parent, std::string_view name);
    Node& Make_File(Node& parent, std::string_view name, std::uint64_t kind, Bytes contents);
    Node& Make_Special(Node& parent, std::string_view name, Cap stream);

    // The directory's cap on Files.Kinded_Writable_Directory.
    Cap Directory_Cap(Node& directory);
    // A kind registry, empty; a table of directories by name; a Processes.Launch object that
    // answers Metadata with the name and refuses to launch.
    Cap Make_Kind_Registry();
    Cap Make_Directory_Names(std::vector<std::pair<std::string, Node*>> names);
    Cap Make_Launcher(std::string name);

    // The served file's cap for reading (Files.File, answering as Text.Lines or Records.Sequence
    // by kind) and for writing (its own interface).
    Cap Read_Cap(Node& file);
    Cap Write_Cap(Node& file);
    // A new version of the file: its cap on Text.Transactional_Lines, Records.Sequence_Version
    // or Files.Transactional_Writable_File, by kind.
    Cap New_Version(Node& file);

  private:
    Node& Add(Node& parent, std::string_view name, std::unique_ptr<Node> node);

    Server_Context& context_;
    std::uint64_t clock_ = std::uint64_t{1} << 60;
    std::deque<std::unique_ptr<Node>> nodes_;
    Node* root_ = nullptr;
};

} // namespace Vorn::Interfaces::Test_Files
