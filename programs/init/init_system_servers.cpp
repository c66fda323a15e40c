// Starting the system's servers by name and completing a fresh install.
#include "programs/init/init_system_servers.hpp"

#include <array>

#include "library/interfaces/common/tree.hpp"
#include "library/interfaces/files/fixed_directory.hpp"
#include "library/interfaces/files/kind_registry.hpp"
#include "library/interfaces/files/kind_registry_client.hpp"
#include "library/interfaces/files/kind_table.hpp"
#include "library/interfaces/files/writable_directory.hpp"
#include "library/interfaces/modules/store_bank_client.hpp"
#include "library/interfaces/modules/store_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/observing_client.hpp"
#include "library/interfaces/records/records_kind.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/launch/launch_calls.hpp"
#include "programs/init/init_boot_modules.hpp"
#include "programs/init/init_library.hpp"
#include "programs/init/init_restore_requests.hpp"
#include "programs/init/init_tests.hpp"
#include "programs/init/init_users.hpp"

namespace Vorn::Init::System_Servers {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
namespace Launch_Client = Vorn::Interfaces::Processes::Launch::Client;
namespace Kinds_Client = Vorn::Interfaces::Files::Kind_Registry::Client;
namespace Store_Client = Vorn::Interfaces::Modules::Store::Client;
namespace Bank_Client = Vorn::Interfaces::Modules::Store_Bank::Client;
namespace Observing_Client = Vorn::Interfaces::Processes::Observing::Client;
using Launch_Manifests_Kind = Vorn::Launch_Manifests::Entry_Kind;

namespace {

constexpr std::size_t Max_Roles = 24;
namespace Files = Vorn::Interfaces::Files;
// The kinds cap is the kind registry's kind table.
constexpr Word Kind_Table_Ancestor =
    Ancestor_Number(Files::Kind_Registry::Kind_Registry_Ancestor_Interfaces,
                    Files::Kind_Table::Kind_Table_Interface);
// The system directory is a directory server's directory in its fixed view; the display
// settings a library directory's tree.
constexpr Word Fixed_Directory_Ancestor =
    Ancestor_Number(Files::Writable_Directory::Writable_Directory_Ancestor_Interfaces,
                    Files::Fixed_Directory::Fixed_Directory_Interface);
constexpr Word Tree_Ancestor =
    Ancestor_Number(Files::Writable_Directory::Writable_Directory_Ancestor_Interfaces,
                    Vorn::Interfaces::Common::Tree::Tree_Interface);
static_assert(Kind_Table_Ancestor == 1 && Fixed_Directory_Ancestor == 4 && Tree_Ancestor == 1);
// The sessions cap's sixteenth method takes the display settings (the console's interface
// has no definition here; its place is the one its server gives it).
constexpr Word Sessions_Settings_Method = 15;

struct Servers_State {
    Results Kept{};
};
Servers_State state{};

const Restore_Requests::Handed_Over& Handed() {
    return Restore_Requests::Kept();
}

const Boot_Modules::Interfaces& Modules() {
    return Boot_Modules::Kept();
}

void Delete_Results(const Started& started, std::size_t from) {
    for (std::size_t i = from; i < started.Results.size(); ++i)
        SC::Delete_Cap(started.Results[i]);
}

// The observer of the store's root bank, for rights; 0 when any step fails.
Cap System_Observer() {
    if (Modules().Store_Banks == 0 || state.Kept.Observing == 0)
        return 0;
    Store_Client::Store_Client store{};
    Store_Client::Initialize(store, Modules().Store_Banks);
    const auto root = Store_Client::Get_Bank(store);
    const bool have_root = !Store_Client::Last_Call_Failed() && root.Bank != 0;
    store.Interface = 0;
    Store_Client::Close(store);
    SC::Delete_Cap(root.Regions);
    if (!have_root)
        return SC::Delete_Cap(root.Bank), Cap{0};
    Bank_Client::Store_Bank_Client bank{};
    Bank_Client::Initialize(bank, root.Bank);
    const std::uint64_t token = Bank_Client::Token(bank);
    const bool have_token = !Bank_Client::Last_Call_Failed();
    Bank_Client::Close(bank);
    if (!have_token)
        return 0;
    Observing_Client::Observing_Client observing{};
    Observing_Client::Initialize(observing, state.Kept.Observing);
    const Cap observer = Observing_Client::Observer(observing, token);
    const bool have_observer = !Observing_Client::Last_Call_Failed();
    observing.Interface = 0;
    Observing_Client::Close(observing);
    if (!have_observer)
        return SC::Delete_Cap(observer), Cap{0};
    return observer;
}

// A fresh install's checks and servers, up to the first user.
void Start_Servers() {
    const Restore_Requests::Handed_Over& handed = Handed();
    if (handed.Find == 0)
        Put_Default("init: unable to find 'find'\n");
    if (handed.Cap_Set_Server == 0)
        Put_Default("init: no cap set server\n");
    if (handed.Clock == 0)
        Put_Default("init: no clock\n");
    if (!Start_Http())
        Put_Default("init: unable to start http\n");
    if (!Start_Observe())
        Put_Default("init: unable to start observe\n");
    if (Flags().Test_Install) {
        Put_Default("init: a test install\n");
        Put_Default("running self tests\n");
        Tests::Run_Install_Tests();
    }
    if (!Start_Kinds())
        Put_Default("init: unable to start kinds\n");
    if (!Start_Auth())
        Put_Default("init: unable to start auth\n");
    if (!Start_Rights())
        Put_Default("init: unable to start rights\n");
    Restore_Requests::Forget_Clock_Admin();
    Library::Create_Directory();
    state.Kept.System_Directory = Create_System_Directory();
    if (state.Kept.System_Directory == 0)
        Put_Default("init: unable to create the system directory\n");
    Install_Display_Settings();
}

} // namespace

void Reset() {
    state = Servers_State{};
}

const Results& Kept() {
    return state.Kept;
}

Cap Find_Command(std::string_view program) {
    const Cap find = Handed().Find;
    if (find == 0)
        return 0;
    Invocation_Record record;
    SC::Initialize_Send(record, find);
    SC::Send_Text(record, program);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

Started Launch_By_Name(std::string_view program, std::span<const Role> roles, int result_caps) {
    Started started;
    const Cap command = Find_Command(program);
    if (command == 0 || roles.size() > Max_Roles)
        return SC::Delete_Cap(command), started;
    Launch_Client::Launch_Client client{};
    Launch_Client::Initialize(client, command);
    const Cap launch = Launch_Client::Launch_Command(client, 0);
    const bool have_launch = !Launch_Client::Last_Call_Failed() && launch != 0;
    Launch_Client::Close(client);
    if (!have_launch)
        return SC::Delete_Cap(launch), started;

    std::array<Cap, Max_Roles> caps{};
    Vorn::Launch_Calls::Clear();
    for (std::size_t i = 0; i < roles.size(); ++i) {
        Vorn::Launch_Calls::Add(Launch_Manifests_Kind::CAP_ENTRY, roles[i].Name);
        caps[i] = roles[i].Value;
    }
    Invocation_Record record;
    SC::Initialize_Send(record, launch);
    SC::Send_Caps(record, std::span<const Cap>(caps.data(), roles.size()));
    Vorn::Launch_Calls::Send_Manifest(record);
    SC::Receive_Words(record, 1);
    SC::Receive_Caps(record, result_caps);
    SC::Invoke_Capability(record);
    SC::Delete_Cap(launch);
    const int count = Inv::Sent_Cap_Count(record);
    if (Inv::Failed(record) || !Inv::Has_Flag(record, Inv::Invocation_Flag::SEND_WORDS) ||
        count == 0 || SC::Get_Word_32(record, 0) != 0) {
        if (!Inv::Failed(record))
            for (int i = 0; i < count; ++i)
                SC::Delete_Cap(record.Caps[static_cast<std::size_t>(i)]);
        return started;
    }
    started.Ok = true;
    SC::Copy_Received_Caps(record, 0, started.Results);
    return started;
}

bool Start_Http() {
    const Cap reader = Find_Command("http_reader");
    const std::array roles{Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Role{"Caps.Create_Signal", Kernel_Caps::Create_Signal},
                           Role{"Reader_Launch", reader}};
    const Started started = Launch_By_Name("http", roles, 1);
    SC::Delete_Cap(reader);
    state.Kept.Http = started.Results[0];
    return started.Ok;
}

bool Start_Observe() {
    const Boot_Modules::Interfaces& modules = Modules();
    if (modules.Memory_Observer == 0 || modules.Store_Observer == 0)
        return false;
    const std::array roles{Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Role{"Caps.Rescind_Cap", Kernel_Caps::Rescind},
                           Role{"Processes.Process_Readings", Kernel_Caps::Process_Readings},
                           Role{"Processes.Memory_Observer_Service", modules.Memory_Observer},
                           Role{"Storage.Store_Observer_Service", modules.Store_Observer}};
    const Started started = Launch_By_Name("observe", roles, 2);
    state.Kept.Statistics = started.Results[0];
    state.Kept.Observing = started.Results[1];
    return started.Ok;
}

bool Start_Kinds() {
    const Cap kinds_command = Find_Command("kinds");
    const Cap records = Find_Command("records");
    if (kinds_command == 0 || records == 0) {
        SC::Delete_Cap(kinds_command);
        SC::Delete_Cap(records);
        return false;
    }
    SC::Delete_Cap(kinds_command);
    const std::array roles{Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Role{"Caps.Cap_Set_Service", Handed().Cap_Set_Server}};
    const Started started = Launch_By_Name("kinds", roles, 2);
    if (!started.Ok) {
        SC::Delete_Cap(records);
        return false;
    }
    Delete_Results(started, 1);
    Kinds_Client::Kind_Registry_Client registry{};
    Kinds_Client::Initialize(registry, started.Results[0]);
    Kinds_Client::Add_Kind(
        registry, Vorn::Interfaces::Records::Records_Kind::Records_Kind_Interface, records);
    if (!Kinds_Client::Last_Call_Failed())
        state.Kept.Kinds = Invoke_For_Cap(started.Results[0], {Kind_Table_Ancestor});
    Kinds_Client::Close(registry);
    SC::Delete_Cap(records);
    return state.Kept.Kinds != 0;
}

bool Start_Auth() {
    const Restore_Requests::Handed_Over& handed = Handed();
    const std::array roles{Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Role{"Commands.Find_Command", handed.Commands},
                           Role{"Caps.Cap_Set_Service", handed.Cap_Set_Server},
                           Role{"Time.Clock_Service", handed.Clock},
                           Role{"Kinds", state.Kept.Kinds}};
    const Started started = Launch_By_Name("auth", roles, 3);
    state.Kept.Auth = started.Results[0];
    state.Kept.User_Creation = started.Results[1];
    state.Kept.Auth_Replacement = started.Results[2];
    return started.Ok;
}

bool Start_Rights() {
    const Restore_Requests::Handed_Over& handed = Handed();
    if (handed.Clock_Admin == 0)
        return false;
    const Cap observer = System_Observer();
    // The standard output role takes a Writer: console 1, whose Write is init's output stream.
    const std::array roles{Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Role{"Streams.Standard_Output", Modules().Console_1},
                           Role{"Time.Clock_Admin_Service", handed.Clock_Admin},
                           Role{"Processes.System_Observer_Service", observer}};
    const Started started = Launch_By_Name("rights", roles, 2);
    SC::Delete_Cap(observer);
    state.Kept.Rights = started.Results[0];
    state.Kept.Policy = started.Results[1];
    return started.Ok;
}

bool Start_Files(Cap kinds, Cap& directory, Cap& admin) {
    directory = 0;
    admin = 0;
    const Cap file = Find_Command("file");
    const Cap directories = Find_Command("directory");
    const Restore_Requests::Handed_Over& handed = Handed();
    const std::array roles{Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Role{"Caps.Cap_Set_Service", handed.Cap_Set_Server},
                           Role{"Time.Clock_Service", handed.Clock},
                           Role{"File_Launch", file},
                           Role{"Directory_Launch", directories},
                           Role{"Kinds", kinds}};
    const Started started = Launch_By_Name("directory", roles, 3);
    SC::Delete_Cap(file);
    SC::Delete_Cap(directories);
    if (!started.Ok)
        return false;
    SC::Delete_Cap(started.Results[1]);
    directory = started.Results[0];
    admin = started.Results[2];
    return directory != 0;
}

Cap Create_System_Directory() {
    const Cap fennow_command = Find_Command("Fennow");
    SC::Delete_Cap(fennow_command);
    if (fennow_command == 0)
        return 0;
    Cap directory = 0;
    Cap admin = 0;
    if (!Start_Files(state.Kept.Kinds, directory, admin))
        return 0;
    const std::array roles{Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Role{"Time.Clock_Service", Handed().Clock}};
    const Started fennow = Launch_By_Name("Fennow", roles, 2);
    if (!fennow.Ok)
        return 0;
    Library::Add_Special(directory, "null", fennow.Results[0]);
    Library::Link(admin, "null-directory", fennow.Results[1]);
    if (const Cap root = Library::Root_Directory(); root != 0)
        Library::Link(admin, "library", root);
    Library::Put_File(directory, admin, "version", Library::Version_Text());
    Library::Put_File(directory, admin, "views", "");
    return Invoke_For_Cap(directory, {Fixed_Directory_Ancestor});
}

void Install_Display_Settings() {
    const Cap sessions = Handed().Sessions;
    if (sessions == 0)
        return;
    const Cap settings_directory = Library::Directory_Of("display/settings");
    if (settings_directory == 0)
        return Put_Default("init: no display settings in the library\n");
    const Cap settings = Invoke_For_Cap(settings_directory, {Tree_Ancestor});
    const Cap method = SC::Get_Interface_Cap(sessions, Sessions_Settings_Method);
    Invocation_Record record;
    SC::Initialize_Send(record, method);
    SC::Send_Cap(record, settings);
    SC::Invoke_Capability(record);
    SC::Delete_Cap(method);
    SC::Delete_Cap(settings);
}

void Launch_Console_Lock() {
    const Restore_Requests::Handed_Over& handed = Handed();
    if (handed.Console_Lock == 0)
        return;
    Put_Default("launching the console lock\n");
    const std::array roles{Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Role{"Caps.Create_Signal", Kernel_Caps::Create_Signal},
                           Role{"Commands.Find_Command", handed.Commands},
                           Role{"Time.Timer_Service", Modules().Timer},
                           Role{"Console_Lock", handed.Console_Lock},
                           Role{"Auth", state.Kept.Auth}};
    const Started started = Launch_By_Name("lock", roles, 1);
    state.Kept.Lock = started.Results[0];
    if (!started.Ok)
        Put_Default("init: unable to launch the console lock\n");
}

bool Start_Supervisor() {
    const Restore_Requests::Handed_Over& handed = Handed();
    const Results& kept = state.Kept;
    const std::array roles{Role{"Screens.Console", handed.Console},
                           Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Role{"Caps.Rescind_Cap", Kernel_Caps::Rescind},
                           Role{"Caps.Create_Signal", Kernel_Caps::Create_Signal},
                           Role{"Commands.Find_Command", handed.Commands},
                           Role{"Time.Timer_Service", Modules().Timer},
                           Role{"Time.Clock_Service", handed.Clock},
                           Role{"Users.Rights_Service", kept.Rights},
                           Role{"Files.System_Directory", kept.System_Directory},
                           Role{"Network.Remote_Hosts_Service", handed.Remote_Hosts},
                           Role{"Network.Status_Service", handed.Network_Status},
                           Role{"Network.Resolver_Service", handed.Resolver},
                           Role{"Network.HTTP_Service", kept.Http},
                           Role{"Processes.System_Statistics_Service", kept.Statistics},
                           Role{"Processes.Observing_Service", kept.Observing},
                           Role{"Auth", kept.Auth},
                           Role{"Sessions", handed.Sessions},
                           Role{"Lock", kept.Lock}};
    const Started started = Launch_By_Name("supervisor", roles, 1);
    state.Kept.Supervisor = started.Results[0];
    return started.Ok;
}

void Complete_Install() {
    Boot_Modules::Launch_Last_Boot_Module();
    Put_Default("completed initial install\n");
    Start_Servers();
    Users::Create_First_User();
    Users::Wait_For_Enter(Handed().Console, "\nThe system is installed. Press enter to reboot.\n");
    Launch_Console_Lock();
    Put_Default("launching the console supervisor\n");
    if (!Start_Supervisor())
        Put_Default("init: unable to launch the console supervisor\n");
    Boot_Modules::Stop_Corvash();
    Put_Default("install complete; restarting from hd0\n");
    if (Wait_For_Checkpoint()) {
        Sleep(Restart_Wait);
        Invoke_Kernel(Kernel_Caps::Restart);
    }
    if (state.Kept.Supervisor != 0) {
        const Cap first = SC::Get_Interface_Cap(state.Kept.Supervisor, 0);
        Invoke(first);
        SC::Delete_Cap(first);
    }
    Put_Default("init: exiting\n");
    End();
}

} // namespace Vorn::Init::System_Servers
