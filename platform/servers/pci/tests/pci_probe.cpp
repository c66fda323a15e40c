// The PCI module's probe: finds the machine's devices through the generated Pci client and
// reads and writes an IDE controller's configuration as init's PCI test and its device grants
// do, with the refusals in a table. Its launch call brings the module's Pci interface.
#include <functional>
#include <string>

#include "library/interfaces/modules/pci_client.hpp"
#include "library/interfaces/modules/pci_device_client.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace Modules = Vorn::Interfaces::Modules;
using Pci_Client = Modules::Pci::Client::Pci_Client;
using Device_Client = Modules::Pci_Device::Client::Pci_Device_Client;
using namespace Vorn::Testing::Standin_Probe;

} // namespace

// The checks share one open client and run in order: the command register value set halfway down
// is what the last check expects to find again.
int main() {
    const Launch_Call call = Receive_Launch_Call();
    Pci_Client pci(call.Caps.at(0));

    Device_Client ide = pci.Find(0x8086, 0x7010, 0);
    Check("the IDE controller is found", [&](std::string& what) {
        what = std::to_string(ide.Vendor_Id()) + ":" + std::to_string(ide.Device_Id());
        return ide.Vendor_Id() == 0x8086 && ide.Device_Id() == 0x7010;
    });
    Check("its configuration dword 0 holds its ids", [&](std::string& what) {
        // The device id fills the upper 16 bits and the vendor id the lower, so the dword expected
        // here is 0x70108086.
        const Word id = ide.Read_Config(0);
        what = std::to_string(id);
        return id == (0x7010u << 16 | 0x8086u);
    });
    Check("BAR 4 is 16 I/O ports at a base that is not 0", [&](std::string& what) {
        const auto bar = ide.Bar(4);
        what = std::to_string(bar.Is_Io) + " " + std::to_string(bar.Base) + " " +
               std::to_string(bar.Size);
        return bar.Is_Io && bar.Base != 0 && bar.Size == 16;
    });
    Check("the sizing left BAR 4 as it was", [&](std::string& what) {
        // The base address registers start at dword 4 of the configuration header, so BAR 4 is
        // dword 4 + 4 = 8.
        const Word bar = ide.Read_Config(8); // BAR 4
        what = std::to_string(bar);
        // The two low bits of an I/O BAR are flags, not address, and bit 0 set marks I/O space: a
        // raw 0xC001 would stand for base 0xC000.
        return (bar & ~Word{3}) == ide.Bar(4).Base && (bar & 1) == 1;
    });
    Check("its interrupt line is 14", [&](std::string& what) {
        what = std::to_string(ide.Interrupt_Line());
        return ide.Interrupt_Line() == 14;
    });
    Check("the command register is written back unchanged", [&](std::string& what) {
        const Word before = ide.Read_Config(1);
        // The mask keeps the write within the bits the device takes. The upper half of dword 1 is
        // the status register, so only the low 16 bits are compared afterwards.
        ide.Write_Config(1, before & 0x407);
        const Word after = ide.Read_Config(1);
        what = std::to_string(before) + " -> " + std::to_string(after);
        return (after & 0xFFFF) == (before & 0x407);
    });
    Check("the command register takes the bits of 16#407#", [&](std::string& what) {
        // 0x405 is interrupt disable (0x400), bus master (4) and I/O (1), with memory enable (2)
        // left clear. The value stays in the register for the last check.
        ide.Write_Config(1, 0x405);
        const Word after = ide.Read_Config(1) & 0xFFFF;
        what = std::to_string(after);
        return after == 0x405;
    });
    Check("the host bridge is found too", [&](std::string& what) {
        Device_Client bridge = pci.Find(0x8086, 0x1237, 0);
        what = std::to_string(bridge.Device_Id());
        const bool ok = bridge.Device_Id() == 0x1237;
        bridge.Close();
        return ok;
    });

    struct Refusal {
        const char* What;
        std::function<void()> Call;
    };
    // The Find rows close the client they get, so that a search which wrongly succeeds leaves no
    // cap open. 0x100 is bit 8, which 0x407 lacks.
    const Refusal refusals[] = {
        {"no second IDE controller", [&] { pci.Find(0x8086, 0x7010, 1).Close(); }},
        {"no PIIX4 controller", [&] { pci.Find(0x8086, 0x7111, 0).Close(); }},
        {"a command bit outside 16#407#", [&] { ide.Write_Config(1, 0x100); }},
        {"a write of another register", [&] { ide.Write_Config(8, 0xFFFF'FFFF); }},
        {"a dword past 63", [&] { ide.Read_Config(64); }},
        {"a BAR past 5", [&] { ide.Bar(6); }},
    };
    for (const Refusal& refusal : refusals)
        Check(std::string("refused: ") + refusal.What, [&](std::string& what) {
            what = Failure(refusal.Call);
            return what != "none";
        });
    // Has to run after the 0x405 check and the refusals: a command write of 0x100 that got through
    // would show in the low 16 bits, and all ones written to BAR 4 would change its base.
    Check("the refused writes changed nothing", [&](std::string& what) {
        const Word command = ide.Read_Config(1) & 0xFFFF;
        const Word bar = ide.Read_Config(8); // BAR 4
        what = std::to_string(command) + " " + std::to_string(bar);
        return command == 0x405 && (bar & ~Word{3}) == ide.Bar(4).Base;
    });
    ide.Close();
    Finish(call);
}
