// The files server's directory objects.
#include "platform/servers/files/files_server_directories.hpp"

#include <array>

#include "library/interfaces/common/tree_client.hpp"
#include "library/interfaces/files/directory_client.hpp"
#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/fixed_directory_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "library/interfaces/stubs_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/servers/files/files_server_files.hpp"
#include "platform/servers/files/files_server_names.hpp"

namespace Vorn::Files_Server {

namespace {

namespace SC = System_Calls;
namespace Files = Interfaces::Files;
namespace Serving = Interfaces::Stubs::Server;
using Tree_Entry_Kind = Interfaces::Common::Tree::Tree_Entry_Kind;

// The largest std::int32_t, 2147483647. Entry_Count stops at it and Entry_Size refuses anything
// above it, as both answer in 32 signed bits.
constexpr std::int32_t Largest_Natural = 0x7FFF'FFFF;

// The directory unit gives its objects no Detach, since a directory is never released by its
// clients; a deleted directory's object is detached here with the unit's own ids, so that its
// caps die with it.
constexpr std::array<std::uint64_t, 6> Directory_Ancestors = {KWD::Tree_Interface,
                                                              KWD::Timestamped_Interface,
                                                              KWD::Directory_Interface,
                                                              KWD::Fixed_Directory_Interface,
                                                              KWD::Writable_Directory_Interface,
                                                              KWD::Kinded_Directory_Interface};
// The size is written out, so one endpoint too many fails to compile, but one too few would leave
// a zero at the end without a word. An endpoint added or dropped here needs the 27 changed with
// it.
constexpr std::array<std::uint64_t, 27> Directory_Slots = {KWD::Entry_Count_Endpoint,
                                                           KWD::Entry_Name_Endpoint,
                                                           KWD::Entry_Kind_Of_Endpoint,
                                                           KWD::Find_Entry_Endpoint,
                                                           KWD::Get_Branch_Endpoint,
                                                           KWD::Get_Leaf_Endpoint,
                                                           KWD::Created_Endpoint,
                                                           KWD::Modified_Endpoint,
                                                           KWD::Entry_File_Kind_Endpoint,
                                                           KWD::Entry_Size_Endpoint,
                                                           KWD::Entry_Created_Endpoint,
                                                           KWD::Entry_Modified_Endpoint,
                                                           KWD::Get_Ordinary_File_Endpoint,
                                                           KWD::Get_Directory_Endpoint,
                                                           KWD::Get_Special_Reader_Endpoint,
                                                           KWD::Get_Writable_File_Endpoint,
                                                           KWD::Get_Fixed_Directory_Endpoint,
                                                           KWD::Get_Special_File_Endpoint,
                                                           KWD::Get_Writable_Directory_Endpoint,
                                                           KWD::Create_File_Endpoint,
                                                           KWD::Create_Directory_Endpoint,
                                                           KWD::Rename_Endpoint,
                                                           KWD::Delete_File_Endpoint,
                                                           KWD::Delete_Directory_Endpoint,
                                                           KWD::Add_Special_File_Endpoint,
                                                           KWD::Entry_Kind_Endpoint,
                                                           KWD::Create_File_Of_Kind_Endpoint};
// Describes the object to Detach_Object: its own interface first, then the ancestors and endpoints
// listed above. It has to agree with the interface that Attach uses, or detaching would not match
// what was attached.
const Serving::Interface_Data Directory_Data{
    KWD::Kinded_Writable_Directory_Interface,
    Directory_Ancestors,
    Directory_Slots,
    false,
    "Vorn.Interfaces.Files.Kinded_Writable_Directory.Server",
    {},
    nullptr};

// The view is copied into a string first, since it need not end in a null character and cannot be
// added to a literal directly.
std::string Quoted(std::string_view name) {
    return "'" + std::string(name) + "'";
}

} // namespace

Vorn::Server::Identifier Directory_Object::Attach() {
    KWD::Server::Attach(server_.Context(), *this);
    return KWD::Server::Identifier_Of(server_.Context(), *this);
}

void Directory_Object::Detach() {
    Serving::Detach_Object<KWD::Server::Kinded_Writable_Directory_Interface>(server_.Context(),
                                                                             *this, Directory_Data);
}

// The interface id alone decides what the holder may do, as all views belong to the same object.
// Get_Directory and Get_Writable_Directory reach the same child object and differ just in the id
// passed here, so a wrong id would hand out the wrong rights.
Cap Directory_Object::Cap_For(std::uint64_t interface_id) {
    return KWD::Server::Cap_Of(server_.Context(), *this, interface_id);
}

// The way to the node for the methods that work on the directory's entries or times. The pointer
// is null once Forget_Node has run, so a call that still reaches the object after that is refused
// here instead of following a dead pointer.
Node& Directory_Object::Directory() {
    if (node_ == nullptr)
        throw Refused("the directory has been deleted");
    return *node_;
}

// Finds an entry by number and insists on its type. Server::Entry refuses a number out of range,
// so callers get a node that exists and is of the type they named.
Node& Directory_Object::Entry_Of_Type(std::int32_t entry, Entry_Type type) {
    Node& found = server_.Entry(Directory(), entry);
    if (found.Type == type)
        return found;
    // Indexed by the numeric value of the type asked for, not of the type found, so the order must
    // match the values of File_Kind. Asking for entry 3, an ordinary file named log, as a
    // directory gives "entry 3 ('log') is not a directory".
    static constexpr std::array<const char*, 3> names = {"a directory", "an ordinary file",
                                                         "a special file"};
    throw Refused("entry " + std::to_string(entry) + " (" + Quoted(found.Name) + ") is not " +
                  names[static_cast<std::size_t>(type)]);
}

// Asks the store afresh on each call, since a host folder can lose an entry that the tree still
// lists. The entry must be a child of this directory, because the path is built from this
// directory and the entry's name. It must not be a special file: those are kept in the tree and
// are never written to the store here.
Store::Entry_Info Directory_Object::Stored(Node& entry) {
    auto info = server_.Storage().Find(server_.Path_Of(Directory()), entry.Name);
    if (!info)
        throw Refused(Quoted(entry.Name) + " is not there any more");
    return *info;
}

// Tree ----------------------------------------------------------------------------------------

Cap Directory_Object::Tree_Cap() {
    return Cap_For(KWD::Tree_Interface);
}

std::int32_t Directory_Object::Entry_Count() {
    Node& d = Directory();
    // Sync runs before counting so that entries gained or lost in the store are included.
    // Server::Entry syncs by itself just for a directory that was never listed, so a client that
    // wants fresh numbers gets them by counting again.
    server_.Sync(d);
    // The size is limited while it is still a std::size_t; narrowing first could turn a very large
    // count into a negative one.
    return static_cast<std::int32_t>(std::min<std::size_t>(d.Children.size(), Largest_Natural));
}

std::string Directory_Object::Entry_Name(std::int32_t entry) {
    return server_.Entry(Directory(), entry).Name;
}

// A tree has branches and leaves, and a special file is neither: it is reported as Other, and both
// Get_Branch and Get_Leaf refuse it. Entry_File_Kind tells the three types apart by name.
Tree_Entry_Kind Directory_Object::Entry_Kind_Of(std::int32_t entry) {
    switch (server_.Entry(Directory(), entry).Type) {
    case Entry_Type::DIRECTORY:
        return Tree_Entry_Kind::Branch;
    case Entry_Type::ORDINARY_FILE:
        return Tree_Entry_Kind::Leaf;
    default:
        return Tree_Entry_Kind::Other;
    }
}

std::int32_t Directory_Object::Find_Entry(std::string_view name) {
    Check_Name(name);
    Node& d = Directory();
    // 0 means that there is no such entry and cannot be taken for one, as numbers start at 1.
    // Look_Up goes first so that the name is checked with the store before its number is worked
    // out.
    return server_.Look_Up(d, name) == nullptr ? 0 : server_.Number_Of(d, name);
}

Interfaces::Common::Tree::Client::Tree_Client Directory_Object::Get_Branch(std::int32_t entry) {
    // The child's own object serves the branch, made by Directory_Of if no client has asked for it
    // yet. The caller gets its Tree view, so walking down from a tree never leads to a wider
    // interface.
    Node& child = Entry_Of_Type(entry, Entry_Type::DIRECTORY);
    return Interfaces::Common::Tree::Client::Tree_Client::To_Client(
        server_.Directory_Of(child).Cap_For(KWD::Tree_Interface));
}

Interfaces::Streams::Readable::Client::Readable_Client
Directory_Object::Get_Leaf(std::int32_t entry) {
    Node& child = Entry_Of_Type(entry, Entry_Type::ORDINARY_FILE);
    return Interfaces::Streams::Readable::Client::Readable_Client::To_Client(
        server_.File_Of(child).Readable_Cap());
}

// Timestamped ---------------------------------------------------------------------------------

Cap Directory_Object::Timestamped_Cap() {
    return Cap_For(KWD::Timestamped_Interface);
}

std::uint64_t Directory_Object::Created() {
    // A directory's own times are read from the store by path on each call. Nothing is cached on
    // the node, whose Created and Modified fields are for special files.
    return server_.Storage().Directory_Info(server_.Path_Of(Directory())).Created;
}

std::uint64_t Directory_Object::Modified() {
    return server_.Storage().Directory_Info(server_.Path_Of(Directory())).Modified;
}

// Directory -----------------------------------------------------------------------------------

Cap Directory_Object::Directory_Cap() {
    return Cap_For(KWD::Directory_Interface);
}

Files::Directory::File_Kind Directory_Object::Entry_File_Kind(std::int32_t entry) {
    return server_.Entry(Directory(), entry).Type;
}

std::int32_t Directory_Object::Entry_Size(std::int32_t entry) {
    Node& child = server_.Entry(Directory(), entry);
    // Directories and special files answer 0 rather than being refused, so a client that must tell
    // them from an empty file has to ask for the type as well.
    if (child.Type != Entry_Type::ORDINARY_FILE)
        return 0;
    const Store::Entry_Info info = Stored(child);
    // Checked before the narrowing cast: a file of 2147483647 bytes is reported, while one of
    // 2147483648 is refused, as the cast would make it negative.
    if (info.Size > static_cast<std::uint64_t>(Largest_Natural))
        throw Refused(Quoted(child.Name) + " is larger than 2**31 - 1 bytes");
    return static_cast<std::int32_t>(info.Size);
}

std::uint64_t Directory_Object::Entry_Created(std::int32_t entry) {
    Node& child = server_.Entry(Directory(), entry);
    // The store knows nothing of a special file, so its times come from the node; asking Stored
    // for them would end in a refusal. Entry_Modified makes the same choice.
    return child.Type == Entry_Type::SPECIAL_FILE ? child.Created : Stored(child).Created;
}

std::uint64_t Directory_Object::Entry_Modified(std::int32_t entry) {
    Node& child = server_.Entry(Directory(), entry);
    return child.Type == Entry_Type::SPECIAL_FILE ? child.Modified : Stored(child).Modified;
}

Files::File::Client::File_Client Directory_Object::Get_Ordinary_File(std::int32_t entry) {
    Node& child = Entry_Of_Type(entry, Entry_Type::ORDINARY_FILE);
    // One file object stands behind Get_Ordinary_File, Get_Leaf and Get_Writable_File; they differ
    // in the cap they take from it, here the one for reading.
    return Files::File::Client::File_Client::To_Client(server_.File_Of(child).Read_Cap());
}

Files::Directory::Client::Directory_Client Directory_Object::Get_Directory(std::int32_t entry) {
    Node& child = Entry_Of_Type(entry, Entry_Type::DIRECTORY);
    return Files::Directory::Client::Directory_Client::To_Client(
        server_.Directory_Of(child).Cap_For(KWD::Directory_Interface));
}

// A special file is the stream a client added: its holder's reads are the stream's own. The
// stream's Reader view is not asked for here, since the stream's server may be the very client
// that waits for this answer.
Interfaces::Streams::Reader::Client::Reader_Client
Directory_Object::Get_Special_Reader(std::int32_t entry) {
    Node& child = Entry_Of_Type(entry, Entry_Type::SPECIAL_FILE);
    return Interfaces::Streams::Reader::Client::Reader_Client::To_Client(child.Stream);
}

// Fixed_Directory -----------------------------------------------------------------------------

Cap Directory_Object::Fixed_Directory_Cap() {
    return Cap_For(KWD::Fixed_Directory_Interface);
}

Files::Writable_File::Client::Writable_File_Client
Directory_Object::Get_Writable_File(std::int32_t entry) {
    Node& child = Entry_Of_Type(entry, Entry_Type::ORDINARY_FILE);
    return Files::Writable_File::Client::Writable_File_Client::To_Client(
        server_.File_Of(child).Writable_Cap());
}

Files::Fixed_Directory::Client::Fixed_Directory_Client
Directory_Object::Get_Fixed_Directory(std::int32_t entry) {
    Node& child = Entry_Of_Type(entry, Entry_Type::DIRECTORY);
    return Files::Fixed_Directory::Client::Fixed_Directory_Client::To_Client(
        server_.Directory_Of(child).Cap_For(KWD::Fixed_Directory_Interface));
}

Interfaces::Streams::Stream::Client::Stream_Client
Directory_Object::Get_Special_File(std::int32_t entry) {
    // The type check matters for more than the message: Stream is set just for special files, and
    // for another entry it would be 0, which is no cap.
    Node& child = Entry_Of_Type(entry, Entry_Type::SPECIAL_FILE);
    return Interfaces::Streams::Stream::Client::Stream_Client::To_Client(child.Stream);
}

// Writable_Directory --------------------------------------------------------------------------

Cap Directory_Object::Writable_Directory_Cap() {
    return Cap_For(KWD::Writable_Directory_Interface);
}

Files::Writable_Directory::Client::Writable_Directory_Client
Directory_Object::Get_Writable_Directory(std::int32_t entry) {
    Node& child = Entry_Of_Type(entry, Entry_Type::DIRECTORY);
    return Files::Writable_Directory::Client::Writable_Directory_Client::To_Client(
        server_.Directory_Of(child).Cap_For(KWD::Writable_Directory_Interface));
}

// Does the work of Create_File and Create_File_Of_Kind, and gives a cap for writing whether the
// file was made or found. With any_kind the kind applies just to a new file; without it a file
// that is there must have that very kind. So a records file named log is handed back by
// Create_File, but refused by Create_File_Of_Kind when it asks for text.
Cap Directory_Object::Make_File(std::string_view name, std::uint64_t kind, bool any_kind) {
    Check_Name(name);
    // 0 is what a directory made by Create_Directory carries as its kind, so a file may not have
    // it.
    if (kind == 0)
        throw Refused("a file has a kind; 0 is no kind");
    Node& d = Directory();
    // A name that is there already gives the file that is there (of the kind asked for, when a
    // kind is asked for).
    if (Node* there = server_.Look_Up(d, name)) {
        if (there->Type != Entry_Type::ORDINARY_FILE)
            throw Refused(Quoted(name) + " is there already, and is not an ordinary file");
        if (!any_kind && there->Kind != kind)
            throw Refused(Quoted(name) + " is there already, as a file of another kind");
        return server_.File_Of(*there).Writable_Cap();
    }
    // The store goes before the tree: if it throws, no node has been added for a file that does
    // not exist. Create_Directory, Rename and the deletions keep the same order.
    server_.Storage().Create_File(server_.Path_Of(d), name, kind, server_.Now());
    Node& made = server_.Add_Node(d, name, Entry_Type::ORDINARY_FILE, kind);
    return server_.File_Of(made).Writable_Cap();
}

Files::Writable_File::Client::Writable_File_Client
Directory_Object::Create_File(std::string_view name) {
    return Files::Writable_File::Client::Writable_File_Client::To_Client(
        Make_File(name, Store::Text_Lines_Kind, true));
}

Files::Writable_Directory::Client::Writable_Directory_Client
Directory_Object::Create_Directory(std::string_view name) {
    Check_Name(name);
    Node& d = Directory();
    // Asked again for a directory that is there, it gives that directory: a program's cache
    // directory is made this way each time it is used.
    Node* there = server_.Look_Up(d, name);
    // A file of that name is an error, while a missing entry is not: there stays null and the
    // directory is made below.
    if (there != nullptr && there->Type != Entry_Type::DIRECTORY)
        throw Refused(Quoted(name) + " is there already, and is not a directory");
    if (there == nullptr) {
        server_.Storage().Create_Directory(server_.Path_Of(d), name, server_.Now());
        there = &server_.Add_Node(d, name, Entry_Type::DIRECTORY, 0);
        // A directory just made is empty, so it counts as listed already. Otherwise the first
        // Server::Entry on it would go to the store to learn nothing.
        there->Listed = true;
    }
    return Files::Writable_Directory::Client::Writable_Directory_Client::To_Client(
        server_.Directory_Of(*there).Cap_For(KWD::Writable_Directory_Interface));
}

void Directory_Object::Rename(std::string_view old_name, std::string_view new_name) {
    Check_Name(old_name);
    Check_Name(new_name);
    Node& d = Directory();
    Node* entry = server_.Look_Up(d, old_name);
    if (entry == nullptr)
        throw Refused(Quoted(old_name) + " is not there");
    // This must stand before the search for new_name, which would find the entry itself and
    // refuse. Renaming a to a therefore succeeds and leaves the modification time alone, but only
    // if a exists, as that was checked above.
    if (old_name == new_name)
        return;
    // Never onto an entry that is there.
    if (server_.Look_Up(d, new_name) != nullptr)
        throw Refused(Quoted(new_name) + " is there already");
    // A special file has no entry in the store to rename. The store is just asked whether it holds
    // the new name, and the change of time is written to the node.
    if (entry->Type == Entry_Type::SPECIAL_FILE) {
        if (server_.Storage().Find(server_.Path_Of(d), new_name))
            throw Refused(Quoted(new_name) + " is there already");
        entry->Modified = server_.Now();
    } else {
        server_.Storage().Rename(server_.Path_Of(d), old_name, new_name, server_.Now());
    }
    // Both branches end here. The node itself is kept, so the entry's number, its objects and the
    // caps clients hold stay with it under the new name.
    server_.Rename_Node(*entry, new_name);
}

void Directory_Object::Delete_File(std::string_view name) {
    Check_Name(name);
    Node& d = Directory();
    Node* entry = server_.Look_Up(d, name);
    if (entry == nullptr)
        throw Refused(Quoted(name) + " is not there");
    if (entry->Type == Entry_Type::DIRECTORY)
        throw Refused(Quoted(name) + " is a directory");
    // Special files are deleted by this method too, but they live in the tree alone, so the store
    // is left out for them.
    if (entry->Type == Entry_Type::ORDINARY_FILE)
        server_.Storage().Delete_File(server_.Path_Of(d), name, server_.Now());
    server_.Remove_Node(*entry);
}

void Directory_Object::Delete_Directory(std::string_view name) {
    Check_Name(name);
    Node& d = Directory();
    Node* entry = server_.Look_Up(d, name);
    if (entry == nullptr)
        throw Refused(Quoted(name) + " is not there");
    if (entry->Type != Entry_Type::DIRECTORY)
        throw Refused(Quoted(name) + " is not a directory");
    // The tree may be behind the host folder. If a file was put there since the last listing,
    // Children could still look empty, so it is synced before the test.
    server_.Sync(*entry);
    // The test is on the tree rather than the store because special files count as entries too,
    // and the store could not report them.
    if (!entry->Children.empty())
        throw Refused(Quoted(name) + " has entries");
    server_.Storage().Delete_Directory(server_.Path_Of(d), name, server_.Now());
    server_.Remove_Node(*entry);
}

void Directory_Object::Add_Special_File(std::string_view name,
                                        Interfaces::Streams::Stream::Stream_Object& stream) {
    // The cap the call brought is the server's now: kept with the entry, or deleted.
    const Cap cap = stream.Stream_Cap();
    // Every refusal below has to pass through the handler, including that of a bad name or a
    // deleted directory; a check moved above the try would leave the cap with no one to delete it.
    try {
        if (cap == 0)
            throw Refused("a special file needs a stream");
        Check_Name(name);
        Node& d = Directory();
        // Stricter than Create_File: a name in use is refused whatever it stands for, since the
        // stream brought now is not the one that is there.
        if (server_.Look_Up(d, name) != nullptr)
            throw Refused(Quoted(name) + " is there already");
        Node& added = server_.Add_Node(d, name, Entry_Type::SPECIAL_FILE, Stream_Kind);
        added.Stream = cap;
        added.Created = server_.Now();
        // Copied rather than read from the clock again, so that both times of a new entry are
        // equal.
        added.Modified = added.Created;
    } catch (...) {
        // The cap may be 0 here, when the call brought no stream, and then there is nothing to
        // delete. The exception goes on to the caller either way.
        if (cap != 0)
            SC::Delete_Cap(cap);
        throw;
    }
}

// Kinded directories --------------------------------------------------------------------------

Cap Directory_Object::Kinded_Directory_Cap() {
    return Cap_For(KWD::Kinded_Directory_Interface);
}

std::uint64_t Directory_Object::Entry_Kind(std::int32_t entry) {
    // Read from the node, not the store. A special file gives Stream_Kind, and a directory made by
    // Create_Directory gives 0.
    return server_.Entry(Directory(), entry).Kind;
}

Cap Directory_Object::Kinded_Writable_Directory_Cap() {
    return Cap_For(KWD::Kinded_Writable_Directory_Interface);
}

Files::Writable_File::Client::Writable_File_Client
Directory_Object::Create_File_Of_Kind(std::string_view name, std::uint64_t kind) {
    return Files::Writable_File::Client::Writable_File_Client::To_Client(
        Make_File(name, kind, false));
}

// Named directories ---------------------------------------------------------------------------

Vorn::Server::Identifier Names_Object::Attach() {
    Files::Directory_Names::Server::Attach(server_.Context(), *this);
    return Files::Directory_Names::Server::Identifier_Of(server_.Context(), *this);
}

Cap Names_Object::Directory_Names_Cap() {
    return Files::Directory_Names::Server::Cap_Of(
        server_.Context(), *this, Files::Directory_Names::Directory_Names_Interface);
}

Files::Directory::Client::Directory_Client Names_Object::Get_Directory(std::string_view name) {
    Check_Name(name);
    // The search covers the root's own entries and goes no deeper. A missing name and a name that
    // belongs to a file get the same refusal, and nothing is created, unlike in Create_Directory.
    Node* entry = server_.Look_Up(server_.Root(), name);
    if (entry == nullptr || entry->Type != Entry_Type::DIRECTORY)
        throw Refused("there is no directory named " + Quoted(name));
    return Files::Directory::Client::Directory_Client::To_Client(
        server_.Directory_Of(*entry).Cap_For(KWD::Directory_Interface));
}

} // namespace Vorn::Files_Server
