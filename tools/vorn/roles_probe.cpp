// vorn_roles_probe: what vorn run gives a program for its roles on the system's servers,
// written one line a role, each checked by using it.
#include <string>

#include "library/interfaces/caps/releasable_cap_set_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "tools/vorn/vorn_roles_probe_main.hpp"

namespace Vorn::Tools::Roles_Probe {

namespace {

// Reports, role by role, whether the finder, the storage bank and the cap set service given to the
// program work when used. Run makes a real call on each role and passes the outcome to Line, which
// flushes at once, so earlier results are out before the next role is tried. Each role has its own
// try block, so an Invocation_Error becomes that role's line and the later roles are still tried.
void Line(const std::string& text) {
    namespace Stdio = Crtl::Stdio;
    const std::string line = text + "\n";
    Stdio::fwrite(line.data(), 1, line.size(), Stdio::Standard_Output_Stream);
    Stdio::fflush(Stdio::Standard_Output_Stream);
}

} // namespace

void Run(Interfaces::Commands::Lookup::Client::Lookup_Client& Find_Command,
         Interfaces::Storage::Bank::Client::Bank_Client& Storage_Service,
         Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client& Cap_Set_Service,
         std::string_view Command) {
    const std::string command(Command);
    try {
        auto launcher = Find_Command.Find(command);
        const std::string metadata = launcher.Metadata();
        // The leading newline makes the match start a line, so a "command " on the very first line
        // is not found. With "a\ncommand ls\nb", at is 1 and the next newline is 12, so 10
        // characters, "command ls", are taken. With no later newline the count is huge and substr
        // stops at the end.
        const std::size_t at = metadata.find("\ncommand ");
        Line("finder: " + command + ": " +
             (at == std::string::npos
                  ? "no command line"
                  : metadata.substr(at + 1, metadata.find('\n', at + 1) - at - 1)));
    } catch (const Interfaces::Objects::Invocation_Error& e) {
        Line("finder: " + command + ": " + e.what());
    }
    try {
        auto bank = Storage_Service.Create_Sub_Bank(1, 0);
        auto region = bank.Reserve_Storage(4096);
        // The usage is asked of the parent bank while the sub-bank and its region are still in
        // scope.
        const auto usage = Storage_Service.Get_Usage();
        Line("bank: " + std::to_string(usage.Count_2) + " regions");
    } catch (const Interfaces::Objects::Invocation_Error& e) {
        Line(std::string("bank: ") + e.what());
    }
    try {
        auto set =
            Interfaces::Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client::To_Client(
                Cap_Set_Service.Create_In(Storage_Service));
        set.Append(Storage_Service.Bank_Cap());
        Line("cap sets: a set of " + std::to_string(set.Length()));
    } catch (const Interfaces::Objects::Invocation_Error& e) {
        Line(std::string("cap sets: ") + e.what());
    }
}

} // namespace Vorn::Tools::Roles_Probe
