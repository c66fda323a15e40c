// The kernel caps mem is given for the boot modules' memory: kernel cap 3, the heaps of the boot
// modules by their owner numbers, and kernel cap 4, the readings of the kernel's pages that
// mem's memory observer answers from.
//
// Kernel cap 3: the word Owner answers the Processes.Heap of the live boot module created with
// that owner number (the last made, when there were several); (Owner, 1) answers two words, the
// heap's first page and the pages it may grow to. Refused when no live module has that owner.
//
// Kernel cap 4: no words answers six, all the machine's pages (its memory, and its swap
// partition's pages when the memory is a budget of resident pages), those not in use and those
// written since the last checkpoint (64 bits each, low word first): the pages in use are the
// first megabyte (the machine's own: the real-mode tables, device pages and ROM) and those
// charged to the banks (heaps, committed region pages, unsaved memory); the written ones are the
// charged ones, with no checkpoint taken yet every one of them written since. The two words of an
// object id answer the pages the process of that object id maps (its heap and its segments), two
// words; 0 for an id no live process has.
#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"
#include "platform/machine/machine.hpp"

namespace Vorn::Host_Kernel {

namespace {

// The machine's memory without one attached (the machine's own default).
constexpr std::uint64_t Default_Memory_MiB = 128;
constexpr std::uint64_t Pages_Per_MiB = 1024 * 1024 / Wire::Page_Size;
// The first megabyte: the machine's own, never free.
constexpr std::uint64_t Low_Memory_Pages = Pages_Per_MiB;

std::string Describe_Boot_Heaps(const State&, const Object&) {
    return "the boot modules' heaps";
}

Process* Module_Of_Owner(State& k, Word owner) {
    Process* found = nullptr;
    if (owner == 0)
        return nullptr;
    k.processes.For_Each([&](Process_Ref, Process& p) {
        if (p.run != Run::DEAD && p.owner == owner &&
            (found == nullptr || p.object_id > found->object_id))
            found = &p;
    });
    return found;
}

void Give_Boot_Heap(Request& c) {
    Process* module = c.count >= 1 ? Module_Of_Owner(c.kernel, c.words[0]) : nullptr;
    if (module == nullptr || c.count > 2 || (c.count == 2 && c.words[1] != 1)) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    if (c.count == 2) {
        c.Words({module->heap_base, module->heap_limit});
        return;
    }
    c.Give(Object{Kind::HEAP, module->id.Value(), 0});
}

std::string Describe_Page_Readings(const State&, const Object&) {
    return "memory readings";
}

std::uint64_t Mapped_Pages(const Process& p) {
    std::uint64_t pages = p.heap_bound - p.heap_base;
    for (const Segment& s : p.segments)
        pages += s.end - s.first;
    return pages;
}

void Read_Memory(Request& c) {
    State& k = c.kernel;
    if (c.count == 2) {
        const Invocation::Object_Id id = c.Word_64(0);
        std::uint64_t pages = 0;
        k.processes.For_Each([&](Process_Ref, const Process& p) {
            if (id != 0 && p.run != Run::DEAD && p.object_id == id)
                pages = Mapped_Pages(p);
        });
        c.Words({static_cast<Word>(pages), static_cast<Word>(pages >> 32)});
        return;
    }
    if (c.count != 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    const std::uint64_t mib =
        k.machine.pc != nullptr ? k.machine.pc->Options().Memory_MiB : Default_Memory_MiB;
    // With a resident-page budget the machine's pages are its memory and its swap partition's.
    const std::uint64_t all = mib * Pages_Per_MiB + (k.pager.Active() ? k.pager.Swap_Pages() : 0);
    const std::uint64_t charged = std::min(all, k.storage.Usage(k.storage.Prime()).Pages);
    const std::uint64_t used = std::min(all, charged + std::min(all, Low_Memory_Pages));
    c.Words({static_cast<Word>(all), static_cast<Word>(all >> 32), static_cast<Word>(all - used),
             static_cast<Word>((all - used) >> 32), static_cast<Word>(charged),
             static_cast<Word>(charged >> 32)});
}

} // namespace

const Kind_Operations Boot_Heaps_Kind{
    .Describe = Describe_Boot_Heaps,
    .Invoke = Give_Boot_Heap,
};

const Kind_Operations Page_Readings_Kind{
    .Describe = Describe_Page_Readings,
    .Invoke = Read_Memory,
};

} // namespace Vorn::Host_Kernel
