// The self tests' shared state. Everything is set once and lives for the whole run; the
// launchers looked up stay cached for the later tests.
#include "programs/vetrum/tests_registry.hpp"

#include <algorithm>
#include <string>

#include "library/interfaces/core/directory_client.hpp"
#include "library/interfaces/core/fennow_client.hpp"
#include "library/interfaces/core/file_client.hpp"
#include "library/interfaces/core/kinds_client.hpp"
#include "library/interfaces/files/kind_registry_client.hpp"
#include "library/interfaces/processes/process_control_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"

namespace Vorn::Tests::Registry {

namespace {

namespace Commands = Interfaces::Commands;
namespace Network = Interfaces::Network;
namespace Processes = Interfaces::Processes;
namespace Storage = Interfaces::Storage;
namespace Time = Interfaces::Time;

// Holds one process-wide set of role caps, the clients set up on them and the launchers found so
// far, and starts servers out of that state. The setters fill in the roles, and Set_Command_Lookup
// has to run before the first launcher is asked for, since a cache miss goes through that lookup.
// A starter gets its launcher from Launcher, takes a launch cap from Launch_Command in the wanted
// bank, and launches the server on it with the role caps held here.
struct Role_Caps {
    Cap Clock = 0;
    Cap Bank = 0;
    Cap Screen = 0;
    Cap Cap_Set_Constructor = 0;
    Cap Cap_Set_Bank_Constructor = 0;
    Cap Replacer = 0;
    Cap Timer = 0;
    Cap Remote_Hosts = 0;
    Cap Status = 0;
    Cap Resolver = 0;
    Cap HTTP = 0;
};

// Clock, Screen and the two cap set constructors have no client here, so their setters store the
// cap alone. Lookup is the reverse case: its cap is kept in the client and nowhere in Role_Caps.
struct Clients {
    Commands::Lookup::Client::Lookup_Client Lookup;
    Storage::Bank::Client::Bank_Client Bank;
    Storage::Bank::Client::Bank_Client Own_Bank;
    Network::Remote_Hosts::Client::Remote_Hosts_Client Remote_Hosts;
    Network::Status::Client::Status_Client Status;
    Network::Resolver::Client::Resolver_Client Resolver;
    Network::Http::Client::Http_Client HTTP;
    Time::Timer::Client::Timer_Client Timer;
    Processes::Replacer::Client::Replacer_Client Replacer;
    bool Own_Bank_Opened = false;
};

// Names and Launchers run in parallel: slot n of one belongs to slot n of the other, and slots 0
// to Count - 1 are in use. Entries are never removed or moved, so a reference to a launcher stays
// valid while later names are added.
struct Launcher_Cache {
    std::array<Launcher_Name, Launcher_Slots> Names{};
    std::array<Processes::Launch::Client::Launch_Client, Launcher_Slots> Launchers;
    int Count = 0;
};

Role_Caps roles;

// A function-local static, so the clients are constructed at the first use and not during static
// initialization.
Clients& Client_Objects() {
    static Clients clients;
    return clients;
}

Launcher_Cache& Cache() {
    static Launcher_Cache cache;
    return cache;
}

// Turns the starters' null bank into a real cap: 0 gives the program's own bank, any other cap is
// passed through.
Cap Bank_Or_Own(Cap bank) {
    return bank != 0 ? bank : System_Calls::Own_Bank::Cap();
}

// The length is compared first, which keeps std::equal inside the slot's 32 characters and stops a
// prefix from matching: "file" against a cached "files" fails on 4 != 5.
bool Same(const Launcher_Name& slot, std::string_view name) {
    return slot.Length == name.size() && std::equal(name.begin(), name.end(), slot.Name.begin());
}

} // namespace

Cap Clock_Cap() {
    return roles.Clock;
}
Cap Bank_Cap() {
    return roles.Bank;
}
Cap Screen_Cap() {
    return roles.Screen;
}
Cap Cap_Set_Constructor_Cap() {
    return roles.Cap_Set_Constructor;
}
Cap Cap_Set_Bank_Constructor_Cap() {
    return roles.Cap_Set_Bank_Constructor;
}
Cap Replacer_Cap() {
    return roles.Replacer;
}
Cap Timer_Cap() {
    return roles.Timer;
}
Cap Remote_Hosts_Cap() {
    return roles.Remote_Hosts;
}
Cap Status_Cap() {
    return roles.Status;
}
Cap Resolver_Cap() {
    return roles.Resolver;
}
Cap HTTP_Cap() {
    return roles.HTTP;
}

// The cap and its client are set together, so that Bank_Cap() and Bank() stay on the same bank.
// The six setters below keep the same pairing.
void Set_Bank_Cap(Cap cap) {
    roles.Bank = cap;
    Client_Objects().Bank.Initialize(cap);
}
void Set_Remote_Hosts_Cap(Cap cap) {
    roles.Remote_Hosts = cap;
    Client_Objects().Remote_Hosts.Initialize(cap);
}
void Set_Status_Cap(Cap cap) {
    roles.Status = cap;
    Client_Objects().Status.Initialize(cap);
}
void Set_Resolver_Cap(Cap cap) {
    roles.Resolver = cap;
    Client_Objects().Resolver.Initialize(cap);
}
void Set_HTTP_Cap(Cap cap) {
    roles.HTTP = cap;
    Client_Objects().HTTP.Initialize(cap);
}
void Set_Timer_Cap(Cap cap) {
    roles.Timer = cap;
    Client_Objects().Timer.Initialize(cap);
}
void Set_Replacer_Cap(Cap cap) {
    roles.Replacer = cap;
    Client_Objects().Replacer.Initialize(cap);
}
void Set_Clock_Cap(Cap cap) {
    roles.Clock = cap;
}
void Set_Screen_Cap(Cap cap) {
    roles.Screen = cap;
}
void Set_Cap_Set_Constructor_Cap(Cap cap) {
    roles.Cap_Set_Constructor = cap;
}
void Set_Cap_Set_Bank_Constructor_Cap(Cap cap) {
    roles.Cap_Set_Bank_Constructor = cap;
}

// Takes just the interface cap from the caller's client and keeps no reference to the client
// itself.
void Set_Command_Lookup(Commands::Lookup::Client::Lookup_Client& lookup) {
    Client_Objects().Lookup.Initialize(lookup.Get_Interface());
}

Cap Find_Command_Cap() {
    return Client_Objects().Lookup.Get_Interface();
}

Cap Create_Endpoint() {
    return System_Calls::Create_Endpoint_Capability();
}

Storage::Bank::Client::Bank_Client& Bank() {
    return Client_Objects().Bank;
}
Network::Remote_Hosts::Client::Remote_Hosts_Client& Remote_Hosts() {
    return Client_Objects().Remote_Hosts;
}
Network::Status::Client::Status_Client& Status() {
    return Client_Objects().Status;
}
Network::Resolver::Client::Resolver_Client& Resolver() {
    return Client_Objects().Resolver;
}
Network::Http::Client::Http_Client& HTTP() {
    return Client_Objects().HTTP;
}
Time::Timer::Client::Timer_Client& Timer() {
    return Client_Objects().Timer;
}
Processes::Replacer::Client::Replacer_Client& Replacer() {
    return Client_Objects().Replacer;
}

// Opened on demand, apart from the Bank role, which may be a different bank. The starters pass the
// own bank's cap directly and so don't count as opening this client.
Storage::Bank::Client::Bank_Client& Own_Bank() {
    Clients& clients = Client_Objects();
    if (!clients.Own_Bank_Opened) {
        clients.Own_Bank.Initialize(System_Calls::Own_Bank::Cap());
        // Set after Initialize, so the flag is true only once the client is usable.
        clients.Own_Bank_Opened = true;
    }
    return clients.Own_Bank;
}

// Asks without opening: calling this leaves the own bank client as it was.
bool Own_Bank_Opened() {
    return Client_Objects().Own_Bank_Opened;
}

// Searches the cache first, so a known name costs no lookup and works even when the cache is full.
// The two refusals apply to new names only.
Processes::Launch::Client::Launch_Client& Launcher(std::string_view name) {
    Launcher_Cache& cache = Cache();
    for (int slot = 0; slot < cache.Count; ++slot)
        if (Same(cache.Names[static_cast<std::size_t>(slot)], name))
            return cache.Launchers[static_cast<std::size_t>(slot)];
    // With slots 0 to 31 taken, Count is 32 and there is no index left to write to.
    if (cache.Count == Launcher_Slots)
        throw Range_Error("vetrum: no room to keep the launcher of " + std::string(name));
    // A name that no slot can hold is refused before it is looked up, so that nothing is
    // left half cached.
    if (name.size() > Launcher_Name_Length)
        throw Range_Error("vetrum: the command name " + std::string(name) +
                          " is longer than a launcher slot holds");
    // The lookup comes before any change to the cache: when it raises, Count and the names are as
    // before and the same name can be tried again.
    Processes::Launch::Client::Launch_Client found = Client_Objects().Lookup.Find(name);
    const auto slot = static_cast<std::size_t>(cache.Count);
    ++cache.Count;
    std::copy(name.begin(), name.end(), cache.Names[slot].Name.begin());
    // The characters have no terminator, so a name of exactly 32 fits; Length alone says where it
    // ends.
    cache.Names[slot].Length = name.size();
    cache.Launchers[slot].Initialize(found.Get_Interface());
    return cache.Launchers[slot];
}

Cap Launcher_Cap(std::string_view name) {
    return Launcher(name).Get_Interface();
}

int Launcher_Count() {
    return Cache().Count;
}

// Slots are counted from 1 here and from 0 in the array: slot 1 reads index 0. Slot 0 wraps to a
// huge index and slot 33 gives index 32, and at() raises on both. A slot past Launcher_Count() but
// within 32 gives an empty name.
const Launcher_Name& Cached_Name(int slot) {
    return Cache().Names.at(static_cast<std::size_t>(slot - 1));
}

// One launch yields both the stream and the directory; this starter and the next differ in which
// of the two they keep.
Cap Start_Fennow() {
    Processes::Launch::Client::Launch_Client& launcher = Launcher("fennow");
    const Cap launch = launcher.Launch_Command(System_Calls::Own_Bank::Cap());
    if (launch == 0)
        return 0;
    const Core::Fennow_Client::Results results =
        Core::Fennow_Client::Launch(launch, Create_Endpoint(), Clock_Cap());
    // The caller never sees this cap, so it is deleted here.
    System_Calls::Delete_Cap(results.Null_Directory);
    return results.Served;
}

Cap Start_Fennow_Directory() {
    Processes::Launch::Client::Launch_Client& launcher = Launcher("fennow");
    const Cap launch = launcher.Launch_Command(System_Calls::Own_Bank::Cap());
    if (launch == 0)
        return 0;
    const Core::Fennow_Client::Results results =
        Core::Fennow_Client::Launch(launch, Create_Endpoint(), Clock_Cap());
    // The mirror of Start_Fennow: here the stream is the cap that isn't handed on.
    System_Calls::Delete_Cap(results.Served);
    return results.Null_Directory;
}

Cap Start_File_Server(Cap bank) {
    const Cap launch = Launcher("file").Launch_Command(Bank_Or_Own(bank));
    if (launch == 0)
        return 0;
    return Core::File_Client::Launch(launch, Create_Endpoint(), Cap_Set_Constructor_Cap(),
                                     Clock_Cap(), 0, 0)
        .File;
}

// The server is given launchers for files and directories besides its own launch cap. A null kinds
// cap is passed on as it is, which is how the render test calls it.
Cap Start_Directory_Server(Cap bank, Cap kinds) {
    const Cap launch = Launcher("directory").Launch_Command(Bank_Or_Own(bank));
    if (launch == 0)
        return 0;
    // Already cached by the Launcher call above, so this is no second lookup. The file launcher is
    // looked up only once there is a process to start.
    const Cap directory_launch = Launcher_Cap("directory");
    const Cap file_launch = Launcher_Cap("file");
    const Core::Directory_Client::Results results =
        Core::Directory_Client::Launch(launch, Create_Endpoint(), Cap_Set_Constructor_Cap(),
                                       Clock_Cap(), file_launch, directory_launch, kinds, 0, 0);
    System_Calls::Delete_Cap(results.Other);
    return results.Directory;
}

Cap Start_Kinds_Server(Cap bank) {
    const Cap launch = Launcher("kinds").Launch_Command(Bank_Or_Own(bank));
    // Both are looked up even when nothing is started: a system without them fails here.
    Processes::Launch::Client::Launch_Client& file = Launcher("file");
    // Both references stay good together, because caching "records" doesn't move the "file" slot.
    Processes::Launch::Client::Launch_Client& records = Launcher("records");
    if (launch == 0)
        return 0;
    const Core::Kinds_Client::Results results =
        Core::Kinds_Client::Launch(launch, Create_Endpoint(), Cap_Set_Constructor_Cap(), 0, 0);
    System_Calls::Delete_Cap(results.Control);
    // The kinds are added through the registry cap before the table cap is fetched, so the caller
    // gets a table with both kinds already registered.
    Interfaces::Files::Kind_Registry::Client::Kind_Registry_Client registry(results.Registry);
    registry.Add_Kind(File_Kind, file);
    registry.Add_Kind(Records_Kind, records);
    return registry.Kind_Table_Cap();
}

Cap New_File_Process(Cap bank) {
    return Launcher("file").Launch_Command(Bank_Or_Own(bank));
}

Cap New_Directory_Process(Cap bank) {
    return Launcher("directory").Launch_Command(Bank_Or_Own(bank));
}

File_Version Start_File_Version(Cap launch_cap, Cap previous) {
    // A fresh start hands over the endpoint, constructor and clock caps; a takeover passes them as
    // null and puts the previous version in the fifth argument.
    const Core::File_Client::Results results =
        previous == 0 ? Core::File_Client::Launch(launch_cap, Create_Endpoint(),
                                                  Cap_Set_Constructor_Cap(), Clock_Cap(), 0, 0)
                      : Core::File_Client::Launch(launch_cap, 0, 0, 0, previous, 0);
    return {results.File, results.Control};
}

// The kinds cap matters only for a fresh start; with a previous version it is not passed on. That
// version goes in the eighth argument here, not the fifth as for a file server.
Directory_Version Start_Directory_Version(Cap launch_cap, Cap previous, Cap kinds) {
    Core::Directory_Client::Results results;
    if (previous == 0)
        results = Core::Directory_Client::Launch(
            launch_cap, Create_Endpoint(), Cap_Set_Constructor_Cap(), Clock_Cap(),
            Launcher_Cap("file"), Launcher_Cap("directory"), kinds, 0, 0);
    else
        results = Core::Directory_Client::Launch(launch_cap, 0, 0, 0, 0, 0, 0, previous, 0);
    System_Calls::Delete_Cap(results.Other);
    return {results.Directory, results.Control};
}

// Uses Launch, which gives a process control client, where the other starters use Launch_Command
// and get a launch cap to fill in themselves.
Cap Start_Command(std::string_view name) {
    Processes::Process_Control::Client::Process_Control_Client control =
        Launcher(name).Launch(System_Calls::Own_Bank::Cap());
    if (control.Get_Interface() == 0)
        return 0;
    return control.Published_Interface();
}

} // namespace Vorn::Tests::Registry
