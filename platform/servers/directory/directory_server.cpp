// The directory server: its entries, the servers of its files and subdirectories, and its launch
// and hand-over.
#include "platform/servers/directory/directory_server.hpp"

#include <time.h>

#include <algorithm>
#include <exception>

#include "library/interfaces/common/tree_client.hpp"
#include "library/interfaces/core/directory_client.hpp"
#include "library/interfaces/core/file_client.hpp"
#include "library/interfaces/files/directory_client.hpp"
#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/stream.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/launch/command_line_launch_client.hpp"
#include "platform/servers/files/files_server_host_store.hpp"
#include "platform/servers/files/files_server_names.hpp"

namespace Vorn::Directory_Server {

namespace {

namespace SC = System_Calls;
namespace Streams = Interfaces::Streams;
using Tree_Entry_Kind = Interfaces::Common::Tree::Tree_Entry_Kind;
using File_Kind = Files::Directory::File_Kind;

// Entry sizes are answered as signed 32-bit numbers, so 2,147,483,647 is the largest that fits.
// Entry_Size refuses a larger host file by name instead of letting the cast turn its size into a
// wrong or negative number.
constexpr std::int32_t Largest_Natural = 0x7FFF'FFFF;
// The most entries a directory keeps: each is a server or a cap of its own.
constexpr std::size_t Max_Entries = 4096;
// The most bytes of a file's or subdirectory's saved state the directory reads.
constexpr std::size_t Max_Saved = 256u * 1024 * 1024;

// Used in the refusal texts, so that a name with blanks in it still shows where it starts and
// ends.
std::string Quoted(std::string_view name) {
    return "'" + std::string(name) + "'";
}

// The name rule is the files server's own, so a name accepted here is also one its store can be
// asked about. Its Refused is a different type from this namespace's, and the methods here answer
// with the latter, hence the translation.
void Check_Name(std::string_view name) {
    try {
        Files_Server::Check_Name(name);
    } catch (const Files_Server::Refused& refused) {
        throw Refused(refused.what());
    }
}

// Nanoseconds since the Unix epoch: 1 second and 500 nanoseconds give 1,000,000,500. The struct
// starts zeroed, so a call that fails yields 0 rather than stray stack bytes.
Time Host_Time() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<Time>(now.tv_sec) * 1'000'000'000u + static_cast<Time>(now.tv_nsec);
}

// Builds the key an entry's caps are handed over under, such as "Entry.7.Control" for serial 7.
// The serial is used and not the name because it stays the same through a rename. Add_Caps writes
// these keys and Start_From looks them up, so both must use the same words for the last part.
std::string Cap_Name(const Entry& entry, std::string_view what) {
    return "Entry." + std::to_string(entry.Serial) + "." + std::string(what);
}

// The bytes a server's Saveable gives, read whole.
State::Bytes
Saved_State_Of(Interfaces::Processes::Replaceable::Client::Replaceable_Client& control) {
    // The pieces are at most what one invocation can carry, and a read of 0 bytes marks the end.
    // The reader is released on both the normal way out and the refusal, because it is an object
    // made for this one transfer.
    Streams::Releasable_Reader::Client::Releasable_Reader_Client reader = control.State();
    State::Bytes bytes;
    std::vector<std::uint8_t> piece(SC::Invoke_Buffer_Size);
    for (;;) {
        const std::uint64_t count = reader.Read(piece);
        if (count == 0)
            break;
        // The first test keeps the insert below within the piece, should the server claim more
        // than it was asked for. The second is written as a subtraction so that it can't overflow:
        // the bytes gathered so far never exceed Max_Saved.
        if (count > piece.size() || count > Max_Saved - bytes.size()) {
            reader.Release_And_Close();
            throw Refused("a server's state is larger than a directory keeps");
        }
        bytes.insert(bytes.end(), piece.begin(),
                     piece.begin() + static_cast<std::ptrdiff_t>(count));
    }
    reader.Release_And_Close();
    return bytes;
}

// A saved state given to a server being started, in a region of the directory's bank: the
// kernel serves its reader, so the directory need not answer the new server while it waits for
// it to start.
class Saved_Region {
  public:
    // Copies the bytes into pages of 4096 and then opens a reader on them. 10,000 bytes take three
    // pages, the last holding 1,808. At least one byte is reserved, so an empty state would still
    // get a region, though the launches below make one just for a state that has bytes.
    Saved_Region(Interfaces::Storage::Bank::Client::Bank_Client& bank, const State::Bytes& bytes) {
        region_.Initialize(
            bank.Reserve_Storage(std::max<std::size_t>(bytes.size(), 1)).Get_Interface());
        if (region_.Get_Interface() == 0)
            throw Refused("no room for a saved state");
        const std::uint64_t first = region_.Get_Range().First;
        for (std::size_t at = 0, page = 0; at < bytes.size(); at += 4096, ++page)
            region_.Put(first + page,
                        std::span<const std::uint8_t>(
                            bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at)));
        reader_.Initialize(region_.Read().Get_Interface());
    }
    // The reader goes before the region it reads. If the region's release fails, its cap is still
    // closed locally, and nothing is thrown: a destructor that threw while a failed launch unwinds
    // would end the program.
    ~Saved_Region() {
        reader_.Close();
        try {
            region_.Release_And_Close();
        } catch (const Interfaces::Objects::Invocation_Error&) {
            region_.Close();
        }
    }
    Saved_Region(const Saved_Region&) = delete;
    Saved_Region& operator=(const Saved_Region&) = delete;
    Cap Reader() const { return reader_.Get_Interface(); }

  private:
    Interfaces::Storage::Region::Client::Region_Client region_;
    Streams::Reader::Client::Reader_Client reader_;
};

} // namespace

// The directory -------------------------------------------------------------------------------

Directory_Object::~Directory_Object() = default;

// Must run before Start_Fresh or Start_From, which need the clock, the launchers and host_. host_
// stays null when no host folder is given, and the other methods test it to choose between the two
// ways of working: contents kept by the entries' servers, or contents kept in a folder with
// servers started on demand.
void Directory_Object::Use(const Roles& roles, std::string_view host_folder) {
    if (!host_folder.empty()) {
        if (host_folder.front() != '/')
            throw Refused("the host folder '" + std::string(host_folder) + "' is no absolute path");
        try {
            host_ = Files_Server::Store::Host_Store(host_folder);
        } catch (const Files_Server::Refused& refused) {
            throw Refused(refused.what());
        }
        host_folder_ = std::string(host_folder);
    }
    create_endpoint_ = roles.Create_Endpoint;
    cap_set_service_ = roles.Cap_Set_Service;
    clock_.Initialize(roles.Clock);
    file_launch_.Initialize(roles.File_Launch);
    directory_launch_.Initialize(roles.Directory_Launch);
    kinds_.Initialize(roles.Kinds);
    own_bank_.Initialize(SC::Own_Bank::Cap());
}

// Never fails for want of a clock: with no clock cap, or one whose call fails, the time comes from
// the host. Creating and renaming can therefore go on when the clock service has ended.
Time Directory_Object::Now() {
    if (clock_.Get_Interface() == 0)
        return Host_Time();
    try {
        return clock_.Realtime();
    } catch (const Interfaces::Objects::Invocation_Error&) {
        // A clock that stopped answering: the host's time is still a time.
        return Host_Time();
    }
}

// The start without a saved state. The times set here hold for a directory without a host folder;
// with one, List_Host replaces them with the folder's own.
void Directory_Object::Start_Fresh() {
    created_ = Now();
    modified_ = created_;
    if (host_)
        List_Host();
}

// The folder's entries, in name order, none of them served yet.
void Directory_Object::List_Host() {
    // An empty path means the host folder itself, here and in the other calls to host_. Each
    // directory server looks at a single level of the tree, and a subfolder gets a server of its
    // own.
    const Files_Server::Store::Entry_Info own = host_->Directory_Info({});
    created_ = own.Created;
    modified_ = own.Modified;
    std::vector<Files_Server::Store::Entry_Info> listed = host_->List({});
    // Clients address entries by their place in the list, so sorting gives a freshly started
    // directory the same numbering for the same folder contents, whatever order the store lists
    // them in.
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return a.Name < b.Name; });
    for (const Files_Server::Store::Entry_Info& info : listed) {
        // Stops quietly at the limit, where Add would refuse and make the whole start fail. Of a
        // folder with 5,000 names, the first 4,096 in name order are entries.
        if (entries_.size() >= Max_Entries)
            break;
        const bool folder = info.Type == Files_Server::Store::Entry_Type::DIRECTORY;
        Entry& entry = Add(info.Name, folder ? Entry_Type::DIRECTORY : Entry_Type::FILE);
        entry.Kind = folder ? 0 : info.Kind;
    }
}

// Adds the slash just where it is missing: "/data" and "a" give "/data/a", and the root "/" gives
// "/a" and not "//a".
std::string Directory_Object::Host_Path(const Entry& entry) const {
    return host_folder_ + (host_folder_.ends_with('/') ? "" : "/") + entry.Name;
}

// Asks the store anew each time, since the folder can change without this server taking part. A
// file that has disappeared is refused by name.
Files_Server::Store::Entry_Info Directory_Object::Host_Info(const Entry& entry) {
    try {
        const auto info = host_->Find({}, entry.Name);
        if (!info)
            throw Refused(Quoted(entry.Name) + " is not in the host folder any more");
        return *info;
    } catch (const Files_Server::Refused& refused) {
        throw Refused(refused.what());
    }
}

// Starts an entry's server the first time it is needed, so that opening a large host folder does
// not start a process for each name in it. An entry already served, a link or a stream comes back
// untouched. Methods that are about to use entry.File or entry.Directory of a host folder's entry
// must come through here, as both may still be null.
Entry& Directory_Object::Served(Entry& entry) {
    if (entry.Type == Entry_Type::FILE && !entry.File)
        Launch_File(entry, nullptr);
    if (entry.Type == Entry_Type::DIRECTORY && !entry.Directory)
        Launch_Directory(entry, nullptr);
    return entry;
}

// The identifier is 0 for a new directory, or the one from the saved state, by which a restored
// directory takes up its earlier identity.
void Directory_Object::Attach(Identifier identifier) {
    KWD::Server::Attach(context_, *this, identifier);
}

// The views below all come from this one object: they differ in the interface asked for and share
// the same entries and times.
Cap Directory_Object::Cap_For(std::uint64_t interface_id) {
    return KWD::Server::Cap_Of(context_, *this, interface_id);
}

// Rebuilds the entries from a saved state, each in one of three ways. If its object cap was handed
// over, the server is still running and is simply taken on. If not, a new server is launched and
// given the saved bytes. With a host folder and no saved bytes, the entry is left unserved until
// Served needs it. Entries keep their order and so their numbers.
void Directory_Object::Start_From(const State::Directory_State& state,
                                  const Replacement::Named_Caps& caps) {
    created_ = state.Created;
    modified_ = state.Modified;
    // Carried on from the old value so that a new entry can't get the serial, and with it the cap
    // names, of one that is already there.
    next_serial_ = state.Next_Serial;
    for (const State::Entry& saved : state.Entries) {
        auto entry = std::make_unique<Entry>();
        entry->Serial = saved.Serial;
        entry->Name = saved.Name;
        entry->Type = saved.Type;
        entry->Kind = saved.Kind;
        entry->Read_Only = saved.Read_Only;
        entry->Created = saved.Created;
        entry->Modified = saved.Modified;
        // Zero means that no running server came with the state; Add_Caps also hands over 0 for an
        // entry that was not being served.
        const Cap object = Replacement::Named_Cap(caps, Cap_Name(*entry, "Object"));
        const bool running = object != 0;
        switch (saved.Type) {
        case Entry_Type::FILE:
            if (!running) {
                // Without a host folder the server must start now even if its saved bytes are
                // empty, because Entry_Size and the time methods then use entry.File directly.
                // With one, the contents are in the folder and the start can wait.
                if (!host_ || !saved.Saved.empty())
                    Launch_File(*entry, &saved.Saved);
                break;
            }
            entry->File =
                std::make_unique<Files::Writable_File::Client::Writable_File_Client>(object);
            break;
        case Entry_Type::DIRECTORY:
            if (!running) {
                // The same choice as for a file: the saved bytes of a subdirectory hold the state
                // of its own entries in turn, so one launch here can bring back a whole branch.
                if (!host_ || !saved.Saved.empty())
                    Launch_Directory(*entry, &saved.Saved);
                break;
            }
            entry->Directory =
                std::make_unique<KWD::Client::Kinded_Writable_Directory_Client>(object);
            // The admin cap is kept with the entry so that it can be passed on again at the next
            // hand-over.
            entry->Admin = std::make_unique<
                Interfaces::Modules::Directory_Admin::Client::Directory_Admin_Client>(
                Replacement::Named_Cap(caps, Cap_Name(*entry, "Admin")));
            break;
        case Entry_Type::LINK:
            // A saved state carries no caps: a linked directory comes back with a new version,
            // not from a saved state, and its entry then refuses to be used.
            entry->Link =
                std::make_unique<Files::Fixed_Directory::Client::Fixed_Directory_Client>(object);
            break;
        case Entry_Type::SPECIAL:
            entry->Stream = std::make_unique<Streams::Stream::Client::Stream_Client>(object);
            break;
        }
        // Launch_File and Launch_Directory set Control and Bank themselves, so this is for servers
        // taken over while running. Links and streams have neither: their servers belong to
        // others, and End merely closes the caps to them.
        if (running && (saved.Type == Entry_Type::FILE || saved.Type == Entry_Type::DIRECTORY)) {
            entry->Control =
                std::make_unique<Interfaces::Processes::Replaceable::Client::Replaceable_Client>(
                    Replacement::Named_Cap(caps, Cap_Name(*entry, "Control")));
            entry->Bank = std::make_unique<Interfaces::Storage::Bank::Client::Bank_Client>(
                Replacement::Named_Cap(caps, Cap_Name(*entry, "Bank")));
        }
        entries_.push_back(std::move(entry));
    }
}

// Collects what Start_From needs. With with_servers, each running server is also asked for its
// state, which can be long and takes calls to every one of them; without it, nothing outside this
// process is called for the entries.
State::Directory_State Directory_Object::Snapshot(bool with_servers) {
    State::Directory_State state;
    state.Directory_Id = KWD::Server::Identifier_Of(context_, *this);
    state.Created = created_;
    state.Modified = modified_;
    state.Next_Serial = next_serial_;
    for (const auto& entry : entries_) {
        State::Entry saved;
        saved.Serial = entry->Serial;
        saved.Name = entry->Name;
        saved.Type = entry->Type;
        saved.Kind = entry->Kind;
        saved.Read_Only = entry->Read_Only;
        saved.Created = entry->Created;
        saved.Modified = entry->Modified;
        // Control is null for a link, a stream and a host folder's entry that has no server yet.
        // Their saved bytes stay empty, which Start_From reads as nothing to restore.
        if (with_servers && entry->Control)
            saved.Saved = Saved_State_Of(*entry->Control);
        state.Entries.push_back(std::move(saved));
    }
    return state;
}

// Hands over the caps of the running servers, so that a new version can go on using them without
// restarting any. The names are made from the serials that Snapshot puts in the state, which is
// how the two halves find each other again.
void Directory_Object::Add_Caps(Replacement::Named_Caps& caps) {
    for (const auto& entry : entries_) {
        // An entry has at most one of these four, according to its type, so the order of the tests
        // does not matter. If none is set the object stays 0, and the entry counts as not running.
        Cap object = 0;
        if (entry->File)
            object = entry->File->Get_Interface();
        else if (entry->Directory)
            object = entry->Directory->Get_Interface();
        else if (entry->Link)
            object = entry->Link->Get_Interface();
        else if (entry->Stream)
            object = entry->Stream->Get_Interface();
        Replacement::Add_Named_Cap(caps, Cap_Name(*entry, "Object"), object);
        Replacement::Add_Named_Cap(caps, Cap_Name(*entry, "Control"),
                                   entry->Control ? entry->Control->Get_Interface() : 0);
        Replacement::Add_Named_Cap(caps, Cap_Name(*entry, "Bank"),
                                   entry->Bank ? entry->Bank->Get_Interface() : 0);
        Replacement::Add_Named_Cap(caps, Cap_Name(*entry, "Admin"),
                                   entry->Admin ? entry->Admin->Get_Interface() : 0);
    }
}

// Entry numbers start at 1, and entry 1 is entries_[0]. The test for less than 1 comes first
// because a negative number cast to an unsigned size would be huge. A number is good until an
// entry before it is removed: with three entries, removing the second makes the third number 2.
Entry& Directory_Object::At(std::int32_t number) {
    if (number < 1 || static_cast<std::size_t>(number) > entries_.size())
        throw Refused("there is no entry " + std::to_string(number) + " (the directory has " +
                      std::to_string(entries_.size()) + ")");
    return *entries_[static_cast<std::size_t>(number) - 1];
}

Entry& Directory_Object::Of_Type(std::int32_t number, Entry_Type type) {
    Entry& entry = At(number);
    if (entry.Type != type) {
        // Indexed by the numeric value of Entry_Type, so the texts must stay in the order of that
        // enum, with the empty one for 0. A directory and a link share a text because a client
        // sees both as directories.
        static constexpr const char* names[] = {"", "an ordinary file", "a directory",
                                                "a directory", "a special file"};
        throw Refused("entry " + std::to_string(number) + " is not " +
                      names[static_cast<int>(type)]);
    }
    return entry;
}

// Compares names byte for byte and gives null when there is none. Add and Rename use it to keep
// names unique, so the first match is the only one.
Entry* Directory_Object::Named(std::string_view name) {
    for (const auto& entry : entries_)
        if (entry->Name == name)
            return entry.get();
    return nullptr;
}

// Finds the entry by its address and not by its name, so it also works for a caller that holds
// nothing but a reference.
std::vector<std::unique_ptr<Entry>>::iterator Directory_Object::Place_Of(const Entry& entry) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const auto& e) { return e.get() == &entry; });
}

// Appends an entry that has no server and no caps yet; the caller fills in the rest, or takes it
// out again if that fails. It does not call Changed, since List_Host uses it too and must leave
// the folder's own modified time alone.
Entry& Directory_Object::Add(std::string_view name, Entry_Type type) {
    Check_Name(name);
    if (Named(name) != nullptr)
        throw Refused(Quoted(name) + " is there already");
    if (entries_.size() >= Max_Entries)
        throw Refused("a directory has at most " + std::to_string(Max_Entries) + " entries");
    auto entry = std::make_unique<Entry>();
    // The serial is taken after the checks, so a refused name uses none up.
    entry->Serial = next_serial_++;
    entry->Name = std::string(name);
    entry->Type = type;
    entries_.push_back(std::move(entry));
    // The reference stays good while entries_ grows, because the vector holds pointers and moves
    // those, not the entries.
    return *entries_.back();
}

// Starts a file's server in a sub-bank of its own, so that destroying the bank ends everything the
// launch made. The launcher is file_launch_ for text and otherwise comes from the kinds table.
// saved may be null or empty for no state; new_host_file is set just when the host file was made a
// moment ago. On failure it throws and the entry has no bank.
void Directory_Object::Launch_File(Entry& entry, const State::Bytes* saved, bool new_host_file) {
    Interfaces::Processes::Launch::Client::Launch_Client by_kind;
    Interfaces::Processes::Launch::Client::Launch_Client* launcher = &file_launch_;
    // A host folder's file of another kind is served as text without a kinds table: its bytes
    // are still the folder's.
    if (entry.Kind != Text_Kind && !(host_ && kinds_.Get_Interface() == 0)) {
        // With a host folder and no kinds table the test above is false and file_launch_ is used,
        // so this refusal is met by a directory without a host folder, for example when a saved
        // state names another kind.
        if (kinds_.Get_Interface() == 0)
            throw Refused("no kinds: a file can only be text here");
        by_kind.Initialize(kinds_.Launch_For(entry.Kind).Get_Interface());
        launcher = &by_kind;
    }
    auto bank = std::make_unique<Interfaces::Storage::Bank::Client::Bank_Client>(
        own_bank_.Create_Sub_Bank(0, 0).Get_Interface());
    try {
        if (bank->Get_Interface() == 0)
            throw Refused("no bank for a new file");
        // The launcher makes the process inside the new bank. The launch cap it gives serves to
        // start that process with its arguments, and is deleted once the results are in.
        const Cap launch = launcher->Launch_Command(bank->Get_Interface());
        if (launch == 0)
            throw Refused("the file's launcher made no process");
        // Declared inside the try block on purpose. The region's storage is in the new bank and
        // has to last until the launch has returned; on a failure it is released before the
        // handler below destroys that bank.
        std::unique_ptr<Saved_Region> region;
        if (saved != nullptr && !saved->empty())
            region = std::make_unique<Saved_Region>(*bank, *saved);
        Core::File_Client::Results results;
        if (host_) {
            // The file's server over its host file: the launch call of Core::File_Client and
            // the host file's path.
            namespace L = Command_Line::Launch_Client;
            L::Launch_Request request;
            L::Start(request, launch);
            L::Add_Cap(request, "Caps.Create_Endpoint", create_endpoint_);
            L::Add_Cap(request, "Caps.Cap_Set_Service", cap_set_service_);
            L::Add_Cap(request, "Time.Clock_Service", clock_.Get_Interface());
            L::Add_Optional_Cap(request, "Saved", region ? region->Reader() : 0);
            L::Add_String(request, "Host_File", Host_Path(entry));
            // Tells the server that the empty file at the path has just been created for it. Files
            // found by List_Host and files restored from a state are launched without it.
            if (new_host_file)
                L::Add_Boolean(request, "New_Host_File", true);
            L::Launch(request);
            results.File = L::Result_Cap(request, 0);
            results.Control = L::Result_Cap(request, 1);
        } else {
            results =
                Core::File_Client::Launch(launch, create_endpoint_, cap_set_service_,
                                          clock_.Get_Interface(), 0, region ? region->Reader() : 0);
        }
        SC::Delete_Cap(launch);
        // Both caps are needed: without the control cap, the file's state could not be saved or
        // handed over later.
        if (results.File == 0 || results.Control == 0)
            throw Refused("the file's server gave no file");
        entry.File =
            std::make_unique<Files::Writable_File::Client::Writable_File_Client>(results.File);
        entry.Control =
            std::make_unique<Interfaces::Processes::Replaceable::Client::Replaceable_Client>(
                results.Control);
    } catch (...) {
        // Destroying the bank also ends a process that was made in it but did not start properly.
        // If no bank was made its cap is 0 and there is nothing to destroy. The launcher for the
        // kind is closed on this way out as well as on the normal one.
        if (bank->Get_Interface() != 0)
            bank->Destroy();
        bank->Close();
        by_kind.Close();
        throw;
    }
    by_kind.Close();
    // Set last, so that an entry owns a bank only once its server is running.
    entry.Bank = std::move(bank);
}

// Works as Launch_File does, with a sub-bank, an optional saved region and the same clean-up. A
// subdirectory runs a directory server too, so it is passed the file and directory launchers and
// the kinds table, with which it can serve its own entries in the same way.
void Directory_Object::Launch_Directory(Entry& entry, const State::Bytes* saved) {
    auto bank = std::make_unique<Interfaces::Storage::Bank::Client::Bank_Client>(
        own_bank_.Create_Sub_Bank(0, 0).Get_Interface());
    try {
        if (bank->Get_Interface() == 0)
            throw Refused("no bank for a new directory");
        const Cap launch = directory_launch_.Launch_Command(bank->Get_Interface());
        if (launch == 0)
            throw Refused("the directory's launcher made no process");
        std::unique_ptr<Saved_Region> region;
        if (saved != nullptr && !saved->empty())
            region = std::make_unique<Saved_Region>(*bank, *saved);
        Core::Directory_Client::Results results;
        if (host_) {
            namespace L = Command_Line::Launch_Client;
            L::Launch_Request request;
            L::Start(request, launch);
            L::Add_Cap(request, "Caps.Create_Endpoint", create_endpoint_);
            L::Add_Cap(request, "Caps.Cap_Set_Service", cap_set_service_);
            L::Add_Cap(request, "Time.Clock_Service", clock_.Get_Interface());
            L::Add_Cap(request, "File_Launch", file_launch_.Get_Interface());
            L::Add_Cap(request, "Directory_Launch", directory_launch_.Get_Interface());
            L::Add_Cap(request, "Kinds", kinds_.Get_Interface());
            L::Add_Optional_Cap(request, "Saved", region ? region->Reader() : 0);
            L::Add_String(request, "Host_Folder", Host_Path(entry));
            L::Launch(request);
            results.Directory = L::Result_Cap(request, 0);
            results.Control = L::Result_Cap(request, 1);
            // The third result is the admin object. It is required like the other two, so a
            // subdirectory can be managed in the way this directory is.
            results.Other = L::Result_Cap(request, 2);
        } else {
            results = Core::Directory_Client::Launch(
                launch, create_endpoint_, cap_set_service_, clock_.Get_Interface(),
                file_launch_.Get_Interface(), directory_launch_.Get_Interface(),
                kinds_.Get_Interface(), 0, region ? region->Reader() : 0);
        }
        SC::Delete_Cap(launch);
        if (results.Directory == 0 || results.Control == 0 || results.Other == 0)
            throw Refused("the directory's server gave no directory");
        entry.Directory =
            std::make_unique<KWD::Client::Kinded_Writable_Directory_Client>(results.Directory);
        entry.Control =
            std::make_unique<Interfaces::Processes::Replaceable::Client::Replaceable_Client>(
                results.Control);
        entry.Admin =
            std::make_unique<Interfaces::Modules::Directory_Admin::Client::Directory_Admin_Client>(
                results.Other);
    } catch (...) {
        if (bank->Get_Interface() != 0)
            bank->Destroy();
        bank->Close();
        throw;
    }
    entry.Bank = std::move(bank);
}

// Ends what the entry stands for: its server and bank (a file's or a subdirectory's), or the
// caps it kept (a link or a stream, whose servers are not this directory's to end).
void Directory_Object::End(Entry& entry) {
    // The bank goes first, while its client is still open, and that ends the server. The clients
    // closed afterwards then refer to objects that are gone.
    if (entry.Bank && entry.Bank->Get_Interface() != 0) {
        try {
            entry.Bank->Destroy();
        } catch (const Interfaces::Objects::Invocation_Error&) {
            // A bank already gone: what ran in it has ended.
        }
    }
    // Each client is closed once: a second Close would delete its cap numbers again.
    const auto close = [](auto& client) {
        // Resetting the pointer makes End harmless to repeat: Delete_File calls it before deleting
        // a host file, and Remove calls it again. A host folder's entry that has been through End
        // counts as unserved, and Served can start it anew.
        if (client) {
            client->Close();
            client.reset();
        }
    };
    close(entry.File);
    close(entry.Directory);
    close(entry.Admin);
    close(entry.Control);
    close(entry.Bank);
    close(entry.Link);
    close(entry.Stream);
    entry.Link_View = 0;
}

// Takes the entry out of the list but does not free it yet: it is kept in removed_ until
// On_Receive clears that at the next call, so a reference or name still in use while this call is
// answered stays valid.
void Directory_Object::Remove(Entry& entry) {
    End(entry);
    const auto place = Place_Of(entry);
    if (place == entries_.end())
        return;
    // Moved out before the erase, which would otherwise free the entry at once.
    removed_.push_back(std::move(*place));
    entries_.erase(place);
    Changed();
}

// Chooses the cap of a linked directory that clients may have, and remembers it. The check at the
// start catches a link restored without its cap.
Cap Directory_Object::Link_View(Entry& entry) {
    if (!entry.Link || entry.Link->Get_Interface() == 0)
        throw Refused(Quoted(entry.Name) + " did not come back with the directory's state");
    if (entry.Link_View != 0)
        return entry.Link_View;
    // A Files.Directory has no Directory view of its own (it is one); any directory that
    // derives from it has, and only that view is handed out.
    try {
        entry.Link_View = entry.Link->Directory_Cap();
    } catch (const Interfaces::Objects::Invocation_Error&) {
        entry.Link_View = 0;
    }
    // With no Directory view to be had, the link's own cap is given, and since nothing is
    // remembered then, the next call asks again.
    return entry.Link_View != 0 ? entry.Link_View : entry.Link->Get_Interface();
}

// The tree view -----------------------------------------------------------------------------------

Cap Directory_Object::Tree_Cap() {
    return Cap_For(KWD::Tree_Interface);
}

// The count is where a host folder's lost files are noticed, so a client that counts and then
// walks the entries gets numbers that fit the files still there. With at most 4,096 entries, the
// cast can't lose anything.
std::int32_t Directory_Object::Entry_Count() {
    if (host_)
        Drop_Gone();
    return static_cast<std::int32_t>(entries_.size());
}

// Drops file entries whose host file has gone, ending their servers. It looks at names already
// listed, so a file newly put in the folder does not become an entry here.
void Directory_Object::Drop_Gone() {
    // Gathered first and removed afterwards, because Remove erases from entries_ and would upset
    // the loop over it.
    std::vector<Entry*> gone;
    for (const auto& entry : entries_) {
        if (entry->Type != Entry_Type::FILE)
            continue;
        try {
            if (!host_->Find({}, entry->Name))
                gone.push_back(entry.get());
        } catch (const Files_Server::Refused&) {
            gone.push_back(entry.get());
        }
    }
    for (Entry* entry : gone)
        Remove(*entry);
}

std::string Directory_Object::Entry_Name(std::int32_t entry) {
    return At(entry).Name;
}

Tree_Entry_Kind Directory_Object::Entry_Kind_Of(std::int32_t entry) {
    switch (At(entry).Type) {
    case Entry_Type::FILE:
        return Tree_Entry_Kind::Leaf;
    case Entry_Type::DIRECTORY:
    case Entry_Type::LINK:
        return Tree_Entry_Kind::Branch;
    case Entry_Type::SPECIAL:
        break;
    }
    return Tree_Entry_Kind::Other;
}

// Gives the number that At takes, so the name in entries_[0] gives 1, and 0 means not found. A
// malformed name is refused instead of being answered with 0.
std::int32_t Directory_Object::Find_Entry(std::string_view name) {
    Check_Name(name);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i]->Name == name)
            return static_cast<std::int32_t>(i + 1);
    return 0;
}

Interfaces::Common::Tree::Client::Tree_Client Directory_Object::Get_Branch(std::int32_t number) {
    Entry& entry = At(number);
    if (entry.Type == Entry_Type::DIRECTORY)
        return Interfaces::Common::Tree::Client::Tree_Client::To_Client(
            Served(entry).Directory->Tree_Cap());
    if (entry.Type == Entry_Type::LINK) {
        // Called for its check alone: it refuses a link that has no cap before the link is used on
        // the next line.
        Link_View(entry);
        return Interfaces::Common::Tree::Client::Tree_Client::To_Client(entry.Link->Tree_Cap());
    }
    throw Refused("entry " + std::to_string(number) + " is not a branch");
}

// Of_Type refuses anything but a file before Served might launch a server for it.
Streams::Readable::Client::Readable_Client Directory_Object::Get_Leaf(std::int32_t number) {
    return Streams::Readable::Client::Readable_Client::To_Client(
        Served(Of_Type(number, Entry_Type::FILE)).File->Readable_Cap());
}

// The directory's own views and times
// ---------------------------------------------------------------

Cap Directory_Object::Timestamped_Cap() {
    return Cap_For(KWD::Timestamped_Interface);
}

std::uint64_t Directory_Object::Created() {
    return created_;
}

std::uint64_t Directory_Object::Modified() {
    return modified_;
}

// The read-only view is the kinded one, so that its clients also read the entries' kinds.
Cap Directory_Object::Directory_Cap() {
    return Cap_For(KWD::Kinded_Directory_Interface);
}

Cap Directory_Object::Fixed_Directory_Cap() {
    return Cap_For(KWD::Fixed_Directory_Interface);
}

// The writable view is the kinded one, so that a subdirectory makes files of a kind too.
Cap Directory_Object::Writable_Directory_Cap() {
    return Cap_For(KWD::Kinded_Writable_Directory_Interface);
}

Cap Directory_Object::Kinded_Directory_Cap() {
    return Cap_For(KWD::Kinded_Directory_Interface);
}

Cap Directory_Object::Kinded_Writable_Directory_Cap() {
    return Cap_For(KWD::Kinded_Writable_Directory_Interface);
}

// Entries -------------------------------------------------------------------------------------

File_Kind Directory_Object::Entry_File_Kind(std::int32_t number) {
    switch (At(number).Type) {
    case Entry_Type::FILE:
        return File_Kind::ORDINARY_FILE;
    case Entry_Type::DIRECTORY:
    case Entry_Type::LINK:
        return File_Kind::DIRECTORY;
    case Entry_Type::SPECIAL:
        break;
    }
    return File_Kind::SPECIAL_FILE;
}

// Directories, links and streams have no size and give 0.
std::int32_t Directory_Object::Entry_Size(std::int32_t number) {
    Entry& entry = At(number);
    if (entry.Type != Entry_Type::FILE)
        return 0;
    // The store knows the size, so listing a large folder with sizes starts no file servers.
    if (host_) {
        const std::uint64_t host_size = Host_Info(entry).Size;
        if (host_size > static_cast<std::uint64_t>(Largest_Natural))
            throw Refused(Quoted(entry.Name) + " is larger than 2**31 - 1 bytes");
        return static_cast<std::int32_t>(host_size);
    }
    // File can be used without Served here: outside a host folder a file is launched when it is
    // created or restored, and an entry whose launch fails is not kept.
    const std::int32_t size = entry.File->Size();
    if (size < 0 || size > Largest_Natural)
        throw Refused(Quoted(entry.Name) + "'s server answered a size that is none");
    return size;
}

std::uint64_t Directory_Object::Entry_Created(std::int32_t number) {
    Entry& entry = At(number);
    // As with sizes, the folder answers for its own files and subfolders without starting their
    // servers. Links and streams are not in the folder, and have the time they were added, kept in
    // the entry.
    if (host_ && (entry.Type == Entry_Type::FILE || entry.Type == Entry_Type::DIRECTORY))
        return Host_Info(entry).Created;
    if (entry.Type == Entry_Type::FILE)
        return entry.File->Created();
    if (entry.Type == Entry_Type::DIRECTORY)
        return entry.Directory->Created();
    return entry.Created;
}

std::uint64_t Directory_Object::Entry_Modified(std::int32_t number) {
    Entry& entry = At(number);
    if (host_ && (entry.Type == Entry_Type::FILE || entry.Type == Entry_Type::DIRECTORY))
        return Host_Info(entry).Modified;
    if (entry.Type == Entry_Type::FILE)
        return entry.File->Modified();
    if (entry.Type == Entry_Type::DIRECTORY)
        return entry.Directory->Modified();
    return entry.Modified;
}

// For a stream the kind is the stream interface's own identifier; a directory or a link has none
// and is refused.
std::uint64_t Directory_Object::Entry_Kind(std::int32_t number) {
    Entry& entry = At(number);
    if (entry.Type == Entry_Type::FILE)
        return entry.Kind;
    if (entry.Type == Entry_Type::SPECIAL)
        return Streams::Stream::Stream_Interface;
    throw Refused("entry " + std::to_string(number) + " is a directory, which has no kind");
}

// Gives the File view and does not look at Read_Only. The writable object itself comes from
// Get_Writable_File, which does.
Files::File::Client::File_Client Directory_Object::Get_Ordinary_File(std::int32_t number) {
    return Files::File::Client::File_Client::To_Client(
        Served(Of_Type(number, Entry_Type::FILE)).File->File_Cap());
}

// Serves real subdirectories and links alike. A link can be reached this way or as a branch;
// Get_Fixed_Directory and Get_Writable_Directory refuse it, because they ask for the DIRECTORY
// type.
Files::Directory::Client::Directory_Client Directory_Object::Get_Directory(std::int32_t number) {
    Entry& entry = At(number);
    if (entry.Type == Entry_Type::DIRECTORY)
        return Files::Directory::Client::Directory_Client::To_Client(
            Served(entry).Directory->Directory_Cap());
    if (entry.Type == Entry_Type::LINK)
        return Files::Directory::Client::Directory_Client::To_Client(Link_View(entry));
    throw Refused("entry " + std::to_string(number) + " is not a directory");
}

Streams::Reader::Client::Reader_Client Directory_Object::Get_Special_Reader(std::int32_t number) {
    Entry& entry = Of_Type(number, Entry_Type::SPECIAL);
    // A stream whose cap did not come along after a restore still has its entry, which can be
    // listed, renamed or deleted, but not read.
    if (!entry.Stream || entry.Stream->Get_Interface() == 0)
        throw Refused(Quoted(entry.Name) + " did not come back with the directory's state");
    return Streams::Reader::Client::Reader_Client::To_Client(entry.Stream->Reader_Cap());
}

Files::Writable_File::Client::Writable_File_Client
Directory_Object::Get_Writable_File(std::int32_t number) {
    Entry& entry = Of_Type(number, Entry_Type::FILE);
    // Checked before Served, so a refused request does not start a server.
    if (entry.Read_Only)
        throw Refused(Quoted(entry.Name) + " is read-only");
    return Files::Writable_File::Client::Writable_File_Client::To_Client(
        Served(entry).File->Get_Interface());
}

Files::Fixed_Directory::Client::Fixed_Directory_Client
Directory_Object::Get_Fixed_Directory(std::int32_t number) {
    Entry& entry = Of_Type(number, Entry_Type::DIRECTORY);
    if (entry.Read_Only)
        throw Refused(Quoted(entry.Name) + " is read-only");
    return Files::Fixed_Directory::Client::Fixed_Directory_Client::To_Client(
        Served(entry).Directory->Fixed_Directory_Cap());
}

Streams::Stream::Client::Stream_Client Directory_Object::Get_Special_File(std::int32_t number) {
    Entry& entry = Of_Type(number, Entry_Type::SPECIAL);
    if (entry.Read_Only)
        throw Refused(Quoted(entry.Name) + " is read-only");
    if (!entry.Stream || entry.Stream->Get_Interface() == 0)
        throw Refused(Quoted(entry.Name) + " did not come back with the directory's state");
    return Streams::Stream::Client::Stream_Client::To_Client(entry.Stream->Get_Interface());
}

Files::Writable_Directory::Client::Writable_Directory_Client
Directory_Object::Get_Writable_Directory(std::int32_t number) {
    Entry& entry = Of_Type(number, Entry_Type::DIRECTORY);
    if (entry.Read_Only)
        throw Refused(Quoted(entry.Name) + " is read-only");
    return Files::Writable_Directory::Client::Writable_Directory_Client::To_Client(
        Served(entry).Directory->Get_Interface());
}

// Changes -------------------------------------------------------------------------------------

Files::Writable_File::Client::Writable_File_Client
Directory_Object::Create_File(std::string_view name) {
    return Create_File_Of_Kind(name, Text_Kind);
}

// Adds the entry, makes the host file if there is a host folder, then launches the server, and
// undoes these in reverse if a step fails. Changed comes last, so a failed create leaves the
// modified time as it was.
Files::Writable_File::Client::Writable_File_Client
Directory_Object::Create_File_Of_Kind(std::string_view name, std::uint64_t kind) {
    if (kind == 0)
        throw Refused("a file has a kind; 0 is none");
    // Stricter than Launch_File, which serves an existing host file of another kind as text when
    // there is no kinds table: a new file must not claim a kind that can't be served.
    if (kind != Text_Kind && kinds_.Get_Interface() == 0)
        throw Refused("no kinds: a file can only be text here");
    Entry& entry = Add(name, Entry_Type::FILE);
    entry.Kind = kind;
    try {
        // Outside the inner try on purpose. If the store refuses, say because a file of that name
        // has turned up in the folder since the listing, the clean-up below must not delete that
        // file.
        if (host_)
            host_->Create_File({}, name, kind, Now());
        try {
            Launch_File(entry, nullptr, host_ != nullptr);
        } catch (...) {
            // A create that fails leaves nothing in the folder.
            if (host_)
                host_->Delete_File({}, name, Now());
            throw;
        }
    } catch (const Files_Server::Refused& refused) {
        // Erased directly and not through Remove: the entry has no running server to end, and the
        // directory has not changed.
        entries_.erase(Place_Of(entry));
        throw Refused(refused.what());
    } catch (...) {
        entries_.erase(Place_Of(entry));
        throw;
    }
    Changed();
    return Files::Writable_File::Client::Writable_File_Client::To_Client(
        entry.File->Get_Interface());
}

Files::Writable_Directory::Client::Writable_Directory_Client
Directory_Object::Create_Directory(std::string_view name) {
    Check_Name(name);
    // A directory that is there already is given: a program's cache directory is made this
    // way each time it is used.
    if (Entry* there = Named(name)) {
        if (there->Type != Entry_Type::DIRECTORY)
            throw Refused(Quoted(name) + " is there already, and is not a directory");
        // Goes through the getter so that the usual rules hold for a directory that was there
        // before: a read-only one is refused, and an unserved one is started.
        return Get_Writable_Directory(Find_Entry(name));
    }
    // From here on the steps and their undoing follow Create_File_Of_Kind: the subfolder must
    // exist before its server is launched over it, and it is deleted again if that launch fails.
    Entry& entry = Add(name, Entry_Type::DIRECTORY);
    try {
        if (host_)
            host_->Create_Directory({}, name, Now());
        try {
            Launch_Directory(entry, nullptr);
        } catch (...) {
            if (host_)
                host_->Delete_Directory({}, name, Now());
            throw;
        }
    } catch (const Files_Server::Refused& refused) {
        entries_.erase(Place_Of(entry));
        throw Refused(refused.what());
    } catch (...) {
        entries_.erase(Place_Of(entry));
        throw;
    }
    Changed();
    return Files::Writable_Directory::Client::Writable_Directory_Client::To_Client(
        entry.Directory->Get_Interface());
}

// Refusals come in a fixed order: bad names, a missing entry, a read-only one, then a name in use.
// Because read-only is tested before equal names, renaming a read-only entry to its own name is
// refused too, while for others it does nothing and leaves the modified time alone.
void Directory_Object::Rename(std::string_view old_name, std::string_view new_name) {
    Check_Name(old_name);
    Check_Name(new_name);
    Entry* entry = Named(old_name);
    if (entry == nullptr)
        throw Refused(Quoted(old_name) + " is not there");
    if (entry->Read_Only)
        throw Refused(Quoted(old_name) + " is read-only");
    if (old_name == new_name)
        return;
    if (Named(new_name) != nullptr)
        throw Refused(Quoted(new_name) + " is there already");
    // The host folder is changed first; if it refuses, the entry keeps its old name and the two
    // still agree. Links and streams exist only as entries, so for them the store is not asked.
    if (host_ && (entry->Type == Entry_Type::FILE || entry->Type == Entry_Type::DIRECTORY)) {
        try {
            host_->Rename({}, old_name, new_name, Now());
        } catch (const Files_Server::Refused& refused) {
            throw Refused(refused.what());
        }
    }
    entry->Name = std::string(new_name);
    Changed();
}

void Directory_Object::Delete_File(std::string_view name) {
    Check_Name(name);
    Entry* entry = Named(name);
    if (entry == nullptr)
        throw Refused(Quoted(name) + " is not there");
    // Streams are deleted here as well as files. For a stream, Remove closes the cap and the
    // stream's own server goes on.
    if (entry->Type != Entry_Type::FILE && entry->Type != Entry_Type::SPECIAL)
        throw Refused(Quoted(name) + " is a directory");
    if (entry->Read_Only)
        throw Refused(Quoted(name) + " is read-only");
    if (host_ && entry->Type == Entry_Type::FILE) {
        // Its server ends first, so that nothing writes the file while it goes.
        End(*entry);
        try {
            // If the store refuses, the entry stays in the list without a server, and Served
            // starts a new one at the next use.
            host_->Delete_File({}, name, Now());
        } catch (const Files_Server::Refused& refused) {
            throw Refused(refused.what());
        }
    }
    Remove(*entry);
}

void Directory_Object::Delete_Directory(std::string_view name) {
    Check_Name(name);
    Entry* entry = Named(name);
    if (entry == nullptr)
        throw Refused(Quoted(name) + " is not there");
    if (entry->Type != Entry_Type::DIRECTORY && entry->Type != Entry_Type::LINK)
        throw Refused(Quoted(name) + " is not a directory");
    if (entry->Read_Only)
        throw Refused(Quoted(name) + " is read-only");
    // The subdirectory's server is asked for its count, and if it has a host folder this also
    // drops entries whose files have gone, so these don't keep it from being deleted. A link skips
    // the check: deleting one removes the link and not the directory behind it.
    if (entry->Type == Entry_Type::DIRECTORY && entry->Directory &&
        entry->Directory->Entry_Count() != 0)
        throw Refused(Quoted(name) + " has entries");
    // Here the folder goes before the server is ended, so a refusal leaves the subdirectory
    // running as it was.
    if (host_ && entry->Type == Entry_Type::DIRECTORY) {
        try {
            host_->Delete_Directory({}, name, Now());
        } catch (const Files_Server::Refused& refused) {
            throw Refused(refused.what());
        }
    }
    Remove(*entry);
}

void Directory_Object::Add_Special_File(std::string_view name,
                                        Streams::Stream::Stream_Object& stream) {
    // The cap the call brought is the server's now: kept with the entry, or deleted.
    const Cap cap = stream.Stream_Cap();
    try {
        // Thrown inside the try, like a bad or taken name from Add, so that each refusal passes
        // the one place that deletes the cap.
        if (cap == 0)
            throw Refused("a special file needs a stream");
        Entry& entry = Add(name, Entry_Type::SPECIAL);
        entry.Stream = std::make_unique<Streams::Stream::Client::Stream_Client>(cap);
        Changed();
        // Read after Changed, so that the new entry and the directory bear the same time.
        entry.Created = modified_;
        entry.Modified = modified_;
    } catch (...) {
        SC::Delete_Cap(cap);
        throw;
    }
}

void Directory_Object::Set_Read_Only(std::string_view name) {
    Check_Name(name);
    Entry* entry = Named(name);
    if (entry == nullptr)
        throw Refused(Quoted(name) + " is not there");
    // Setting it twice is no change and leaves the modified time alone. No method here clears the
    // flag again, and it is carried through a hand-over in the saved entry.
    if (!entry->Read_Only) {
        entry->Read_Only = true;
        Changed();
    }
}

// Takes over the cap it is given, whatever the outcome: it is kept in the entry or deleted on
// failure, so the caller must not delete it again.
void Directory_Object::Link(std::string_view name, Cap directory) {
    try {
        if (directory == 0)
            throw Refused("a link needs a directory");
        Entry& entry = Add(name, Entry_Type::LINK);
        entry.Link =
            std::make_unique<Files::Fixed_Directory::Client::Fixed_Directory_Client>(directory);
        Changed();
        entry.Created = modified_;
        entry.Modified = modified_;
    } catch (...) {
        SC::Delete_Cap(directory);
        throw;
    }
}

Cap Control_Object::Directory_Admin_Cap() {
    return Interfaces::Modules::Directory_Admin::Server::Interface_Cap_Of(context_, *this);
}

// The program -----------------------------------------------------------------------------------

namespace {

// Made on first use, as are the two objects below. The directory needs the context and the control
// object needs both, so they are constructed in that order and destroyed in the reverse one, and
// the context outlives what is attached to it.
Vorn::Server::Server_Context& The_Context() {
    static Vorn::Server::Server_Context context;
    return context;
}

Directory_Object& The_Directory() {
    static Directory_Object directory(The_Context());
    return directory;
}

Control_Object& The_Control() {
    static Control_Object control(The_Context(), The_Directory());
    return control;
}

// The context is given a single receive hook, so the one for replacement and the directory's own
// are joined here.
void Receive_Hook(Invocation::Invocation_Record& record) {
    Replacement::Receive_Hook(record);
    On_Receive(record);
}

// Called by the replacement code to save the directory: the encoded state goes into the stream,
// the servers' caps into caps. The identifiers of both objects are saved so that Launch can attach
// them under the same ones.
void Write_State(Vorn::Streams::Root_Stream& stream, Replacement::Named_Caps& caps) {
    // The states of the files and subdirectories only go into the bytes: the second call, for
    // the caps alone, writes to a stream that keeps nothing.
    const bool bytes = dynamic_cast<Replacement::Discard_Stream*>(&stream) == nullptr;
    State::Directory_State state = The_Directory().Snapshot(bytes);
    state.Control_Id =
        Interfaces::Modules::Directory_Admin::Server::Identifier_Of(The_Context(), The_Control());
    stream.Write(State::Encode(state));
    The_Directory().Add_Caps(caps);
}

// Unlike Saved_State_Of, this takes a piece that is not full as the end. 150,000 bytes come as
// 65,536, 65,536 and 18,928, and the last one ends the loop; a length that is an exact multiple
// needs one more read, which gives 0.
State::Bytes Read_All(Vorn::Streams::Root_Stream& stream) {
    State::Bytes bytes;
    std::vector<std::uint8_t> piece(64 * 1024);
    for (;;) {
        const std::size_t got = stream.Read(piece);
        if (got > piece.size())
            throw Replacement::Bad_State(
                "directory: the state came in pieces larger than asked for");
        if (got > Max_Saved - bytes.size())
            throw Replacement::Bad_State("directory: the state is larger than a directory keeps");
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < piece.size())
            return bytes;
    }
}

// Kept outside the functions because Read_State runs as a callback inside Replacement::Start,
// while Launch needs the saved identifiers after that has returned. The flag tells a state that
// was read from one that is merely empty.
State::Directory_State state_read;
bool state_was_read = false;

// Turns whatever goes wrong, in decoding or in starting an entry's server, into Bad_State, the
// type the replacement code is given for a state that can't be used. A Bad_State from further down
// passes unchanged, so its text does not get the prefix twice.
void Read_State(Vorn::Streams::Root_Stream& stream, Replacement::Named_Caps& caps) {
    try {
        state_read = State::Decode(Read_All(stream));
    } catch (const State::State_Error& error) {
        throw Replacement::Bad_State(error.what());
    }
    state_was_read = true;
    try {
        The_Directory().Start_From(state_read, caps);
    } catch (const Replacement::Bad_State&) {
        throw;
    } catch (const std::exception& error) {
        throw Replacement::Bad_State(std::string("directory: the entries did not come back: ") +
                                     error.what());
    }
}

} // namespace

void On_Receive(Invocation::Invocation_Record& record) {
    Directory_Object& directory = The_Directory();
    // By now the call that removed these entries has been dealt with, so nothing refers to them
    // any longer.
    directory.removed_.clear();
    // Add_Special_File and Link keep the one cap they are sent; no other call takes one.
    const auto endpoint = record.Endpoint();
    const bool keeps = endpoint == KWD::Add_Special_File_Endpoint ||
                       endpoint == Interfaces::Modules::Directory_Admin::Link_Endpoint;
    // Closes the caps a client sent along that no method will take, so that they do not pile up in
    // the server. A call to Link with two caps keeps the first; any other call with two keeps
    // neither. A new method that takes a cap must be added to the test above.
    Vorn::Server::Drop_Sent_Caps(record, keeps ? 1 : 0);
}

// Prepares the server in an order that matters: find the caps, give them to the directory, restore
// or start fresh, and only then attach the objects. The caps come from the version before, if
// there is one, or from the program's own launch.
Launched Launch(Cap previous, Cap saved, std::string_view host_folder) {
    const Replacement::Named_Caps caps =
        Replacement::Inherit_Caps(previous, Replacement::Program_Caps());
    SC::Use_Capabilities(Replacement::Named_Cap(caps, "Create_Endpoint"), 0, 0, 0);
    Roles roles;
    roles.Create_Endpoint = Replacement::Named_Cap(caps, "Create_Endpoint");
    roles.Cap_Set_Service = Replacement::Named_Cap(caps, "Cap_Set_Service");
    roles.Clock = Replacement::Named_Cap(caps, "Clock_Service");
    roles.File_Launch = Replacement::Named_Cap(caps, "File_Launch");
    roles.Directory_Launch = Replacement::Named_Cap(caps, "Directory_Launch");
    roles.Kinds = Replacement::Named_Cap(caps, "Kinds");
    Directory_Object& directory = The_Directory();
    directory.Use(roles, host_folder);

    // Calls Read_State if there is a state to take over. Starting entries from it needs the
    // launchers, clock and bank that Use has just set.
    Replacement::Start(previous, saved, caps, Read_State);
    if (!state_was_read)
        directory.Start_Fresh();
    // Attached after the restore, because the identifier is part of the state; 0 asks for a new
    // one.
    directory.Attach(state_was_read ? state_read.Directory_Id : 0);
    Interfaces::Modules::Directory_Admin::Server::Attach(
        The_Context(), The_Control(), state_was_read ? state_read.Control_Id : 0);
    // Frees the saved bytes of the files and subdirectories, which may run to many megabytes and
    // are of no use once their servers have them.
    state_read = {};
    Replacement::Attach(The_Context(), Write_State, roles.Cap_Set_Service);
    Vorn::Server::Set_Receive_Hook(The_Context(), Receive_Hook);
    // The directory, its control and its admin object, the same three that Launch_Directory
    // requires from a subdirectory's server.
    return {directory.Kinded_Writable_Directory_Cap(), Replacement::Replaceable_Cap(),
            The_Control().Directory_Admin_Cap()};
}

// To be called after Launch, which attaches the objects and sets the hook on the context served
// here.
void Serve() {
    Vorn::Server::Start_Server(The_Context());
}

} // namespace Vorn::Directory_Server
