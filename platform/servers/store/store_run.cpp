// The store module's main procedure: caps console 1, kernel caps 17 (the prime bank) and 36 (a
// process's bank by its object id, when the kernel has it), the create-signal cap and mem's
// heap and its bounds, in init's order. It publishes its seven interfaces and serves for ever.
// The checkpoint module's view is answered with an error: the kernel writes the storage tables of
// its regions itself.
#include "library/interfaces/modules/store_interface_3.hpp"
#include "platform/servers/store/store.hpp"

namespace {

namespace Module = Vorn::Platform::Boot_Module;
namespace S = Vorn::Platform::Store;

Vorn::Server::Server_Context context;

void Refuse(Vorn::Server::Server_Context&, Vorn::Invocation::Invocation_Record& record) {
    Vorn::Server::Reply_Error(record, Vorn::Invocation::Error_Kind::INVALID_OPERATION);
}

bool Any(Vorn::Server::Server_Context&, Vorn::Server::Identifier) {
    return true;
}

} // namespace

int main() {
    Module::Start();
    static Module::Console console(Module::Given_Cap(1));
    static S::Store store(context, console, Module::Given_Cap(2), Module::Given_Cap(3));
    store.Serve();
    static S::Storage_Restore restoring(context, Module::Given_Cap(3));
    S::M::Storage_Restore::Server::Attach(context, restoring);
    Vorn::Server::Register_Context_Handler(
        context, S::M::Store_Interface_3::Store_Interface_3_Interface, Refuse, Any);
    for (const auto id :
         {S::M::Store::Store_Interface, S::M::Store_Interface_2::Store_Interface_2_Interface,
          S::M::Store_Interface_3::Store_Interface_3_Interface,
          S::M::Store_Interface_4::Store_Interface_4_Interface,
          S::M::Storage_Restore::Storage_Restore_Interface,
          S::M::Process_Banks::Process_Banks_Interface,
          S::M::Store_Observer::Store_Observer_Interface})
        Module::Publish(id);
    Vorn::Server::Start_Server(context);
}
