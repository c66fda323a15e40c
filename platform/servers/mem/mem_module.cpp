// mem's objects and their publishing.
#include "platform/servers/mem/mem_module.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "library/interfaces/modules/mem_checkpoint_memory.hpp"
#include "library/interfaces/modules/mem_page_log_memory.hpp"
#include "library/interfaces/modules/mem_page_log_receiver.hpp"
#include "library/interfaces/modules/mem_process_banks_receiver.hpp"
#include "library/interfaces/modules/mem_restore_memory.hpp"
#include "library/interfaces/processes/heap_client.hpp"
#include "library/interfaces/processes/replacer.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/replacer/replacer_front.hpp"

namespace Vorn::Platform::Mem {

namespace {

namespace SC = System_Calls;
namespace M = Interfaces::Modules;
namespace P = Interfaces::Processes;
using Invocation::Invocation_Record;

// The heap window's pages: a heap cannot grow past it whatever the machine has.
constexpr Word Heap_Window_Pages = 0x7'0000;

// The handlers registered below are plain functions that get only the record, so they reach the
// state through this pointer. It is null until Serve_Mem sets it; no handler may run before that.
Mem_State* served = nullptr;

// Sends the words in order and waits for the answer in the same record. Room for words or caps is
// set up only when some are wanted. A refusal does not throw: it stays in the record, and the
// caller has to test it with Failed before reading any result.
Invocation_Record Ask(Cap cap, std::initializer_list<Word> words, int words_wanted,
                      int caps_wanted) {
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    for (const Word word : words)
        SC::Send_Word(record, word);
    if (words_wanted > 0)
        SC::Receive_Words(record, words_wanted);
    if (caps_wanted > 0)
        SC::Receive_Caps(record, caps_wanted);
    SC::Invoke_Capability(record);
    return record;
}

// Only prepares the reply in the record; it does not send it. A call that came without a reply cap
// is left as it is.
void Reply_Empty(Invocation_Record& record) {
    if (record.Reply_Cap != 0)
        SC::Initialize_Reply(record, record.Reply_Cap);
}

// A receiver: the first cap of the call is kept in place of the one before; a call without one
// changes nothing. Init sends without waiting, so there is mostly no reply cap.
void Keep(Cap& kept, Invocation_Record& record) {
    // With caps A and then B sent in two calls, the second call deletes A and keeps B. The old cap
    // is deleted only once a nonzero new one is there, so an empty call cannot lose it.
    const int caps = Invocation::Sent_Cap_Count(record);
    if (caps > 0 && record.Caps[0] != 0) {
        SC::Delete_Cap(kept);
        kept = record.Caps[0];
    }
    // Whatever came beyond the first cap belongs to nobody here and would stay in the server's cap
    // table if it were not deleted.
    for (int i = 1; i < caps; ++i)
        SC::Delete_Cap(record.Caps[static_cast<std::size_t>(i)]);
    Reply_Empty(record);
}

void Receive_Process_Banks(Invocation_Record& record) {
    Keep(served->Process_Banks, record);
}

void Receive_Page_Log(Invocation_Record& record) {
    Keep(served->Page_Log, record);
}

// The views whose methods come with the checkpoint: every call is refused until then.
void Refuse_Until_Checkpoint(Invocation_Record& record) {
    // The caps are dropped before the test for a reply cap, so that a call sent without waiting
    // leaves none behind either.
    Server::Drop_Sent_Caps(record, 0);
    if (record.Reply_Cap == 0)
        return;
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Error(record, Invocation::Error_Kind::OPERATION_NOT_IMPLEMENTED);
}

// Restore's cap 15: the end of the memory side of a restore. The kept pages go once restore
// has its answer (it resumes the restored processes on it).
void Finish_Restore(Invocation_Record& record) {
    Server::Drop_Sent_Caps(record, 0);
    // False when the restore had ended already, or when it holds no process or a process without
    // segments. The caller then gets an error, and in the latter two cases the restore stays open.
    const bool whole = served->Restoring.Finish();
    if (record.Reply_Cap != 0) {
        SC::Initialize_Reply(record, record.Reply_Cap);
        if (!whole)
            SC::Send_Error(record, Invocation::Error_Kind::REQUEST_ERROR);
        // The reply is sent here, not left to the server loop, because the pages are to go only
        // after the caller has its answer. The record is then emptied so that the loop finds no
        // reply to send a second time.
        SC::Invoke_Capability(record);
        record = Invocation_Record{};
    }
    served->Restoring.Let_Pages_Go();
}

// The caps a call may bring: the receivers take one, Restore_Process and
// Restore_Region_Segment one, Replace_Process one (let go at once); no other call keeps any.
void Drop_Unused_Caps(Invocation_Record& record) {
    // Runs as the receive hook, ahead of the handlers. The receivers are matched by their
    // interface, the others by the endpoint of one method, so the remaining methods of those
    // interfaces may bring no cap. A new method that takes a cap has to be added here, or its cap
    // is dropped before the method sees it.
    const auto endpoint = record.Endpoint();
    const bool takes_one =
        endpoint == M::Mem_Process_Banks_Receiver::Mem_Process_Banks_Receiver_Interface ||
        endpoint == M::Mem_Page_Log_Receiver::Mem_Page_Log_Receiver_Interface ||
        endpoint == M::Mem_Memory_Restore::Restore_Process_Endpoint ||
        endpoint == M::Mem_Memory_Restore::Restore_Region_Segment_Endpoint ||
        endpoint == P::Replacer::Replace_Process_Endpoint;
    Server::Drop_Sent_Caps(record, takes_one ? 1 : 0);
}

} // namespace

// Page readings ---------------------------------------------------------------------------------

std::uint64_t Page_Readings::Pages(std::uint64_t object_id) {
    // The id travels as two words, low half first: 0x1'0000'0002 is sent as 2 and then 1. The
    // answer is one 64-bit count, also spread over two words.
    const Invocation_Record record =
        Ask(readings_, {static_cast<Word>(object_id), static_cast<Word>(object_id >> 32)}, 2, 0);
    if (Invocation::Failed(record))
        throw std::runtime_error("mem: the kernel gave no readings of its pages");
    return SC::Get_Word_64(record, 0);
}

// The same cap asked without an object id answers for the whole machine: three 64-bit counts in
// six words, hence the reads at 0, 2 and 4. A shorter answer is treated as a failure.
M::Memory_Observer::Physical_Pages Page_Readings::Physical() {
    const Invocation_Record record = Ask(readings_, {}, 6, 0);
    if (Invocation::Failed(record) || Invocation::Sent_Word_Count(record) < 6)
        throw std::runtime_error("mem: the kernel gave no readings of its pages");
    return {SC::Get_Word_64(record, 0), SC::Get_Word_64(record, 2), SC::Get_Word_64(record, 4)};
}

// The builder's view, the observer
// -----------------------------------------------------------------

Cap Builder_Memory::Mem_Builder_Memory_Cap() {
    return M::Mem_Builder_Memory::Server::Cap_Of(
        context_, *this, M::Mem_Builder_Memory::Mem_Builder_Memory_Interface);
}

// The whole heap window: a process's pages are kept by the store and charged to its bank, and
// the machine's memory only holds those in use, so the machine's size is no bound on a heap (the
// self tests' heap test reserves 1.5 GiB on a machine of 256 MiB).
Word Builder_Memory::Heap_Limit() {
    // The unit is pages, not bytes: 0x7'0000 pages of 4096 bytes are 1.75 GiB.
    return Heap_Window_Pages;
}

Cap Observer::Memory_Observer_Cap() {
    return M::Memory_Observer::Server::Cap_Of(context_, *this,
                                              M::Memory_Observer::Memory_Observer_Interface);
}

std::uint64_t Observer::Pages(std::uint64_t object_id) {
    return readings_.Pages(object_id);
}

M::Memory_Observer::Physical_Pages Observer::Physical_Memory() {
    return readings_.Physical();
}

// The boot modules' heaps -----------------------------------------------------------------------

Cap Boot_Heap::Heap_Cap() {
    return P::Heap::Server::Cap_Of(context_, *this, P::Heap::Heap_Interface);
}

Cap Boot_Heap::Mem_Heap_Bounds_Cap() {
    return M::Mem_Heap_Bounds::Server::Cap_Of(context_, *this,
                                              M::Mem_Heap_Bounds::Mem_Heap_Bounds_Interface);
}

// The owner number alone asks for the module's heap cap; followed by a 1, as in Base and Limit, it
// asks for two words. The cap is fetched anew for each call and belongs to the caller, who has to
// close it.
Cap Boot_Heap::Kernel_Heap() {
    const Invocation_Record record = Ask(boot_heaps_, {owner_}, 0, 1);
    if (Invocation::Failed(record) || Invocation::Sent_Cap_Count(record) < 1)
        throw std::runtime_error("mem: no boot module of owner " + std::to_string(owner_) +
                                 " runs");
    return record.Caps[0];
}

// The local Closing object closes the fetched cap on every way out, also when the call throws. The
// bound is read before its destructor runs.
Word Boot_Heap::Current_Bound() {
    P::Heap::Client::Heap_Client heap(Kernel_Heap());
    struct Closing {
        P::Heap::Client::Heap_Client& Heap;
        ~Closing() { Heap.Close(); }
    } closing{heap};
    return heap.Current_Bound();
}

void Boot_Heap::Request_New_Bound(Word bound) {
    P::Heap::Client::Heap_Client heap(Kernel_Heap());
    struct Closing {
        P::Heap::Client::Heap_Client& Heap;
        ~Closing() { Heap.Close(); }
    } closing{heap};
    heap.Request_New_Bound(bound);
}

// Word 0 of the answer is the base and word 1 the limit; Limit asks the same question and takes
// the other word.
Word Boot_Heap::Base() {
    const Invocation_Record record = Ask(boot_heaps_, {owner_, 1}, 2, 0);
    if (Invocation::Failed(record))
        throw std::runtime_error("mem: no boot module of owner " + std::to_string(owner_) +
                                 " runs");
    return SC::Get_Word_32(record, 0);
}

Word Boot_Heap::Limit() {
    const Invocation_Record record = Ask(boot_heaps_, {owner_, 1}, 2, 0);
    if (Invocation::Failed(record))
        throw std::runtime_error("mem: no boot module of owner " + std::to_string(owner_) +
                                 " runs");
    return SC::Get_Word_32(record, 1);
}

// The memory side of a restore ------------------------------------------------------------------

Cap Memory_Restore::Mem_Memory_Restore_Cap() {
    return M::Mem_Memory_Restore::Server::Cap_Of(
        context_, *this, M::Mem_Memory_Restore::Mem_Memory_Restore_Interface);
}

// Every method that adds to the restore or checks its counts goes through this first, so nothing
// changes once Finish has succeeded.
void Memory_Restore::Check_Open() const {
    if (finished_)
        throw std::logic_error("mem: the restore has ended");
}

Memory_Restore::Memory_Process& Memory_Restore::Known(Word number) {
    const auto found = processes_.find(number);
    if (found == processes_.end())
        throw std::invalid_argument("mem: no memory process " + std::to_string(number));
    return found->second;
}

// The process cap belongs to this call from the start: any refusal deletes it before the error
// goes on, and success stores it with the process. The number must be new, since a second entry
// under it would overwrite the first one's cap, segments and pages.
void Memory_Restore::Restore_Process(Cap process, Word number, Word flags) {
    try {
        Check_Open();
        if (process == 0)
            throw std::invalid_argument("mem: a memory process needs its process");
        if (processes_.count(number) != 0)
            throw std::invalid_argument("mem: memory process " + std::to_string(number) +
                                        " was restored already");
        if (processes_.size() >= Max_Processes)
            throw std::length_error("mem: too many memory processes");
    } catch (...) {
        SC::Delete_Cap(process);
        throw;
    }
    processes_[number] = Memory_Process{process, flags, {}, {}, false};
}

// The checks all come before the push, so a refused segment leaves the process unchanged. Deleting
// a region cap after a refusal is left to Restore_Region_Segment.
void Memory_Restore::Add_Segment(Word number, Segment segment) {
    Check_Open();
    Memory_Process& process = Known(number);
    if (segment.Last < segment.First)
        throw std::invalid_argument("mem: a segment's last page is below its first");
    if (process.Segments.size() >= Max_Segments)
        throw std::length_error("mem: a memory process has at most 32 segments");
    // Both ends of a segment belong to it. Next to a segment of pages 10 to 19, one of 19 to 25 is
    // refused because they share page 19, while one of 20 to 25 is accepted.
    for (const Segment& other : process.Segments)
        if (segment.First <= other.Last && other.First <= segment.Last)
            throw std::invalid_argument("mem: the segment overlaps another of the process");
    process.Segments.push_back(segment);
}

// Takes over the region cap as Restore_Process does its process cap: kept in the segment on
// success, deleted on any refusal, including those thrown by Add_Segment.
void Memory_Restore::Restore_Region_Segment(Word number, Word first_page, Word last_page,
                                            Word rights, Word offset, Cap region, Word flags) {
    try {
        if (region == 0)
            throw std::invalid_argument("mem: a segment with a region needs its region");
        Add_Segment(number, {first_page, last_page, rights, offset, flags, region});
    } catch (...) {
        SC::Delete_Cap(region);
        throw;
    }
}

// A region of 0 marks a segment without one; its offset is then 0 too.
void Memory_Restore::Restore_Segment(Word number, Word first_page, Word last_page, Word rights,
                                     Word flags) {
    Add_Segment(number, {first_page, last_page, rights, 0, flags, 0});
}

// Pages are accepted only inside a segment that is already there, so a process's segments have to
// be restored before their pages.
void Memory_Restore::Memory_Process::Check_Page(Word page) const {
    const bool in_segment = std::any_of(Segments.begin(), Segments.end(), [page](const Segment& s) {
        return s.First <= page && page <= s.Last;
    });
    if (!in_segment)
        throw std::invalid_argument("mem: page " + std::to_string(page) +
                                    " lies in no segment of its process");
}

// Slots are handed out in sequence and never singly given back. A new chunk is needed exactly when
// all are full: with two chunks and used_ at twice Chunk_Pages, the quotient is 2 and equals the
// chunk count. The new memory is not zeroed, so a slot has no defined content until Write_Slot
// fills it.
std::uint32_t Memory_Restore::Page_Store::Add() {
    if (used_ / Chunk_Pages == chunks_.size())
        chunks_.emplace_back(new std::uint8_t[Chunk_Pages * Page_Size]);
    return used_++;
}

// Every slot number given out so far becomes invalid, so the maps that hold such numbers must be
// emptied along with the store.
void Memory_Restore::Page_Store::Clear() {
    chunks_.clear();
    used_ = 0;
}

// Data of 100 bytes is followed by 3996 zero bytes. The fill is needed both for a fresh slot and
// for one whose earlier, longer page is replaced. Callers must have checked that the data fits a
// page, since the subtraction would wrap otherwise.
void Memory_Restore::Write_Slot(std::uint32_t slot, std::span<const std::uint8_t> data) {
    std::uint8_t* bytes = store_.Bytes(slot);
    std::memcpy(bytes, data.data(), data.size());
    std::memset(bytes + data.size(), 0, Page_Size - data.size());
}

void Memory_Restore::Restore_Page(Word number, Word page, std::span<const std::uint8_t> data) {
    Check_Open();
    Memory_Process& process = Known(number);
    if (data.empty() || data.size() > Page_Size)
        throw std::invalid_argument("mem: a saved page is 1 to 4096 bytes");
    process.Check_Page(page);
    // lower_bound gives either the page itself or the place where it belongs, so the same iterator
    // serves as the hint for the insertion.
    const auto kept = process.Pages.lower_bound(page);
    // A page saved again, in a later entry, replaces the earlier one.
    if (kept != process.Pages.end() && kept->first == page) {
        Write_Slot(kept->second, data);
    } else {
        // The limit is on the pages of all processes together, and only a new page counts toward
        // it; a replacement reuses its slot and passes even at the limit.
        if (pages_kept_ >= Max_Pages)
            throw std::length_error("mem: no room for more saved pages");
        Write_Slot(process.Pages.emplace_hint(kept, page, store_.Add())->second, data);
        ++pages_kept_;
    }
    // Replacements count here but not in pages_kept_: a page handed over twice makes Handed_Over 2
    // and pages_kept_ 1. Count_Pages compares with the former.
    ++process.Handed_Over;
}

void Memory_Restore::Restore_Pages(Word number, Word first_page,
                                   std::span<const std::uint8_t> data) {
    Check_Open();
    Memory_Process& process = Known(number);
    if (data.empty() || data.size() % Page_Size != 0 || data.size() / Page_Size > Max_Run_Pages)
        throw std::invalid_argument("mem: saved pages are 1 to 64 pages of 4096 bytes");
    const auto count = static_cast<Word>(data.size() / Page_Size);
    // Keeps first_page + i from wrapping in the loops below. A run of one page may start at
    // UINT32_MAX; a run of two there is refused.
    if (first_page > UINT32_MAX - (count - 1))
        throw std::invalid_argument("mem: saved pages past the last page");
    // Each one checked before any is taken, so that a refused call changes nothing.
    auto kept = process.Pages.lower_bound(first_page);
    // The iterator walks along with the page numbers, so the map is searched only once. For pages
    // 10 to 13 with 11 and 13 already kept, new_pages ends as 2.
    std::size_t new_pages = 0;
    for (Word i = 0; i < count; ++i) {
        const Word page = first_page + i;
        process.Check_Page(page);
        if (kept != process.Pages.end() && kept->first == page)
            ++kept;
        else
            ++new_pages;
    }
    // Written as a subtraction from the limit so that no sum can overflow; pages_kept_ never
    // passes Max_Pages, so the difference cannot wrap.
    if (new_pages > Max_Pages - pages_kept_)
        throw std::length_error("mem: no room for more saved pages");
    // The pages in order, each found or placed next to the one before.
    kept = process.Pages.lower_bound(first_page);
    for (Word i = 0; i < count; ++i) {
        const Word page = first_page + i;
        const auto bytes = data.subspan(std::size_t{i} * Page_Size, Page_Size);
        if (kept != process.Pages.end() && kept->first == page) {
            Write_Slot(kept->second, bytes);
        } else {
            kept = process.Pages.emplace_hint(kept, page, store_.Add());
            Write_Slot(kept->second, bytes);
            ++pages_kept_;
        }
        // After this step the iterator stands at the first kept page above the one just written,
        // which is either the next page of the run or the right hint for inserting it.
        ++kept;
    }
    process.Handed_Over += count;
}

void Memory_Restore::Count_Pages(Word number, Word pages) {
    Check_Open();
    Memory_Process& process = Known(number);
    // Restore counts the pages it handed over, as they came from every entry: a page saved in
    // two entries is two of them.
    if (process.Handed_Over != pages)
        throw std::invalid_argument("mem: memory process " + std::to_string(number) + " was " +
                                    "handed " + std::to_string(process.Handed_Over) +
                                    " saved pages, not " + std::to_string(pages));
    process.Counted = true;
}

// Shared pages belong to no process and are found by their 64-bit id. They have a limit of their
// own and do not count in pages_kept_, though their bytes lie in the same store. As with process
// pages, a later copy overwrites the earlier one in its slot.
void Memory_Restore::Restore_Shared_Page(std::uint64_t id, std::span<const std::uint8_t> data) {
    Check_Open();
    if (data.empty() || data.size() > Page_Size)
        throw std::invalid_argument("mem: a saved shared page is 1 to 4096 bytes");
    const auto kept = shared_.lower_bound(id);
    if (kept != shared_.end() && kept->first == id) {
        Write_Slot(kept->second, data);
        return;
    }
    if (shared_.size() >= Max_Shared_Pages)
        throw std::length_error("mem: more than 4096 saved shared pages");
    Write_Slot(shared_.emplace_hint(kept, id, store_.Add())->second, data);
}

// Nothing is marked until every process has been checked, so a refused end leaves the restore open
// for the segments still to come. A second call after a success returns false.
bool Memory_Restore::Finish() {
    if (finished_ || processes_.empty())
        return false;
    for (const auto& [number, process] : processes_)
        if (process.Segments.empty())
            return false;
    finished_ = true;
    return true;
}

// Does nothing while the restore is open, so a refused Finish keeps its pages. The maps are
// emptied together with the store they point into; the processes, their segments and their caps
// stay.
void Memory_Restore::Let_Pages_Go() {
    if (!finished_)
        return;
    for (auto& [number, process] : processes_)
        process.Pages.clear();
    shared_.clear();
    store_.Clear();
}

// The state and its publishing --------------------------------------------------------------------

Mem_State::Mem_State(Server::Server_Context& context, const std::vector<Cap>& caps)
    : Context(context), Readings(caps.at(Caps::Page_Readings)), Builder(context, Readings),
      Memory_Observer(context, Readings), Kernel_Replacer(caps.at(Caps::Swap)), Restoring(context) {
    // All three heaps share one cap and differ only in the owner number they send with each
    // question. A caps list that is too short throws std::out_of_range from at.
    for (const Word owner : {Checkpoint_Owner, Restore_Owner, Store_Owner})
        Heaps.emplace_back(context, caps.at(Caps::Boot_Heaps), owner);
}

// The order matters: the served pointer comes first because the handlers use it, and publishing
// comes last, when every interface named in the list has its object or handler. The state is
// attached by reference, so it has to outlive the serving.
void Serve_Mem(Mem_State& state) {
    served = &state;
    Server::Server_Context& context = state.Context;
    M::Mem_Builder_Memory::Server::Attach(context, state.Builder);
    M::Memory_Observer::Server::Attach(context, state.Memory_Observer);
    M::Mem_Memory_Restore::Server::Attach(context, state.Restoring);
    Replacer_Front::Serve(context, state.Kernel_Replacer);
    // Each heap is the object of its owner number: the index init fetches it at is the
    // identifier its calls come with.
    for (Boot_Heap& heap : state.Heaps) {
        P::Heap::Server::Attach(context, heap, heap.Owner());
        M::Mem_Heap_Bounds::Server::Attach(context, heap, heap.Owner());
    }
    Server::Register_Handler(context,
                             M::Mem_Process_Banks_Receiver::Mem_Process_Banks_Receiver_Interface,
                             Receive_Process_Banks);
    Server::Register_Handler(context, M::Mem_Page_Log_Receiver::Mem_Page_Log_Receiver_Interface,
                             Receive_Page_Log);
    Server::Register_Handler(context, M::Mem_Restore_Memory::Mem_Restore_Memory_Interface,
                             Finish_Restore);
    Server::Register_Handler(context, M::Mem_Checkpoint_Memory::Mem_Checkpoint_Memory_Interface,
                             Refuse_Until_Checkpoint);
    Server::Register_Handler(context, M::Mem_Page_Log_Memory::Mem_Page_Log_Memory_Interface,
                             Refuse_Until_Checkpoint);
    // From here on the hook sees each incoming call, including those for the attached objects, and
    // trims its caps to what the method takes.
    Server::Set_Receive_Hook(context, Drop_Unused_Caps);
    for (const std::uint64_t id :
         {M::Mem_Builder_Memory::Mem_Builder_Memory_Interface,
          M::Mem_Checkpoint_Memory::Mem_Checkpoint_Memory_Interface,
          M::Mem_Process_Banks_Receiver::Mem_Process_Banks_Receiver_Interface,
          M::Mem_Restore_Memory::Mem_Restore_Memory_Interface,
          M::Mem_Page_Log_Receiver::Mem_Page_Log_Receiver_Interface,
          M::Mem_Page_Log_Memory::Mem_Page_Log_Memory_Interface,
          M::Mem_Memory_Restore::Mem_Memory_Restore_Interface, P::Replacer::Replacer_Interface,
          M::Memory_Observer::Memory_Observer_Interface, P::Heap::Heap_Interface,
          M::Mem_Heap_Bounds::Mem_Heap_Bounds_Interface})
        Boot_Module::Publish(id);
}

} // namespace Vorn::Platform::Mem
