// mem, the memory server of the boot: what init and the boot modules ask of memory, over the
// kernel's pages. It publishes fourteen caps (init fetches them in this order):
//   Mem_Builder_Memory    how far a process the builder makes may grow its heap
//   Mem_Checkpoint_Memory the checkpoint module's view (refused until the checkpoint comes)
//   Mem_Process_Banks_Receiver, Mem_Page_Log_Receiver   each keeps the one cap init sends
//   Mem_Restore_Memory    restore's end of a restore, which checks what mem was handed
//   Mem_Page_Log_Memory   the page log's view (refused until the checkpoint comes)
//   Mem_Memory_Restore    the memory side of a restore: memory processes, segments and pages
//   Processes.Replacer    the Replacer's front end, over the kernel's own (kernel cap 32)
//   Memory_Observer       pages of a process and of the machine, read from the kernel
//   Processes.Heap and Mem_Heap_Bounds at owner numbers 15, 9 and 7: the boot modules' heaps
//
// The caps init gives, in order: console 1, then kernel caps 3 (the boot modules' heaps by
// owner), 4 (the kernel's page readings), 9, 17, 30 to 33, 36 to 40, 42 and 29.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "library/interfaces/modules/mem_builder_memory_server.hpp"
#include "library/interfaces/modules/mem_heap_bounds_server.hpp"
#include "library/interfaces/modules/mem_memory_restore_server.hpp"
#include "library/interfaces/modules/memory_observer_server.hpp"
#include "library/interfaces/processes/heap_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Mem {

using Invocation::Cap;
using Invocation::Word;

constexpr int Module_Caps = 16;
// mem's invoke buffer: a Restore_Pages of its most pages lands in it whole.
constexpr std::size_t Buffer_Size = 64 * 4096 + 4096;
namespace Caps {
constexpr int Console = 0;
constexpr int Boot_Heaps = 1;
constexpr int Page_Readings = 2;
constexpr int Swap = 7; // kernel cap 32, whose Processes.Replacer the front end calls
} // namespace Caps

// The owner numbers whose heaps init takes from mem: the store, restore, the checkpoint module.
constexpr Word Store_Owner = 7;
constexpr Word Restore_Owner = 9;
constexpr Word Checkpoint_Owner = 15;

// The kernel's readings of its pages (kernel cap 4).
class Page_Readings {
  public:
    explicit Page_Readings(Cap readings) : readings_(readings) {}
    // The pages the process of the object id maps; 0 for an id no process has.
    std::uint64_t Pages(std::uint64_t object_id);
    Interfaces::Modules::Memory_Observer::Physical_Pages Physical();

  private:
    Cap readings_;
};

class Builder_Memory final
    : public Interfaces::Modules::Mem_Builder_Memory::Server::Mem_Builder_Memory_Interface {
  public:
    Builder_Memory(Server::Server_Context& context, Page_Readings& readings)
        : context_(context), readings_(readings) {}
    Cap Mem_Builder_Memory_Cap() override;
    // All the machine's pages, within the heap window: a process may take the whole machine.
    Word Heap_Limit() override;

  private:
    Server::Server_Context& context_;
    Page_Readings& readings_;
};

class Observer final
    : public Interfaces::Modules::Memory_Observer::Server::Memory_Observer_Interface {
  public:
    Observer(Server::Server_Context& context, Page_Readings& readings)
        : context_(context), readings_(readings) {}
    Cap Memory_Observer_Cap() override;
    std::uint64_t Pages(std::uint64_t object_id) override;
    Interfaces::Modules::Memory_Observer::Physical_Pages Physical_Memory() override;

  private:
    Server::Server_Context& context_;
    Page_Readings& readings_;
};

// A boot module's heap, by its owner number: the kernel's heap of the module created with it
// (kernel cap 3), asked anew at every call so that it is always the live module's.
class Boot_Heap final
    : public Interfaces::Processes::Heap::Server::Heap_Interface,
      public Interfaces::Modules::Mem_Heap_Bounds::Server::Mem_Heap_Bounds_Interface {
  public:
    Boot_Heap(Server::Server_Context& context, Cap boot_heaps, Word owner)
        : context_(context), boot_heaps_(boot_heaps), owner_(owner) {}
    Word Owner() const { return owner_; }
    Cap Heap_Cap() override;
    Cap Mem_Heap_Bounds_Cap() override;
    Word Current_Bound() override;
    void Request_New_Bound(Word bound) override;
    Word Base() override;
    Word Limit() override;

  private:
    Cap Kernel_Heap();

    Server::Server_Context& context_;
    Cap boot_heaps_;
    Word owner_;
};

// The memory side of a restore: what restore hands mem of a checkpoint, checked as it comes and
// kept until the restore ends (Mem_Memory_Restore, Mem_Restore_Memory).
class Memory_Restore final
    : public Interfaces::Modules::Mem_Memory_Restore::Server::Mem_Memory_Restore_Interface {
  public:
    static constexpr std::size_t Max_Processes = 65535;
    static constexpr std::size_t Max_Segments = 32;
    // Pages kept, over all processes: the holders alone save some 45,000 (Kelvane 24,576).
    static constexpr std::size_t Max_Pages = 131072;
    static constexpr std::size_t Max_Shared_Pages = 4096;
    static constexpr std::size_t Page_Size = 4096;
    // The most pages one Restore_Pages takes.
    static constexpr std::size_t Max_Run_Pages = 64;

    explicit Memory_Restore(Server::Server_Context& context) : context_(context) {}

    Cap Mem_Memory_Restore_Cap() override;
    void Restore_Process(Cap process, Word number, Word flags) override;
    void Restore_Region_Segment(Word number, Word first_page, Word last_page, Word rights,
                                Word offset, Cap region, Word flags) override;
    void Restore_Segment(Word number, Word first_page, Word last_page, Word rights,
                         Word flags) override;
    void Restore_Page(Word number, Word page, std::span<const std::uint8_t> data) override;
    void Count_Pages(Word number, Word pages) override;
    void Restore_Shared_Page(std::uint64_t id, std::span<const std::uint8_t> data) override;
    void Restore_Pages(Word number, Word first_page, std::span<const std::uint8_t> data) override;

    // Restore's cap 15: the restore is whole (a process was handed over, each has its
    // segments, and each page count restore told agrees); false, with nothing changed, when
    // not, or when it ended already.
    bool Finish();
    bool Finished() const { return finished_; }
    // Once the restore has ended: the kept pages' bytes go (nothing is handed over any more).
    void Let_Pages_Go();
    std::size_t Process_Count() const { return processes_.size(); }

  private:
    struct Segment {
        Word First = 0, Last = 0, Rights = 0, Offset = 0, Flags = 0;
        Cap Region = 0;
    };
    struct Memory_Process {
        Cap Process = 0;
        Word Flags = 0;
        std::vector<Segment> Segments;
        // Each saved page's slot in the store.
        std::map<Word, std::uint32_t> Pages;
        // Every page handed over, a page saved again in a later entry counted each time.
        std::uint64_t Handed_Over = 0;
        bool Counted = false;
        // Refuses a page that lies in none of its segments.
        void Check_Page(Word page) const;
    };

    // The bytes of every kept page: slots of 4096 bytes in chunks of 256, a chunk taken when
    // the last one is full (one allocation a megabyte instead of one a page).
    class Page_Store {
      public:
        static constexpr std::size_t Chunk_Pages = 256;
        // A new slot, its bytes not yet written.
        std::uint32_t Add();
        std::uint8_t* Bytes(std::uint32_t slot) {
            return chunks_[slot / Chunk_Pages].get() + std::size_t{slot % Chunk_Pages} * Page_Size;
        }
        void Clear();

      private:
        std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
        std::uint32_t used_ = 0;
    };

    Memory_Process& Known(Word number);
    void Add_Segment(Word number, Segment segment);
    void Check_Open() const;
    // The bytes into the page's slot, the rest of the page zeros.
    void Write_Slot(std::uint32_t slot, std::span<const std::uint8_t> data);

    Server::Server_Context& context_;
    std::map<Word, Memory_Process> processes_;
    // Each saved shared page's slot, by its id.
    std::map<std::uint64_t, std::uint32_t> shared_;
    Page_Store store_;
    std::size_t pages_kept_ = 0;
    bool finished_ = false;
};

// Every object mem serves, and the caps the receivers keep.
struct Mem_State {
    Server::Server_Context& Context;
    Page_Readings Readings;
    Builder_Memory Builder;
    Observer Memory_Observer;
    Cap Kernel_Replacer; // kernel cap 32
    Memory_Restore Restoring;
    std::deque<Boot_Heap> Heaps;
    Cap Process_Banks = 0; // the store's, from init
    Cap Page_Log = 0;      // the page log's, from init

    Mem_State(Server::Server_Context& context, const std::vector<Cap>& caps);
};

// Attaches every object and publishes every id init fetches.
void Serve_Mem(Mem_State& state);

} // namespace Vorn::Platform::Mem
