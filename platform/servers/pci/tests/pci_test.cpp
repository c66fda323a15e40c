// The PCI module on the host kernel, started as init starts it with the configuration ports,
// driven by its probe over the machine's configuration space.
#include "library/interfaces/modules/pci.hpp"
#include "platform/servers/boot_caps/machine_host.hpp"

namespace {

using Vorn::Platform::Boot_Caps::Machine_Host;

using Pci_Module = Machine_Host;

TEST_F(Pci_Module, FindsTheMachinesDevicesAndKeepsToTheCommandRegisterRule) {
    ASSERT_TRUE(started);
    // Console 1, then the ports as init makes them: 16#CF8# and 16#CFC# for 32-bit writes,
    // 16#CFC# for 32-bit reads.
    const auto module = Start_Module(
        "pci", VORN_PCI,
        Cap_Set("none\nport 1 2 0xcf8 0xcf8\nport 1 2 0xcfc 0xcfc\nport 2 2 0xcfc 0xcfc\n"));
    const auto pci = Published(module, Vorn::Interfaces::Modules::Pci::Pci_Interface);
    ASSERT_NE(pci, 0u);
    const auto report = Run_Probe(VORN_PCI_PROBE, {pci});
    Expect_Passed(report, {"the IDE controller is found", "its configuration dword 0 holds its ids",
                           "BAR 4 is 16 I/O ports at a base that is not 0",
                           "the sizing left BAR 4 as it was", "its interrupt line is 14",
                           "the command register is written back unchanged",
                           "the command register takes the bits of 16#407#",
                           "the host bridge is found too", "refused: no second IDE controller",
                           "refused: no PIIX4 controller", "refused: a command bit outside 16#407#",
                           "refused: a write of another register", "refused: a dword past 63",
                           "refused: a BAR past 5", "the refused writes changed nothing"});
    EXPECT_TRUE(kernel.Alive(module));
}

} // namespace
