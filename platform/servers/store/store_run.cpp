// The store module's main procedure: caps console 1, kernel caps 17 (the prime bank) and 36 (a
// process's bank by its object id, when the kernel has it), the create-signal cap and mem's
// heap and its bounds, in init's order. It publishes its seven interfaces and serves for ever.
// The checkpoint's two (the storage tables and the storage side of a restore) are answered with
// an error until the checkpoint writes them.
#include "library/interfaces/modules/storage_restore.hpp"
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
    for (const auto id : {S::M::Store_Interface_3::Store_Interface_3_Interface,
                          S::M::Storage_Restore::Storage_Restore_Interface})
        Vorn::Server::Register_Context_Handler(context, id, Refuse, Any);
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
