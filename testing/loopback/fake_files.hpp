// An in-memory file system served on the loopback kernel: directories in their three kinds,
// files, versions that become a file's content only when committed, readers, writers, a
// named-directories object and tree views for configuration. Record files answer the record
// methods over the record list their content holds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testing/loopback/loopback_kernel.hpp"

namespace Vorn::Testing::Fake_Files {

using Loopback::Cap;

enum class Node_Kind { DIRECTORY, ORDINARY_FILE, SPECIAL_FILE };
enum class Access { DIRECTORY, FIXED, WRITABLE };

struct Node {
    Node_Kind Kind = Node_Kind::DIRECTORY;
    std::string Name;
    std::vector<std::uint8_t> Content;
    std::uint64_t Created = 0;
    std::uint64_t Modified = 0;
    std::vector<std::shared_ptr<Node>> Entries;

    std::shared_ptr<Node> Find(std::string_view name) const;
};

// One tree with what its servers count and the faults they are told to show.
class File_System : public std::enable_shared_from_this<File_System> {
  public:
    File_System();

    std::shared_ptr<Node> Root;
    // Calls on these endpoints are refused with an error reply.
    std::set<std::uint64_t> Refused;
    // Get_Ordinary_File, Get_Writable_File and Get_Special_Reader answer without a cap.
    bool No_File_Caps = false;
    std::size_t Commits = 0;
    std::size_t Versions_Released = 0;
    std::size_t Writes = 0;
    // The room each Read_Row call offered for the row.
    std::vector<std::size_t> Row_Read_Rooms;
    std::uint64_t Clock = 1000;

    // Paths below the root, names separated by "/"; missing directories on the way are made.
    std::shared_ptr<Node> Add_Directory(std::string_view path);
    std::shared_ptr<Node> Add_File(std::string_view path, std::string_view content,
                                   Node_Kind kind = Node_Kind::ORDINARY_FILE);
    std::shared_ptr<Node> Lookup(std::string_view path) const;
    std::string Content(std::string_view path) const;

    // Interface caps of the program on the tree's nodes.
    Cap Serve_Directory(std::string_view path, Access access);
    Cap Serve_Tree(std::string_view path);
    Cap Serve_Record_File(std::string_view path, bool writable);
};

// A Files.Directory_Names object: names to directories (each with its access); an unknown
// name is answered without a cap.
struct Named_Entry {
    std::shared_ptr<File_System> System;
    std::string Path;
    Access Kind = Access::DIRECTORY;
};
Cap Serve_Directory_Names(std::map<std::string, Named_Entry> names);

} // namespace Vorn::Testing::Fake_Files
