// The first-fit heap, the process heap over the heap object's caps, the byte copy, the errno
// cell and the fixed hooks.
#include "library/runtime/crtl.hpp"

#include <algorithm>

#include "library/kernel/errors.hpp"
#include "library/kernel/invocation.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Crtl {

namespace {

// Header fields, as 32-bit words at the block's address.
constexpr int Size_Field = 0;
constexpr int Free_Field = 1;
constexpr int Check_Field = 2;

// A header written by this heap carries its own address mixed with this value in the reserved
// part, so that an address that is not a block (or a header overwritten by a stray write) is
// told from a real one.
constexpr std::uint32_t Check_Mix = 0x564F'524E;

std::uint32_t* Header(std::uintptr_t block) {
    return reinterpret_cast<std::uint32_t*>(block);
}
std::uint32_t Size_Of(std::uintptr_t block) {
    return Header(block)[Size_Field];
}
bool Is_Free(std::uintptr_t block) {
    return Header(block)[Free_Field] == 1;
}
std::uint32_t Check_Of(std::uintptr_t block) {
    return static_cast<std::uint32_t>(block) ^ Check_Mix;
}

void Write_Header(std::uintptr_t block, std::uint64_t size, bool free) {
    auto* header = Header(block);
    header[Size_Field] = static_cast<std::uint32_t>(size);
    header[Free_Field] = free ? 1 : 0;
    header[Check_Field] = Check_Of(block);
    header[3] = 0;
}

constexpr std::uint64_t Round_Up(std::uint64_t value, std::uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

} // namespace

std::uintptr_t Heap::Current_Bound() {
    std::uint64_t pages = object_->Bound_Pages();
    std::uint64_t bound = pages * Page_Size;
    if (bound > Address_Limit || bound > UINTPTR_MAX)
        return 0;
    return static_cast<std::uintptr_t>(bound);
}

void Heap::Start() {
    started_ = true;
    if (!object_->Open())
        return;
    base_ = top_ = Current_Bound();
    have_heap_ = base_ != 0;
}

void Heap::Corrupted(std::uintptr_t) {
    broken_ = true;
    throw Program_Error("the heap is corrupted");
}

// Whether the header at a place inside the area describes a block that lies inside the area
// and was written by this heap.
bool Heap::Is_Block(std::uintptr_t block) const {
    auto* header = Header(block);
    std::uint32_t size = header[Size_Field];
    return top_ - block >= Header_Size && size >= Min_Block_Size && size % 16 == 0 &&
           size <= top_ - block && header[Free_Field] <= 1 &&
           header[Check_Field] == Check_Of(block);
}

// A block header met in the walk that is not one means the area was overwritten.
void Heap::Check_Block(std::uintptr_t block) {
    if (!Is_Block(block))
        Corrupted(block);
}

std::uintptr_t Heap::Find(std::uint32_t need) {
    std::uintptr_t last = 0;
    for (std::uintptr_t block = base_; block < top_; block += Size_Of(block)) {
        Check_Block(block);
        if (Is_Free(block)) {
            std::uint64_t merged = Size_Of(block);
            for (std::uintptr_t next = block + merged; next < top_; next = block + merged) {
                Check_Block(next);
                if (!Is_Free(next))
                    break;
                merged += Size_Of(next);
            }
            Header(block)[Size_Field] = static_cast<std::uint32_t>(merged);
            if (merged >= need)
                return block;
        }
        last = block;
    }
    last_block_ = last;
    return 0;
}

// Asks the heap object for room for need bytes at the end of the area, starting at the last
// block when it is free. All sums are taken in 64 bits and checked against the address space;
// a bound that does not cover the request, or lies below what the heap holds, gives no growth.
std::uintptr_t Heap::Grow(std::uint32_t need) {
    std::uintptr_t start = last_block_ != 0 && Is_Free(last_block_) ? last_block_ : top_;
    std::uint64_t end = std::uint64_t{start} + need;
    if (end > Address_Limit)
        return 0;
    std::uint64_t asked = Round_Up(end, Page_Size);
    object_->Request_Bound(static_cast<std::uint32_t>(asked / Page_Size));
    std::uint64_t bound = Current_Bound();
    if (bound == 0 || bound < end || bound < top_)
        return 0;
    // A bound beyond the request is not relied on: only the pages asked for are used.
    bound = std::min(bound, asked);
    Write_Header(start, bound - start, true);
    top_ = static_cast<std::uintptr_t>(bound);
    return Find(need);
}

void* Heap::Take(std::uintptr_t block, std::uint32_t need) {
    std::uint32_t size = Size_Of(block);
    if (size - need >= Min_Block_Size) {
        Write_Header(block + need, size - need, true);
        size = need;
    }
    Write_Header(block, size, false);
    return reinterpret_cast<void*>(block + Header_Size);
}

void* Heap::From_Reserve(std::size_t size) {
    std::uint64_t rounded = Round_Up(size, 16);
    if (rounded > sizeof reserve_ - reserve_used_)
        return nullptr;
    void* address = reserve_ + reserve_used_;
    reserve_used_ += rounded;
    return address;
}

bool Heap::In_Reserve(const void* address) const {
    auto* byte = static_cast<const unsigned char*>(address);
    return byte >= reserve_ && byte < reserve_ + sizeof reserve_;
}

void* Heap::Allocate(std::size_t size) {
    if (size == 0 || size > Largest_Request)
        return nullptr;
    if (broken_)
        return From_Reserve(size);
    if (!started_)
        Start();
    if (!have_heap_)
        return nullptr;
    auto need = static_cast<std::uint32_t>(Round_Up(size, 16) + Header_Size);
    std::uintptr_t block = Find(need);
    if (block == 0)
        block = Grow(need);
    if (block == 0)
        return nullptr;
    return Take(block, need);
}

void* Heap::Allocate_Aligned(std::size_t alignment, std::size_t size) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    if (alignment <= 16)
        return Allocate(size);
    if (size == 0 || alignment > Largest_Request ||
        size > Largest_Request - alignment - Min_Block_Size)
        return nullptr;
    void* first = Allocate(size + alignment + Min_Block_Size);
    if (first == nullptr || broken_)
        return first;
    auto payload = reinterpret_cast<std::uintptr_t>(first);
    if (payload % alignment == 0)
        return first;
    // Split off a free block in front so that the payload lands on the alignment; the front
    // block is at least Min_Block_Size and the rest still holds size bytes.
    std::uintptr_t aligned = Round_Up(payload + Min_Block_Size, alignment);
    std::uintptr_t block = payload - Header_Size;
    std::uint32_t total = Size_Of(block);
    std::uint32_t front = static_cast<std::uint32_t>(aligned - payload);
    Write_Header(block, front, true);
    Write_Header(aligned - Header_Size, total - front, false);
    return reinterpret_cast<void*>(aligned);
}

// The block of a payload address, when it is a live block of this heap; else Program_Error
// with the message, and nothing is touched.
std::uintptr_t Heap::Live_Block(const void* address, const char* message) const {
    auto payload = reinterpret_cast<std::uintptr_t>(address);
    if (!have_heap_ || payload < base_ + Header_Size || payload >= top_ ||
        (payload - base_) % 16 != 0)
        throw Program_Error(message);
    std::uintptr_t block = payload - Header_Size;
    if (!Is_Block(block) || Is_Free(block))
        throw Program_Error(message);
    return block;
}

void Heap::Free(void* address) {
    if (address == nullptr || In_Reserve(address))
        return;
    // After corruption nothing is checked or changed any more: the failure is on its way up,
    // and the frees that run while it unwinds must not raise again.
    if (broken_)
        return;
    std::uintptr_t block = Live_Block(address, "free of an address that is not a heap block");
    Header(block)[Free_Field] = 1;
}

std::size_t Heap::Usable_Size(const void* address) {
    if (address == nullptr)
        return 0;
    if (In_Reserve(address) || broken_)
        return 0;
    return Size_Of(Live_Block(address, "an address that is not a heap block")) - Header_Size;
}

void* Heap::Reallocate(void* address, std::size_t size) {
    if (address == nullptr)
        return Allocate(size);
    if (broken_ || In_Reserve(address))
        return nullptr;
    std::uintptr_t block = Live_Block(address, "realloc of an address that is not a heap block");
    std::size_t usable = Size_Of(block) - Header_Size;
    if (usable >= size)
        return address;
    void* moved = Allocate(size);
    if (moved == nullptr)
        return nullptr;
    Crtl::memcpy(moved, address, static_cast<long>(usable));
    Header(block)[Free_Field] = 1;
    return moved;
}

// The heap object of the process: entry 7 of cap 1 gives it, and its caps 0 and 1 read and
// request the bound.
namespace {

class Cap_Heap_Object final : public Heap_Object {
  public:
    constexpr Cap_Heap_Object() = default;

    bool Open() override {
        namespace Sc = Vorn::System_Calls;
        Invocation::Cap entry = Sc::Get_Interface_Cap(1, 7);
        if (entry == 0)
            return false;
        Invocation::Invocation_Record record;
        Sc::Initialize_Send(record, entry);
        Sc::Receive_Caps(record, 1);
        Sc::Invoke_Capability(record);
        if (Invocation::Failed(record) || Invocation::Sent_Cap_Count(record) == 0)
            return false;
        std::array<Invocation::Cap, 2> caps{};
        Sc::Get_Interface_Caps(Invocation::Sent_Cap(record, 0), caps);
        current_bound_cap_ = caps[0];
        request_bound_cap_ = caps[1];
        return current_bound_cap_ != 0;
    }

    std::uint32_t Bound_Pages() override {
        namespace Sc = Vorn::System_Calls;
        Invocation::Invocation_Record record;
        Sc::Initialize_Send(record, current_bound_cap_);
        Sc::Receive_Words(record, 1);
        Sc::Invoke_Capability(record);
        if (Invocation::Failed(record))
            return 0;
        return Sc::Get_Word_32(record, 0);
    }

    void Request_Bound(std::uint32_t pages) override {
        namespace Sc = Vorn::System_Calls;
        Invocation::Invocation_Record record;
        Sc::Initialize_Send(record, request_bound_cap_);
        Sc::Send_Word(record, pages);
        Sc::Invoke_Capability(record);
    }

  private:
    Invocation::Cap current_bound_cap_ = 0;
    Invocation::Cap request_bound_cap_ = 0;
};

// Both are constant-initialised: the C library and the language run time allocate before any
// constructor of the program has run.
constinit Cap_Heap_Object process_heap_object;
constinit Heap process_heap{process_heap_object};

constinit int errno_cell = 0;

} // namespace

Heap& Process_Heap() {
    return process_heap;
}
void* malloc(std::size_t size) {
    return process_heap.Allocate(size);
}
void free(void* address) {
    process_heap.Free(address);
}
void* realloc(void* address, std::size_t size) {
    return process_heap.Reallocate(address, size);
}
std::uintptr_t Current_Bound() {
    return process_heap.Current_Bound();
}

void* memcpy(void* target, const void* source, long n) {
    auto* to = static_cast<unsigned char*>(target);
    auto* from = static_cast<const unsigned char*>(source);
    for (long i = 0; i < n; ++i)
        to[i] = from[i];
    return target;
}

int Errno() {
    return errno_cell;
}
void Set_Errno(int code) {
    errno_cell = code;
}

std::string_view Errno_Text(int code, std::string_view default_text) {
    using namespace Errno_Codes;
    switch (code) {
    case No_Such_File:
        return "No such file or directory";
    case Input_Output:
        return "Input/output error";
    case Bad_Handle:
        return "Bad file descriptor";
    case Not_Allowed:
        return "Permission denied";
    case Invalid_Argument:
        return "Invalid argument";
    case Too_Many_Open:
        return "Too many open files";
    case Name_Too_Long:
        return "File name too long";
    case Not_Implemented:
        return "Function not implemented";
    default:
        return default_text;
    }
}

void Timed_Delay(std::int64_t) {
    throw Program_Error("Vorn.Crtl.Timed_Delay: a delay is not supported yet");
}
int Back_Trace(std::span<void*>) {
    return 0;
}
int Program_Argument_Length(int) {
    return 0;
}
void Fill_Program_Argument(int, std::span<char>) {}
std::uintptr_t Load_Address() {
    return 0;
}
void Write_Diagnostic_Character(char) {}

} // namespace Vorn::Crtl
