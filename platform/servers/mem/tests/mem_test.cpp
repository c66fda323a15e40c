// mem on the host kernel, started as init starts it with its sixteen caps: every cap init
// fetches is there at its index, and each answers with what mem knows of the kernel's pages,
// the boot modules' heaps and a restore, or refuses, as its definition says.
#include "library/interfaces/modules/mem_builder_memory.hpp"
#include "library/interfaces/modules/mem_checkpoint_memory.hpp"
#include "library/interfaces/modules/mem_heap_bounds.hpp"
#include "library/interfaces/modules/mem_memory_restore.hpp"
#include "library/interfaces/modules/mem_page_log_memory.hpp"
#include "library/interfaces/modules/mem_page_log_receiver.hpp"
#include "library/interfaces/modules/mem_process_banks_receiver.hpp"
#include "library/interfaces/modules/mem_restore_memory.hpp"
#include "library/interfaces/modules/memory_observer.hpp"
#include "library/interfaces/processes/heap.hpp"
#include "library/interfaces/processes/replacer.hpp"
#include "platform/servers/boot_caps/machine_host.hpp"

namespace {

using Vorn::Platform::Boot_Caps::Machine_Host;
namespace M = Vorn::Interfaces::Modules;
namespace P = Vorn::Interfaces::Processes;

using Mem_Module = Machine_Host;

TEST_F(Mem_Module, PublishesEveryCapInitFetchesAndEachAnswersFromTheKernel) {
    ASSERT_TRUE(started);
    // Module 2, made by the probe through kernel cap 1 with owner 7: a program that just serves.
    Vorn::Host_Kernel::Boot_Options boot;
    boot.Modules = {{2, VORN_TIMER}};
    kernel.Set_Boot(boot);
    // Console 1, kernel caps 3 and 4, then the other numbers init hands on: of those only 32,
    // the swap cap, whose Replacer the Replacer's front end calls, is used.
    std::string script = "none\ncap 6\ncap 7\nnone\nnone\nnone\nnone\ncap 8\n";
    for (int i = 0; i < 8; ++i)
        script += "none\n";
    const auto mem = Start_Module(
        "mem", VORN_MEM,
        Cap_Set(script, {kernel.Kernel_Cap(3), kernel.Kernel_Cap(4), kernel.Kernel_Cap(32)}));
    // The fourteen fetches, in init's order and at its indexes.
    const std::vector<std::pair<std::uint64_t, Vorn::Invocation::Word>> fetches{
        {M::Mem_Builder_Memory::Mem_Builder_Memory_Interface, 0},
        {M::Mem_Checkpoint_Memory::Mem_Checkpoint_Memory_Interface, 0},
        {M::Mem_Process_Banks_Receiver::Mem_Process_Banks_Receiver_Interface, 0},
        {M::Mem_Restore_Memory::Mem_Restore_Memory_Interface, 0},
        {M::Mem_Page_Log_Receiver::Mem_Page_Log_Receiver_Interface, 0},
        {M::Mem_Page_Log_Memory::Mem_Page_Log_Memory_Interface, 0},
        {M::Mem_Memory_Restore::Mem_Memory_Restore_Interface, 0},
        {P::Replacer::Replacer_Interface, 0},
        {M::Memory_Observer::Memory_Observer_Interface, 0},
        {P::Heap::Heap_Interface, 15},
        {M::Mem_Heap_Bounds::Mem_Heap_Bounds_Interface, 15},
        {P::Heap::Heap_Interface, 9},
        {P::Heap::Heap_Interface, 7},
        {M::Mem_Heap_Bounds::Mem_Heap_Bounds_Interface, 7},
    };
    std::vector<Vorn::Host_Kernel::Host_Cap> caps{kernel.Create_Endpoint_Cap(),
                                                  kernel.Kernel_Cap(1)};
    for (const auto& [id, index] : fetches) {
        const auto cap = Published(mem, id, index);
        EXPECT_NE(cap, 0u) << std::hex << id << " at " << std::dec << index;
        caps.push_back(cap);
    }
    const Vorn::Invocation::Word machine_pages = machine.Options().Memory_MiB * 256;
    const auto report = Run_Probe(VORN_MEM_PROBE, caps, {machine_pages});
    Expect_Passed(report, {"physical memory is the machine's, some of it in use",
                           "a process has the pages it maps, and no object id has none",
                           "a built process may grow its heap over its whole heap window",
                           "the Replacer refuses a cap that is no server's Replaceable",
                           "the receivers take a cap without an answer awaited",
                           "the checkpoint's views refuse until the checkpoint comes",
                           "the restore's end is refused before anything was handed over",
                           "a memory process, its segments and its pages are taken",
                           "the memory side refuses a process number restored already",
                           "the memory side refuses a memory process with no process",
                           "the memory side refuses a segment of an unknown process",
                           "the memory side refuses a segment whose last page is below its first",
                           "the memory side refuses a segment that overlaps another",
                           "the memory side refuses a segment with a region but no region cap",
                           "the memory side refuses a page outside every segment",
                           "the memory side refuses a page of an unknown process",
                           "the memory side refuses a page of no bytes",
                           "the memory side refuses a page count that does not agree",
                           "runs sent without waiting are taken, a refused one is not counted",
                           "a process has at most 32 segments",
                           "the restore ends once, and then takes nothing more",
                           "a boot module's heap is grown through mem",
                           "the heap of an owner no module runs under is refused",
                           "a heap request past the heap's limit is refused"});
    EXPECT_TRUE(kernel.Alive(mem)) << Reports();
}

} // namespace
