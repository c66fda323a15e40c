// The holders' and Vetrum's launches: program, bank and roles in their fixed order.
#include "programs/init/init_holders.hpp"

#include <array>

#include "library/kernel/system_calls.hpp"
#include "programs/init/init_boot_modules.hpp"
#include "programs/init/init_cap_requests.hpp"
#include "programs/init/init_restore_requests.hpp"
#include "programs/init/init_self_tests.hpp"
#include "programs/init/init_system_servers.hpp"

namespace Vorn::Init::Holders {

namespace SC = Vorn::System_Calls;
using Self_Tests::Cap_Role;
using Self_Tests::Word_Role;

namespace {

const Restore_Requests::Handed_Over& Handed() {
    return Restore_Requests::Kept();
}

// The launch of the program in the bank with the roles; no result caps are asked for.
bool Start(std::string_view program, Cap bank, std::span<const Cap_Role> roles) {
    return Self_Tests::Launch(program, bank, roles, std::span<const Word_Role>{}, 0).Ok;
}

// A holder of its own bank, with the create-endpoint cap and init's output stream.
bool Start_In_Bank(std::string_view program, std::uint64_t limit, Word size) {
    const Cap bank = Cap_Requests::Create_Bank(limit, size);
    if (bank == 0)
        return false;
    const std::array roles{Cap_Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Cap_Role{"Streams.Standard_Output", Default_Stream()}};
    const bool started = Start(program, bank, roles);
    // The bank is the holder's now: init keeps no cap of it.
    SC::Delete_Cap(bank);
    return started;
}

} // namespace

bool Launch_Kelvane() {
    return Start_In_Bank("Kelvane", 25600, 128);
}

bool Launch_Tolvern() {
    return Start_In_Bank("Tolvern", 2048, 128);
}

bool Launch_Sorvane() {
    const Cap commands = Handed().Commands;
    const Cap command = System_Servers::Find_Command("Sorvane");
    if (command == 0 || commands == 0)
        return SC::Delete_Cap(command), false;
    // One derivation made and deleted first, so that the parent is not the commands cap's
    // first child.
    SC::Delete_Cap(Self_Tests::Derive(commands));
    const Cap parent = Self_Tests::Derive(commands);
    const Cap child = Self_Tests::Derive(parent);
    bool started = false;
    if (parent != 0 && child != 0) {
        const std::array roles{Cap_Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                               Cap_Role{"Streams.Standard_Output", Default_Stream()},
                               Cap_Role{"Caps.Rescind_Cap", Kernel_Caps::Rescind},
                               Cap_Role{"Parent", parent}, Cap_Role{"Child", child}};
        started = Self_Tests::Send_Launch(Self_Tests::Create_Launch(command, 0), roles,
                                          std::span<const Word_Role>{}, 0)
                      .Ok;
    }
    SC::Delete_Cap(command);
    SC::Delete_Cap(parent);
    SC::Delete_Cap(child);
    return started;
}

bool Launch_Quellin() {
    if (Handed().Cap_Set_Server == 0)
        return false;
    const std::array roles{Cap_Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Cap_Role{"Streams.Standard_Output", Default_Stream()},
                           Cap_Role{"Commands.Find_Command", Handed().Commands},
                           Cap_Role{"Caps.Cap_Set_Service", Handed().Cap_Set_Server}};
    return Start("Quellin", 0, roles);
}

bool Launch_Drovan() {
    const Cap timer = Boot_Modules::Kept().Timer;
    if (timer == 0)
        return false;
    const std::array roles{Cap_Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Cap_Role{"Streams.Standard_Output", Default_Stream()},
                           Cap_Role{"Caps.Create_Signal", Kernel_Caps::Create_Signal},
                           Cap_Role{"Time.Timer_Service", timer}};
    return Start("Drovan", 0, roles);
}

bool Launch_Vetrum() {
    const Restore_Requests::Handed_Over& handed = Handed();
    // Vetrum takes its storage as a kernel bank (Storage.Bank): the kernel's bank beneath a new
    // bank of the store's, which Vetrum's bank tests make sub-banks of, limit and destroy.
    const Cap store_bank = Cap_Requests::Create_Bank(16, 8);
    const Cap storage = Cap_Requests::Kernel_Bank_Of(store_bank);
    const std::array roles{Cap_Role{"Streams.Standard_Output", Default_Stream()},
                           Cap_Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Cap_Role{"Commands.Find_Command", handed.Commands},
                           Cap_Role{"Time.Clock_Service", handed.Clock},
                           Cap_Role{"Storage.Storage_Service", storage},
                           Cap_Role{"Screens.Screen_Service", handed.Screen},
                           Cap_Role{"Caps.Create_Signal", Kernel_Caps::Create_Signal},
                           Cap_Role{"Caps.Cap_Set_Service", handed.Cap_Set_Server},
                           Cap_Role{"Processes.Replace_Process", Boot_Modules::Kept().Mem_Replacer},
                           Cap_Role{"Time.Timer_Service", Boot_Modules::Kept().Timer},
                           Cap_Role{"Network.Remote_Hosts_Service", handed.Remote_Hosts},
                           Cap_Role{"Network.Status_Service", handed.Network_Status},
                           Cap_Role{"Network.Resolver_Service", handed.Resolver},
                           Cap_Role{"Network.HTTP_Service", System_Servers::Kept().Http}};
    const bool started = Start("Vetrum", 0, roles);
    SC::Delete_Cap(storage);
    SC::Delete_Cap(store_bank);
    return started;
}

} // namespace Vorn::Init::Holders
