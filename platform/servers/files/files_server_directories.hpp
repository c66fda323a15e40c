// The files server's directory objects: each directory of the tree served as a
// Kinded_Writable_Directory, whose ancestor views are the read-only, fixed and writable
// directories and the tree the clients are given; and the root's named directories.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/interfaces/files/directory_names_server.hpp"
#include "library/interfaces/files/kinded_writable_directory_server.hpp"
#include "platform/servers/files/files_server.hpp"

namespace Vorn::Files_Server {

namespace KWD = Interfaces::Files::Kinded_Writable_Directory;

// Serves one directory through all its views. A call names an entry by number or by name; the
// object turns that into a Node through the server, asks the store for sizes and times or tells it
// of a change, and then updates the tree. A child is handed out as a cap of the child's own
// object, in the view that fits the method. The node owns this object, and the object points back
// to it without owning it.
class Directory_Object final : public KWD::Server::Kinded_Writable_Directory_Interface,
                               public Served {
  public:
    // The node is taken by reference, so an object always starts with a directory; it can lose it
    // later but never gets another.
    Directory_Object(Server& server, Node& node) : server_(server), node_(&node) {}

    Vorn::Server::Identifier Attach() override;
    void Detach() override;
    // To be called before the node goes away. From then on the methods that need the directory
    // throw Refused, while those that just give a cap of this object do not look at the node.
    void Forget_Node() { node_ = nullptr; }
    // The directory's cap for one of its interfaces.
    Cap Cap_For(std::uint64_t interface_id);

    Cap Tree_Cap() override;
    std::int32_t Entry_Count() override;
    std::string Entry_Name(std::int32_t entry) override;
    Interfaces::Common::Tree::Tree_Entry_Kind Entry_Kind_Of(std::int32_t entry) override;
    std::int32_t Find_Entry(std::string_view name) override;
    Interfaces::Common::Tree::Client::Tree_Client Get_Branch(std::int32_t entry) override;
    Interfaces::Streams::Readable::Client::Readable_Client Get_Leaf(std::int32_t entry) override;

    Cap Timestamped_Cap() override;
    std::uint64_t Created() override;
    std::uint64_t Modified() override;

    Cap Directory_Cap() override;
    Interfaces::Files::Directory::File_Kind Entry_File_Kind(std::int32_t entry) override;
    std::int32_t Entry_Size(std::int32_t entry) override;
    std::uint64_t Entry_Created(std::int32_t entry) override;
    std::uint64_t Entry_Modified(std::int32_t entry) override;
    Interfaces::Files::File::Client::File_Client Get_Ordinary_File(std::int32_t entry) override;
    Interfaces::Files::Directory::Client::Directory_Client
    Get_Directory(std::int32_t entry) override;
    Interfaces::Streams::Reader::Client::Reader_Client
    Get_Special_Reader(std::int32_t entry) override;

    Cap Fixed_Directory_Cap() override;
    Interfaces::Files::Writable_File::Client::Writable_File_Client
    Get_Writable_File(std::int32_t entry) override;
    Interfaces::Files::Fixed_Directory::Client::Fixed_Directory_Client
    Get_Fixed_Directory(std::int32_t entry) override;
    Interfaces::Streams::Stream::Client::Stream_Client
    Get_Special_File(std::int32_t entry) override;

    Cap Writable_Directory_Cap() override;
    Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client
    Get_Writable_Directory(std::int32_t entry) override;
    Interfaces::Files::Writable_File::Client::Writable_File_Client
    Create_File(std::string_view name) override;
    Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client
    Create_Directory(std::string_view name) override;
    void Rename(std::string_view old_name, std::string_view new_name) override;
    void Delete_File(std::string_view name) override;
    void Delete_Directory(std::string_view name) override;
    void Add_Special_File(std::string_view name,
                          Interfaces::Streams::Stream::Stream_Object& stream) override;

    Cap Kinded_Directory_Cap() override;
    std::uint64_t Entry_Kind(std::int32_t entry) override;

    Cap Kinded_Writable_Directory_Cap() override;
    Interfaces::Files::Writable_File::Client::Writable_File_Client
    Create_File_Of_Kind(std::string_view name, std::uint64_t kind) override;

  private:
    // These helpers throw rather than return null, so the methods that use them need no checks of
    // their own.
    Node& Directory();
    Node& Entry_Of_Type(std::int32_t entry, Entry_Type type);
    Store::Entry_Info Stored(Node& entry);
    // Returns a cap instead of a client, so that both creating methods can wrap it in the type
    // they answer with.
    Cap Make_File(std::string_view name, std::uint64_t kind, bool any_kind);

    // A plain reference: the server must outlive the object, which uses it in nearly every method,
    // Detach included.
    Server& server_;
    // Null after Forget_Node. Read it through Directory(), which checks for that, and not
    // directly.
    Node* node_;
};

// The root's subdirectories by name, each as a read-only directory.
class Names_Object final
    : public Interfaces::Files::Directory_Names::Server::Directory_Names_Interface,
      public Served {
  public:
    explicit Names_Object(Server& server) : server_(server) {}

    Vorn::Server::Identifier Attach() override;
    // Does nothing, so a call leaves the object attached and its caps as they were.
    void Detach() override {}

    Cap Directory_Names_Cap() override;
    Interfaces::Files::Directory::Client::Directory_Client
    Get_Directory(std::string_view name) override;

  private:
    // No node is kept here: each call starts again from the server's root, so there is nothing to
    // forget when a directory is deleted.
    Server& server_;
};

} // namespace Vorn::Files_Server
