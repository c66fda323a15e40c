// A partition server's main procedure: caps console 1 and hd0, in init's order. It publishes
// its setup interface and its block device, and serves for ever.
#include "library/kernel/system_calls.hpp"
#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/partition_server/partition_server.hpp"

namespace {

namespace Module = Vorn::Platform::Boot_Module;
namespace PS = Vorn::Platform::Partition_Server;

Vorn::Server::Server_Context context;
// Larger than a boot module's own: a transfer of Max_Transfer bytes lands in it whole.
alignas(16) std::uint8_t invoke_buffer[PS::Buffer_Size];

} // namespace

int main() {
    Module::Start();
    Vorn::System_Calls::Use_Buffer(invoke_buffer, sizeof invoke_buffer);
    Module::Console console(Module::Given_Cap(1));
    static PS::Partition partition(context, Module::Given_Cap(2));
    PS::Setup::Server::Attach(context, partition);
    PS::Block_Device::Server::Attach(context, partition);
    Module::Publish(PS::Setup::Partition_Setup_Interface);
    Module::Publish(PS::Block_Device::Block_Device_Interface);
    Vorn::Server::Start_Server(context);
}
