// The directory server: one directory, whose entries are numbered from 1 in the order they were
// added (a rename keeps an entry's place, a delete closes the gap). Each ordinary file is a
// server of its own, launched through File_Launch (the text kind) or through the launcher the
// kinds table has for the kind asked for; each subdirectory is a directory server launched
// through Directory_Launch with the same kinds. Every file and subdirectory runs in a bank of its
// own below the directory's, which is destroyed when the entry is deleted, so that what a client
// still holds of it stops answering. A special file stands for a stream it was given; a linked
// directory for the directory cap it was given, which is not ended with its name.
//
// Over a host folder (vorn run's), the entries are the folder's files and subfolders: each file's
// server keeps its bytes in its host file (written through at every change), each subfolder is
// a directory server over it, and both are started only when a client first needs them; names,
// sizes and times are the folder's own, and a change of an entry is made in the folder first.
//
// The directory's caps are views of one object: Files.Kinded_Writable_Directory for the launcher
// (and for Create_Directory and Get_Writable_Directory), its Kinded_Directory view as the read-
// only one, its Fixed_Directory view, and its Common.Tree view. The third result, a
// Modules.Directory_Admin, makes entries read-only and links directories in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/files/fixed_directory_client.hpp"
#include "library/interfaces/files/kind_table_client.hpp"
#include "library/interfaces/files/kinded_writable_directory_client.hpp"
#include "library/interfaces/files/kinded_writable_directory_server.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/modules/directory_admin_client.hpp"
#include "library/interfaces/modules/directory_admin_server.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/replaceable_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "library/interfaces/time/clock_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/replacement/replacement.hpp"
#include "library/server/server.hpp"
#include "platform/servers/directory/directory_server_state.hpp"
#include "platform/servers/files/files_server_store.hpp"

namespace Vorn::Directory_Server {

using Invocation::Cap;
using State::Entry_Type;
using State::Time;
using Vorn::Server::Identifier;
namespace Files = Interfaces::Files;
namespace KWD = Interfaces::Files::Kinded_Writable_Directory;

// A request the server refuses; its message says why. The call gets an error reply and the
// server goes on.
class Refused : public std::runtime_error {
  public:
    explicit Refused(const std::string& message) : std::runtime_error("directory: " + message) {}
};

// The kind of every ordinary file, which a directory knows without a kinds table.
constexpr std::uint64_t Text_Kind = 0xE3CDB12A'ACF461C3;

struct Entry {
    std::uint32_t Serial = 0;
    std::string Name;
    Entry_Type Type = Entry_Type::FILE;
    std::uint64_t Kind = 0;
    bool Read_Only = false;
    Time Created = 0;
    Time Modified = 0;
    // A file or a subdirectory: the server and the bank it runs in.
    std::unique_ptr<Files::Writable_File::Client::Writable_File_Client> File;
    std::unique_ptr<KWD::Client::Kinded_Writable_Directory_Client> Directory;
    std::unique_ptr<Interfaces::Modules::Directory_Admin::Client::Directory_Admin_Client> Admin;
    std::unique_ptr<Interfaces::Processes::Replaceable::Client::Replaceable_Client> Control;
    std::unique_ptr<Interfaces::Storage::Bank::Client::Bank_Client> Bank;
    // A linked directory, and the read-only view of it that is handed out.
    std::unique_ptr<Files::Fixed_Directory::Client::Fixed_Directory_Client> Link;
    Cap Link_View = 0;
    // A special file.
    std::unique_ptr<Interfaces::Streams::Stream::Client::Stream_Client> Stream;
};

// What the directory is launched with.
struct Roles {
    Cap Create_Endpoint = 0;
    Cap Cap_Set_Service = 0;
    Cap Clock = 0;
    Cap File_Launch = 0;
    Cap Directory_Launch = 0;
    Cap Kinds = 0;
};

class Directory_Object final : public KWD::Server::Kinded_Writable_Directory_Interface {
  public:
    explicit Directory_Object(Vorn::Server::Server_Context& context) : context_(context) {}
    ~Directory_Object() override;
    Directory_Object(const Directory_Object&) = delete;
    Directory_Object& operator=(const Directory_Object&) = delete;

    // Over the host folder when one is named (an absolute path); Refused when it can't be opened.
    void Use(const Roles& roles, std::string_view host_folder);
    void Start_Fresh();
    // From a state: a new version finds its running files and subdirectories among the caps; a
    // restore (caps without them) starts them from the states they were saved with.
    void Start_From(const State::Directory_State& state, const Replacement::Named_Caps& caps);
    void Attach(Identifier identifier);
    // The state; the saved states of the files and subdirectories only when asked for.
    State::Directory_State Snapshot(bool with_servers);
    void Add_Caps(Replacement::Named_Caps& caps);
    Time Now();

    // The directory's own.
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
    Files::Directory::File_Kind Entry_File_Kind(std::int32_t entry) override;
    std::int32_t Entry_Size(std::int32_t entry) override;
    std::uint64_t Entry_Created(std::int32_t entry) override;
    std::uint64_t Entry_Modified(std::int32_t entry) override;
    Files::File::Client::File_Client Get_Ordinary_File(std::int32_t entry) override;
    Files::Directory::Client::Directory_Client Get_Directory(std::int32_t entry) override;
    Interfaces::Streams::Reader::Client::Reader_Client
    Get_Special_Reader(std::int32_t entry) override;
    Cap Fixed_Directory_Cap() override;
    Files::Writable_File::Client::Writable_File_Client
    Get_Writable_File(std::int32_t entry) override;
    Files::Fixed_Directory::Client::Fixed_Directory_Client
    Get_Fixed_Directory(std::int32_t entry) override;
    Interfaces::Streams::Stream::Client::Stream_Client
    Get_Special_File(std::int32_t entry) override;
    Cap Writable_Directory_Cap() override;
    Files::Writable_Directory::Client::Writable_Directory_Client
    Get_Writable_Directory(std::int32_t entry) override;
    Files::Writable_File::Client::Writable_File_Client Create_File(std::string_view name) override;
    Files::Writable_Directory::Client::Writable_Directory_Client
    Create_Directory(std::string_view name) override;
    void Rename(std::string_view old_name, std::string_view new_name) override;
    void Delete_File(std::string_view name) override;
    void Delete_Directory(std::string_view name) override;
    void Add_Special_File(std::string_view name,
                          Interfaces::Streams::Stream::Stream_Object& stream) override;
    Cap Kinded_Directory_Cap() override;
    std::uint64_t Entry_Kind(std::int32_t entry) override;
    Cap Kinded_Writable_Directory_Cap() override;
    Files::Writable_File::Client::Writable_File_Client
    Create_File_Of_Kind(std::string_view name, std::uint64_t kind) override;

    // What the control object does.
    void Set_Read_Only(std::string_view name);
    void Link(std::string_view name, Cap directory);

  private:
    Cap Cap_For(std::uint64_t interface_id);
    Entry& At(std::int32_t number);
    Entry& Of_Type(std::int32_t number, Entry_Type type);
    Entry* Named(std::string_view name);
    std::vector<std::unique_ptr<Entry>>::iterator Place_Of(const Entry& entry);
    // A new entry, last, for a name no entry has.
    Entry& Add(std::string_view name, Entry_Type type);
    void Changed() { modified_ = Now(); }
    // A new file or subdirectory server, in a bank of its own, started from the saved state
    // when there is one.
    // A new host file is one the directory has just made for the server.
    void Launch_File(Entry& entry, const State::Bytes* saved, bool new_host_file = false);
    void Launch_Directory(Entry& entry, const State::Bytes* saved);
    // A host folder's file or subfolder gets its server when it is first needed.
    Entry& Served(Entry& entry);
    std::string Host_Path(const Entry& entry) const;
    // The host folder's entry of that name; Refused when the folder has it no more.
    Files_Server::Store::Entry_Info Host_Info(const Entry& entry);
    void List_Host();
    // Drops the files whose host files went (a new file whose first write was refused).
    void Drop_Gone();
    void End(Entry& entry);
    void Remove(Entry& entry);
    Cap Link_View(Entry& entry);

    Vorn::Server::Server_Context& context_;
    std::string host_folder_;
    std::unique_ptr<Files_Server::Store::Store> host_;
    Cap create_endpoint_ = 0;
    Cap cap_set_service_ = 0;
    Interfaces::Time::Clock::Client::Clock_Client clock_;
    Interfaces::Processes::Launch::Client::Launch_Client file_launch_;
    Interfaces::Processes::Launch::Client::Launch_Client directory_launch_;
    Files::Kind_Table::Client::Kind_Table_Client kinds_;
    Interfaces::Storage::Bank::Client::Bank_Client own_bank_;
    Time created_ = 0;
    Time modified_ = 0;
    std::uint32_t next_serial_ = 1;
    std::vector<std::unique_ptr<Entry>> entries_;
    // Entries that went while one of their calls was served: freed before the next call.
    std::vector<std::unique_ptr<Entry>> removed_;
    friend void On_Receive(Invocation::Invocation_Record& record);
};

// Run before each call is served.
void On_Receive(Invocation::Invocation_Record& record);

class Control_Object final
    : public Interfaces::Modules::Directory_Admin::Server::Directory_Admin_Interface {
  public:
    Control_Object(Vorn::Server::Server_Context& context, Directory_Object& directory)
        : context_(context), directory_(directory) {}
    Cap Directory_Admin_Cap() override;
    void Set_Read_Only(std::string_view name) override { directory_.Set_Read_Only(name); }
    void Link(std::string_view name, Cap directory) override { directory_.Link(name, directory); }

  private:
    Vorn::Server::Server_Context& context_;
    Directory_Object& directory_;
};

// The program: its launch (fresh, taking over from a running version, or from a saved state)
// and its receive loop.
struct Launched {
    Cap Directory = 0;
    Cap Control = 0;
    Cap Admin = 0;
};
// With a host folder the directory serves that folder.
Launched Launch(Cap previous, Cap saved, std::string_view host_folder);
[[noreturn]] void Serve();

} // namespace Vorn::Directory_Server
