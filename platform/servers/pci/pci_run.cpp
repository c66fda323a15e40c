// The PCI module's main procedure: its caps from init, the bus walked, then the bus and its
// devices served for ever.
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/pci/pci_module.hpp"

namespace {

namespace Pci = Vorn::Platform::Pci;

Vorn::Server::Server_Context context;

} // namespace

int main() {
    try {
        const auto caps = Vorn::Platform::Boot_Module::Start_With_Caps(Pci::Module_Caps);
        static Pci::Configuration configuration(caps[Pci::Caps::Address], caps[Pci::Caps::Data_Out],
                                                caps[Pci::Caps::Data_In]);
        static Pci::Bus bus(context, configuration);
        bus.Scan();
        Pci::Serve_Bus(context, bus);
        Vorn::Server::Start_Server(context);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pci: %s\n", error.what());
        return 1;
    }
}
