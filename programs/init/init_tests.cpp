// The test sequence of a test install: each test with the caps init holds for it.
#include "programs/init/init_tests.hpp"

#include <array>
#include <string_view>

#include "programs/init/init.hpp"
#include "programs/init/init_boot_modules.hpp"
#include "programs/init/init_holders.hpp"
#include "programs/init/init_kernel_tests.hpp"
#include "programs/init/init_probe_tests.hpp"
#include "programs/init/init_replacement_tests.hpp"
#include "programs/init/init_restore_requests.hpp"
#include "programs/init/init_system_servers.hpp"

namespace Vorn::Init::Tests {

namespace {

struct Install_Test {
    // Written when the test fails.
    std::string_view Failure;
    // Written whatever the result, PASS or FAIL after it (empty: only the failure line).
    std::string_view Result_Head;
    bool (*Run)();
};

bool Derive() {
    const Restore_Requests::Handed_Over& handed = Restore_Requests::Kept();
    return Kernel_Tests::Derive_Test(handed.Find, Kernel_Caps::Derive, Kernel_Caps::Rescind,
                                     Kernel_Caps::Delete, handed.Cap_Set_Server);
}

bool Dma() {
    return Kernel_Tests::Dma_Test();
}

bool Process_Readings() {
    return Kernel_Tests::Process_Readings_Test();
}

bool Pci() {
    return Kernel_Tests::Pci_Test(Boot_Modules::Kept().Pci);
}

bool Swap() {
    return Probe_Tests::Swap_Test(Restore_Requests::Kept().Find);
}

bool Hand_Over() {
    return Probe_Tests::Hand_Over_Test(Restore_Requests::Kept().Find,
                                       Boot_Modules::Kept().Process_Banks);
}

bool Page() {
    return Probe_Tests::Page_Test(Restore_Requests::Kept().Find, Boot_Modules::Kept().Checkpoint);
}

bool Observer() {
    return Probe_Tests::Observer_Test(Restore_Requests::Kept().Find,
                                      Boot_Modules::Kept().Store_Banks,
                                      System_Servers::Kept().Observing);
}

bool Observer_Sources() {
    return Probe_Tests::Observer_Sources_Test(Boot_Modules::Kept().Memory_Observer,
                                              Boot_Modules::Kept().Store_Observer);
}

bool Statistics() {
    return Probe_Tests::Statistics_Test(System_Servers::Kept().Statistics);
}

constexpr std::array Sequence{
    Install_Test{"init: derive test failed\n", {}, Derive},
    Install_Test{"init: dma test failed\n", {}, Dma},
    Install_Test{"init: process readings test failed\n", {}, Process_Readings},
    Install_Test{"init: pci test failed\n", {}, Pci},
    Install_Test{"init: swap test failed\n", {}, Swap},
    Install_Test{"init: hand over test failed\n", {}, Hand_Over},
    Install_Test{"init: page test failed\n", {}, Page},
    Install_Test{"init: Kelvane did not start\n", {}, Holders::Launch_Kelvane},
    Install_Test{"init: Tolvern did not start\n", {}, Holders::Launch_Tolvern},
    Install_Test{"init: Sorvane did not start\n", {}, Holders::Launch_Sorvane},
    Install_Test{{}, "init: file replace test: ", Replacement_Tests::File_Replace_Test},
    Install_Test{"init: self tests failed\n", {}, Holders::Launch_Vetrum},
    Install_Test{{}, "init: user replace test: ", Replacement_Tests::User_Replace_Test},
    Install_Test{"init: Quellin did not start\n", {}, Holders::Launch_Quellin},
    Install_Test{"init: Drovan did not start\n", {}, Holders::Launch_Drovan},
    Install_Test{"init: observer sources test failed\n", {}, Observer_Sources},
    Install_Test{"init: statistics test failed\n", {}, Statistics},
    Install_Test{"init: observer test failed\n", {}, Observer},
};

} // namespace

void Run_Install_Tests() {
    for (const Install_Test& test : Sequence) {
        const bool passed = test.Run();
        if (!test.Result_Head.empty())
            Put_Line({test.Result_Head, passed ? "PASS\n" : "FAIL\n"});
        else if (!passed)
            Put_Default(test.Failure);
    }
}

bool Auth_Replace_Test(std::string_view name, std::string_view password) {
    return Replacement_Tests::Auth_Replace_Test(name, password);
}

} // namespace Vorn::Init::Tests
