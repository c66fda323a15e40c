// mem's probe: drives every cap mem publishes through the generated clients (the receivers,
// restore's end and the views whose methods come with the checkpoint by the raw calls init and
// restore make), with the refusals in tables. Its launch call brings the create-endpoint cap,
// kernel cap 1 (boot modules by number; module 2 is a program that just serves), and mem's
// caps in the order init fetches them: builder memory, checkpoint memory, the Process_Banks
// receiver, restore memory, the Page_Log receiver, page-log memory, memory restore, the
// Replacer, the memory observer, heap and bounds 15, heap 9, heap and bounds 7. Its word is
// the machine's pages.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/interfaces/modules/mem_builder_memory_client.hpp"
#include "library/interfaces/modules/mem_heap_bounds_client.hpp"
#include "library/interfaces/modules/mem_memory_restore_client.hpp"
#include "library/interfaces/modules/memory_observer_client.hpp"
#include "library/interfaces/processes/heap_client.hpp"
#include "library/interfaces/processes/process.hpp"
#include "library/interfaces/processes/replacement_client.hpp"
#include "library/interfaces/processes/replacer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
namespace M = Vorn::Interfaces::Modules;
namespace P = Vorn::Interfaces::Processes;
using namespace Vorn::Testing::Standin_Probe;

// Each value is an index into the launch call's caps, so the order here must match the order in
// which mem_test pushes them: two caps of its own, then the fourteen it fetched. A new cap in the
// middle moves every later one. Owner 9 has a heap but no bounds, as init fetches none for it.
enum Given : std::size_t {
    Create_Endpoint,
    Create_Process,
    Builder_Memory,
    Checkpoint_Memory,
    Banks_Receiver,
    Restore_Memory,
    Log_Receiver,
    Log_Memory,
    Memory_Restore,
    Replacer,
    Memory_Observer,
    Heap_15,
    Bounds_15,
    Heap_9,
    Heap_7,
    Bounds_7,
};

// What completes the check's name after "the memory side refuses ". mem_test spells out such names
// in full, so a rewording here has to be made there too.
struct Refusal {
    const char* What;
    std::function<void()> Call;
};

// For its lifetime, calls go through an invoke buffer that holds more than 64 pages.
class Large_Buffer {
  public:
    // The old address and length are read in the initialisers, before the body switches buffers;
    // the destructor has nothing else to go back to.
    Large_Buffer() : address_(SC::Buffer_Address()), length_(SC::Buffer_Length()) {
        // Static, so its 65 pages (266240 bytes, the size of mem's own Buffer_Size) stay off the
        // stack and are shared by every use. The longest run in the refusal table, 65 pages, has
        // room in it.
        static std::array<std::uint8_t, 65 * 4096> large{};
        SC::Use_Buffer(large.data(), large.size());
    }
    // Runs also when a call in the scope throws, as the refused runs below do, so the next check
    // gets the usual buffer back.
    ~Large_Buffer() { SC::Use_Buffer(address_, length_); }
    // A copy's destructor would switch the buffer back while the first object still counts on the
    // large one.
    Large_Buffer(const Large_Buffer&) = delete;
    Large_Buffer& operator=(const Large_Buffer&) = delete;

  private:
    std::uint8_t* address_;
    std::size_t length_;
};

// A call as init or restore makes one on a cap it invokes as it is: the error it got.
Word Error_Of(Cap cap, std::initializer_list<Word> words, std::initializer_list<Cap> caps) {
    // Words go in before caps, each in the order given. The result is 0 when the call was answered
    // without an error, so callers compare with 0 both ways.
    Inv::Invocation_Record record;
    SC::Initialize_Send(record, cap);
    for (const Word word : words)
        SC::Send_Word(record, word);
    for (const Cap c : caps)
        SC::Send_Cap(record, c);
    SC::Invoke_Capability(record);
    return Inv::Failed(record) ? Inv::Error_Code(record) : 0;
}

// The probe's own object id: cap 1's Get_Object_Id.
std::uint64_t Own_Object_Id() {
    const Cap method = SC::Get_Interface_Cap(1, P::Process::Get_Object_Id_Slot);
    Inv::Invocation_Record record;
    SC::Initialize_Send(record, method);
    // The id has 64 bits and comes as two words, which Get_Word_64 joins from word 0 on.
    SC::Receive_Words(record, 2);
    SC::Invoke_Capability(record);
    SC::Delete_Cap(method);
    return SC::Get_Word_64(record, 0);
}

} // namespace

// The checks run in one sequence against one mem and are not independent. Those on the restore
// build on the processes, segments and page counts left by the ones before, and the last heap
// check needs the module an earlier one makes. Moving or dropping one can change what a later one
// proves.
int main() {
    const Launch_Call call = Receive_Launch_Call();
    // An index past the caps that came gives cap 0 instead of a read beyond the list, so a short
    // launch call shows up as failed checks.
    const auto given = [&](Given g) {
        return static_cast<std::size_t>(g) < call.Caps.size() ? call.Caps[g] : Cap{0};
    };
    SC::Use_Capabilities(given(Create_Endpoint), 0, 0, 0);
    // Without the word this is 0, and the first check then fails, since no free count is below a
    // total of 0.
    const std::uint64_t physical_all = call.Words.empty() ? 0 : call.Words[0];

    M::Memory_Observer::Client::Memory_Observer_Client observer(given(Memory_Observer));
    Check("physical memory is the machine's, some of it in use", [&](std::string& what) {
        const auto pages = observer.Physical_Memory();
        what = std::to_string(pages.All) + " all, " + std::to_string(pages.Free) + " free, " +
               std::to_string(pages.Dirty) + " dirty";
        return pages.All == physical_all && pages.Free < pages.All && pages.Dirty <= pages.All &&
               pages.Dirty > 0;
    });
    Check("a process has the pages it maps, and no object id has none", [&](std::string& what) {
        const std::uint64_t id = Own_Object_Id();
        // The probe's heap holds its launch call and its report, at the least.
        const std::uint64_t mine = observer.Pages(id);
        // Having no pages is an answer of 0 here, both for id 0 and for a large id that no process
        // is expected to have.
        const std::uint64_t none = observer.Pages(0);
        const std::uint64_t unknown = observer.Pages(0xFFFF'FFFF'0000ull);
        what = "object " + std::to_string(id) + ": " + std::to_string(mine) +
               " pages; none: " + std::to_string(none) + "; unknown: " + std::to_string(unknown);
        return id != 0 && mine > 0 && none == 0 && unknown == 0;
    });
    Check("a built process may grow its heap over its whole heap window", [&](std::string& what) {
        M::Mem_Builder_Memory::Client::Mem_Builder_Memory_Client builder(given(Builder_Memory));
        const Word limit = builder.Heap_Limit();
        builder.Initialize(0);
        what = std::to_string(limit) + " pages";
        // 0x7'0000 is 458752 pages, or 1792 MiB at 4096 bytes each. The second condition asks that
        // the limit lie above the machine's own pages, so the check passes only on a machine
        // smaller than that.
        return limit == 0x7'0000 && limit > physical_all;
    });
    Check("the Replacer refuses a cap that is no server's Replaceable", [&](std::string& what) {
        P::Replacer::Client::Replacer_Client replacer(given(Replacer));
        std::uint32_t code = 0;
        try {
            // Heap_9 serves as a valid cap of the wrong kind. Should the call succeed, its result
            // is closed and code stays 0, which fails the check; only the exact INVALID_OBJECT
            // passes.
            replacer.Replace_Process(given(Heap_9)).Close();
        } catch (const Vorn::Interfaces::Objects::Invocation_Error& failure) {
            code = failure.Code();
        }
        replacer.Initialize(0);
        what = "error " + std::to_string(code);
        return code == static_cast<std::uint32_t>(Inv::Error_Kind::INVALID_OBJECT);
    });
    Check("the receivers take a cap without an answer awaited", [&](std::string& what) {
        for (const Given receiver : {Banks_Receiver, Log_Receiver}) {
            Inv::Invocation_Record record;
            SC::Initialize_Send(record, given(receiver));
            SC::Send_Cap(record, given(Memory_Observer));
            // With both flags cleared the send neither waits nor makes a reply cap, so Failed
            // below tells only whether the send itself was refused, not what the receiver did with
            // the cap.
            Inv::Clear_Flag(record, Inv::Invocation_Flag::BLOCK);
            Inv::Clear_Flag(record, Inv::Invocation_Flag::CREATE_REPLY_CAP);
            SC::Invoke_Capability(record);
            if (Inv::Failed(record)) {
                what = "a send was refused";
                return false;
            }
        }
        // And they answer a call, with a cap or without one.
        const Word with = Error_Of(given(Banks_Receiver), {}, {given(Memory_Observer)});
        const Word without = Error_Of(given(Log_Receiver), {1, 2}, {});
        what = "errors " + std::to_string(with) + " and " + std::to_string(without);
        return with == 0 && without == 0;
    });
    Check("the checkpoint's views refuse until the checkpoint comes", [&](std::string& what) {
        const Word checkpoint = Error_Of(given(Checkpoint_Memory), {0, 0, 1}, {});
        const Word log = Error_Of(given(Log_Memory), {}, {given(Memory_Observer)});
        what = "errors " + std::to_string(checkpoint) + " and " + std::to_string(log);
        // Any error passes; the codes are only reported.
        return checkpoint != 0 && log != 0;
    });

    // The memory side of a restore, in the order restore calls it.
    M::Mem_Memory_Restore::Client::Mem_Memory_Restore_Client restore(given(Memory_Restore));
    const std::vector<std::uint8_t> page(4096, 0x5A);
    // The fill bytes differ from those of the single page, but the probe never reads pages back:
    // what it proves about them comes from errors and page counts.
    const std::vector<std::uint8_t> pages_3(3 * 4096, 0x5B);
    // Has to come before the first Restore_Process, while mem holds no process. A refused end
    // changes nothing, so the restore can still begin after it.
    Check("the restore's end is refused before anything was handed over", [&](std::string& what) {
        const Word error = Error_Of(given(Restore_Memory), {}, {});
        what = "error " + std::to_string(error);
        return error != 0;
    });
    // Leaves the state the later checks rely on: process 1 with segments 0x100 to 0x1FF and 0x300
    // to 0x30F, last pages included, and six pages handed over.
    Check("a memory process, its segments and its pages are taken", [&](std::string&) {
        restore.Restore_Process(given(Memory_Observer), 1, 0);
        restore.Restore_Segment(1, 0x100, 0x1FF, 3, 0);
        restore.Restore_Region_Segment(1, 0x300, 0x30F, 1, 0, given(Heap_9), 0);
        restore.Restore_Page(1, 0x150, page);
        restore.Restore_Page(1, 0x150, page); // saved again, in a later entry
        // Only 100 bytes: a page may come short, and mem fills the rest of its slot with zeros.
        restore.Restore_Page(1, 0x300, std::span<const std::uint8_t>(page.data(), 100));
        {
            const Large_Buffer large;
            restore.Restore_Pages(1, 0x1A0, pages_3);
        }
        // The sum is 1 + 1 + 1 for the single pages and 3 for the run.
        restore.Count_Pages(1, 6); // as handed over, the page saved twice counted twice
        restore.Restore_Shared_Page(0x1234'5678'9ABCull, page);
        return true;
    });
    // Each entry must leave mem as it was, because the checks after the table count on six pages
    // and two segments. The values sit close to valid ones: 0x1FF is the first segment's last
    // page, so that overlap is a single page, and 0x250 lies in the gap between the two segments.
    const Refusal refusals[] = {
        {"a process number restored already",
         [&] { restore.Restore_Process(given(Memory_Observer), 1, 0); }},
        {"a memory process with no process", [&] { restore.Restore_Process(0, 2, 0); }},
        {"a segment of an unknown process", [&] { restore.Restore_Segment(9, 0, 1, 3, 0); }},
        {"a segment whose last page is below its first",
         [&] { restore.Restore_Segment(1, 0x500, 0x4FF, 3, 0); }},
        {"a segment that overlaps another",
         [&] { restore.Restore_Segment(1, 0x1FF, 0x210, 3, 0); }},
        {"a segment with a region but no region cap",
         [&] { restore.Restore_Region_Segment(1, 0x600, 0x601, 3, 0, 0, 0); }},
        {"a page outside every segment", [&] { restore.Restore_Page(1, 0x250, page); }},
        {"a page of an unknown process", [&] { restore.Restore_Page(7, 0x150, page); }},
        {"a page of no bytes", [&] { restore.Restore_Page(1, 0x151, {}); }},
        {"a page count that does not agree", [&] { restore.Count_Pages(1, 2); }},
        {"a run of pages that leaves its segment",
         [&] {
             const Large_Buffer large;
             // The run covers 0x1FE, 0x1FF and 0x200. Its first two pages are inside the segment
             // and only the third is out, so mem must check the whole run before it keeps any
             // page.
             restore.Restore_Pages(1, 0x1FE, pages_3);
         }},
        {"a run of more than 64 pages",
         [&] {
             const Large_Buffer large;
             // Pages 0x100 to 0x140 all lie in the first segment, which leaves the length as the
             // only ground for refusal.
             restore.Restore_Pages(1, 0x100, std::vector<std::uint8_t>(65 * 4096));
         }},
        {"a run that is not whole pages",
         [&] {
             const Large_Buffer large;
             // One whole page and one byte more.
             restore.Restore_Pages(1, 0x100, std::vector<std::uint8_t>(4097));
         }},
    };
    for (const Refusal& refusal : refusals)
        Check(std::string("the memory side refuses ") + refusal.What, [&](std::string& what) {
            // Failure gives "none" when the call went through; any other text passes and is only
            // reported.
            what = Failure(refusal.Call);
            return what != "none";
        });
    Check("a refused run of pages took none of them", [&](std::string& what) {
        // Had the run at 0x1FE left its first two pages behind, the count would be 8 and 6 would
        // be refused.
        what = Failure([&] { restore.Count_Pages(1, 6); });
        return what == "none";
    });
    // Restore sends most runs without waiting for an answer: a refused one is not counted.
    Check("runs sent without waiting are taken, a refused one is not counted",
          [&](std::string& what) {
              const Large_Buffer large;
              // The first run, 0x1B0 to 0x1B2, lies in the segment; the second leaves it at 0x200.
              // Nobody hears of that refusal, so the counts asked afterwards must show it: 6 + 3 =
              // 9.
              for (const Word first : {0x1B0u, 0x1FEu}) {
                  Inv::Invocation_Record record;
                  // The record is built by hand on the client's method cap so that the flags for
                  // waiting and replying can be cleared.
                  SC::Initialize_Send(record, restore.Restore_Pages_Method_Cap());
                  Inv::Clear_Flag(record, Inv::Invocation_Flag::BLOCK);
                  Inv::Clear_Flag(record, Inv::Invocation_Flag::CREATE_REPLY_CAP);
                  SC::Send_Word(record, 1);
                  SC::Send_Word(record, first);
                  SC::Send_Buffer(record, static_cast<Word>(pages_3.size()), pages_3.data(), false);
                  SC::Invoke_Capability(record);
              }
              // Asked first and expected to be refused, which shows that the good run was added
              // and that a wrong count does not spoil the right one after it.
              const std::string six = Failure([&] { restore.Count_Pages(1, 6); });
              what =
                  "count 6: " + six + "; count 9: " + Failure([&] { restore.Count_Pages(1, 9); });
              return six != "none" && what.ends_with("count 9: none");
          });
    Check("a process has at most 32 segments", [&](std::string& what) {
        // Two segments exist already, so these 30 make 32. They are single pages at 0x1000, 0x1002
        // and so on to 0x103A, none overlapping, and 0x2000 is clear of them too, so only the
        // number can refuse the next one.
        for (Word i = 0; i < 30; ++i)
            restore.Restore_Segment(1, 0x1000 + i * 2, 0x1000 + i * 2, 3, 0);
        what = Failure([&] { restore.Restore_Segment(1, 0x2000, 0x2000, 3, 0); });
        return what != "none";
    });
    Check("the restore ends once, and then takes nothing more", [&](std::string& what) {
        // Succeeds because process 1 has segments and its last count, 9, agreed. Every check that
        // hands something over has to stand before this one.
        const Word first = Error_Of(given(Restore_Memory), {}, {});
        const Word again = Error_Of(given(Restore_Memory), {}, {});
        // Process 5 is a new number with a cap, so only the ended restore can refuse it.
        const std::string later =
            Failure([&] { restore.Restore_Process(given(Memory_Observer), 5, 0); });
        what =
            "errors " + std::to_string(first) + ", " + std::to_string(again) + "; later: " + later;
        return first == 0 && again != 0 && later != "none";
    });

    // A boot module's heap: module 2 made with owner 7, grown through mem.
    Check("a boot module's heap is grown through mem", [&](std::string& what) {
        // As init makes a boot module: the words Module, Word_2, Owner and the create-endpoint
        // cap as the module's cap 1.
        Inv::Invocation_Record made;
        SC::Initialize_Send(made, given(Create_Process));
        // Module 2 is the one mem_test puts in the kernel's boot options, and owner 7 is the
        // number behind Heap_7 and Bounds_7.
        for (const Word word : {2u, 5u, 7u})
            SC::Send_Word(made, word);
        SC::Send_Cap(made, given(Create_Endpoint));
        SC::Receive_Caps(made, 1);
        SC::Invoke_Capability(made);
        if (Inv::Failed(made) || Inv::Sent_Cap_Count(made) < 1) {
            what = "module 2 was not made";
            return false;
        }
        P::Heap::Client::Heap_Client heap(given(Heap_7));
        M::Mem_Heap_Bounds::Client::Mem_Heap_Bounds_Client bounds(given(Bounds_7));
        const Word base = bounds.Base();
        const Word limit = bounds.Limit();
        const Word before = heap.Current_Bound();
        // Grows by 16 pages and goes back, so the heap is left at the bound it started with.
        heap.Request_New_Bound(before + 16);
        const Word after = heap.Current_Bound();
        heap.Request_New_Bound(before);
        const Word back = heap.Current_Bound();
        what = "base " + std::to_string(base) + ", " + std::to_string(before) + " -> " +
               std::to_string(after) + " -> " + std::to_string(back) + ", limit " +
               std::to_string(limit);
        heap.Initialize(0);
        bounds.Initialize(0);
        // A module just made has used no heap, so its bound starts at the base.
        return before == base && after == before + 16 && back == before && limit > 16;
    });
    // Only owner 7 was given a module here. The caps for 9 and 15 exist all the same, because mem
    // asks the kernel for the heap at each call, and the refusal comes then.
    Check("the heap of an owner no module runs under is refused", [&](std::string& what) {
        P::Heap::Client::Heap_Client heap(given(Heap_9));
        M::Mem_Heap_Bounds::Client::Mem_Heap_Bounds_Client bounds(given(Bounds_15));
        const std::string current = Failure([&] { heap.Current_Bound(); });
        const std::string base = Failure([&] { bounds.Base(); });
        what = current + "; " + base;
        heap.Initialize(0);
        bounds.Initialize(0);
        return current != "none" && base != "none";
    });
    Check("a heap request past the heap's limit is refused", [&](std::string& what) {
        P::Heap::Client::Heap_Client heap(given(Heap_7));
        // The module with owner 7 is still there from the check above; without it this would be
        // refused for want of a module and prove nothing about the limit.
        what = Failure([&] { heap.Request_New_Bound(0xFFFF'FFFF); });
        heap.Initialize(0);
        return what != "none";
    });
    Finish(call);
}
