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

// Starts as a boot module starts and takes the caps init put in its set, in their order.
std::vector<Vorn::Invocation::Cap> Given_Caps(int count) {
    Vorn::Platform::Boot_Module::Start();
    std::vector<Vorn::Invocation::Cap> caps;
    for (int k = 1; k <= count; ++k)
        caps.push_back(
            Vorn::Platform::Boot_Module::Given_Cap(static_cast<Vorn::Invocation::Word>(k)));
    return caps;
}

} // namespace

int main() {
    try {
        const auto caps = Given_Caps(Pci::Module_Caps);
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
