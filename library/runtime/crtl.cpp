// The first-fit heap, the process heap over the heap object's caps, the byte copy, the errno
// cell and the fixed hooks.
#include "library/runtime/crtl.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "library/kernel/errors.hpp"
#include "library/kernel/invocation.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Crtl {

namespace {

// Header fields, as 32-bit words at the block's address. The last one holds, in a block in
// use, the size of the free block just before it (0 when that one is in use), and in a free
// block its parent in the tree.
constexpr int Size_Field = 0;
constexpr int Free_Field = 1;
constexpr int Check_Field = 2;
constexpr int Before_Field = 3;
constexpr int Parent_Field = 3;
// The parent field of a recently freed block that is not in the tree: no link is odd.
constexpr std::uint32_t Recent_Mark = 1;

// The rest of a free block's tree node, as 32-bit words at the start of its payload (every
// block holds at least 16 payload bytes): the subtrees at lower and higher addresses and the
// largest free block in each. All four are multiples of 16; their low four bits together hold
// the node's 16-bit priority.
constexpr int Left = 0;
constexpr int Right = 1;
constexpr int Largest_Of = 2; // + Left or Right
constexpr std::uint32_t Nibble = 15;

// A header written by this heap carries its own address mixed with one of these values in the
// reserved part, the first in a block in use and the second in a free block, so that an address
// that is not a block (or a header overwritten by a stray write) is told from a real one, and a
// free block from one in use by one comparison.
constexpr std::uint32_t Check_Mix = 0x564F'524E;
constexpr std::uint32_t Free_Check_Mix = 0x4652'4545;

// The four words of a header, or of a free block's node, reached through a type of their own:
// the compiler then knows that a store into a block leaves the heap's own fields alone and need
// not read them again.
struct Block_Words {
    std::uint32_t Word[4];
    std::uint32_t& operator[](int index) { return Word[index]; }
};

Block_Words& Header(std::uintptr_t block) {
    return *reinterpret_cast<Block_Words*>(block);
}
Block_Words& Links(std::uintptr_t block) {
    return *reinterpret_cast<Block_Words*>(block + Header_Size);
}
std::uint32_t Size_Of(std::uintptr_t block) {
    return Header(block)[Size_Field];
}
bool Is_Free(std::uintptr_t block) {
    return Header(block)[Free_Field] == 1;
}
std::uint32_t Check_Of(std::uintptr_t block, bool free) {
    return static_cast<std::uint32_t>(block) ^ (free ? Free_Check_Mix : Check_Mix);
}
// The heap lies below 4 GiB (Current_Bound refuses anything else), so links are 32 bits wide.
std::uint32_t Link(std::uintptr_t block) {
    return static_cast<std::uint32_t>(block);
}

std::uint32_t Get(std::uintptr_t node, int field) {
    return Links(node)[field] & ~Nibble;
}
void Put(std::uintptr_t node, int field, std::uint32_t value) {
    std::uint32_t& word = Links(node)[field];
    word = value | (word & Nibble);
}
std::uint32_t Priority(std::uintptr_t node) {
    Block_Words& links = Links(node);
    return (links[0] & Nibble) | (links[1] & Nibble) << 4 | (links[2] & Nibble) << 8 |
           (links[3] & Nibble) << 12;
}
std::uint32_t Parent_Of(std::uintptr_t node) {
    return Header(node)[Parent_Field];
}
// The largest free block of the node's subtree.
std::uint32_t Subtree_Largest(std::uintptr_t node) {
    std::uint32_t lower = Get(node, Largest_Of + Left);
    std::uint32_t higher = Get(node, Largest_Of + Right);
    return std::max(Size_Of(node), lower > higher ? lower : higher);
}
// Which child of the parent a block at that address is.
int Side(std::uintptr_t parent, std::uintptr_t child) {
    return child < parent ? Left : Right;
}

void Write_Used(std::uintptr_t block, std::uint32_t size, std::uint32_t before) {
    Block_Words& header = Header(block);
    header[Size_Field] = size;
    header[Free_Field] = 0;
    header[Check_Field] = Check_Of(block, false);
    header[Before_Field] = before;
}

void Write_Free(std::uintptr_t block, std::uint32_t size, std::uint32_t parent) {
    Block_Words& header = Header(block);
    header[Size_Field] = size;
    header[Free_Field] = 1;
    header[Check_Field] = Check_Of(block, true);
    header[Parent_Field] = parent;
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

[[gnu::cold, gnu::noinline]] void Heap::Corrupted() {
    broken_ = true;
    throw Program_Error("the heap is corrupted");
}

// Whether the header at a place inside the area describes a block that lies inside the area
// and was written by this heap.
inline bool Heap::Is_Block(std::uintptr_t block) const {
    Block_Words& header = Header(block);
    std::uint32_t size = header[Size_Field];
    return top_ - block >= Header_Size && size >= Min_Block_Size && size % 16 == 0 &&
           size <= top_ - block && header[Free_Field] <= 1 &&
           header[Check_Field] == Check_Of(block, header[Free_Field] == 1);
}

// A block header the heap meets that is not one means the area was overwritten.
inline void Heap::Check_Block(std::uintptr_t block) {
    if (!Is_Block(block))
        Corrupted();
}

// Records in the block at the address, when there is one, the size of the free block before
// it.
void Heap::Set_Before_Free(std::uintptr_t block, std::uint32_t size) {
    if (block >= top_)
        return;
    if (Header(block)[Check_Field] != Check_Of(block, false))
        Corrupted();
    Header(block)[Before_Field] = size;
}

// ---- The tree of free blocks ----------------------------------------------------------------
// A treap: ordered by address, and by priority (drawn when a block joins the tree) from the
// root down, which keeps it balanced whatever order blocks are freed in. Every link followed is
// checked to name a free block of the area, so that a write into freed memory is reported as a
// corrupted heap instead of being followed.

// The free block a link names (0 for none). Only what the tree relies on is checked here; a
// block's size is checked where it is used to find another block.
inline std::uintptr_t Heap::Node(std::uint32_t link) {
    if (link == 0)
        return 0;
    // In the area, and a free block's header (the check word says both where it is and that
    // the block is free).
    std::uintptr_t block = link;
    if (block - base_ >= top_ - base_ || Header(block)[Check_Field] != Check_Of(block, true))
        [[unlikely]]
        Corrupted();
    return block;
}

void Heap::Set_Child(std::uintptr_t parent, std::uintptr_t old_child, std::uintptr_t new_child) {
    if (parent == 0)
        root_ = new_child;
    else
        Put(parent, Side(parent, old_child), Link(new_child));
}

// Puts a node in its parent's place, the parent becoming its child. The largest sizes of the
// two are worked out from their own fields; those above them do not change.
void Heap::Rotate_Up(std::uintptr_t node) {
    std::uintptr_t parent = Node(Parent_Of(node));
    std::uintptr_t grand = Node(Parent_Of(parent));
    int side = Side(parent, node);
    int inner = side == Left ? Right : Left;
    std::uintptr_t moved = Node(Get(node, inner));
    Put(parent, side, Link(moved));
    Put(parent, Largest_Of + side, Get(node, Largest_Of + inner));
    if (moved != 0)
        Header(moved)[Parent_Field] = Link(parent);
    Put(node, inner, Link(parent));
    Put(node, Largest_Of + inner, Subtree_Largest(parent));
    Header(parent)[Parent_Field] = Link(node);
    Header(node)[Parent_Field] = Link(grand);
    Set_Child(grand, parent, node);
}

// Passes a change of a node's largest size up to the nodes above it, as far as it changes them.
void Heap::Propagate(std::uintptr_t node) {
    for (std::uintptr_t above = Node(Parent_Of(node)); above != 0;
         node = above, above = Node(Parent_Of(node))) {
        int field = Largest_Of + Side(above, node);
        std::uint32_t largest = Subtree_Largest(node);
        if (Get(above, field) == largest)
            return;
        Put(above, field, largest);
    }
}

// Makes the block free with the size and adds it to the tree.
void Heap::Insert(std::uintptr_t block, std::uint32_t size) {
    priority_ ^= priority_ << 13;
    priority_ ^= priority_ >> 17;
    priority_ ^= priority_ << 5;
    std::uint32_t priority = priority_ >> 16;
    Write_Free(block, size, 0);
    Block_Words& links = Links(block);
    for (int field = 0; field < 4; ++field)
        links[field] = priority >> (4 * field) & Nibble;
    // Every node on the way down gets the block in one of its subtrees.
    std::uintptr_t parent = 0;
    for (std::uintptr_t at = Node(Link(root_)); at != 0;) {
        parent = at;
        int side = Side(at, block);
        std::uint32_t& largest = Links(at)[Largest_Of + side];
        largest = std::max(largest & ~Nibble, size) | (largest & Nibble);
        at = Node(Get(at, side));
    }
    Header(block)[Parent_Field] = Link(parent);
    Set_Child(parent, block, block);
    for (std::uintptr_t up = parent; up != 0 && Priority(up) < priority;
         up = Node(Parent_Of(block)))
        Rotate_Up(block);
}

void Heap::Erase(std::uintptr_t block) {
    for (;;) {
        std::uintptr_t left = Node(Get(block, Left));
        std::uintptr_t right = Node(Get(block, Right));
        if (left == 0 && right == 0)
            break;
        Rotate_Up(left == 0 || (right != 0 && Priority(right) > Priority(left)) ? right : left);
    }
    std::uintptr_t parent = Node(Parent_Of(block));
    Set_Child(parent, block, 0);
    if (parent == 0)
        return;
    Put(parent, Largest_Of + Side(parent, block), 0);
    Propagate(parent);
}

// Moves a node to another free block with the same place in the address order (nothing free
// lies between the two) and gives it the size; the caller propagates the change of size.
void Heap::Move(std::uintptr_t from, std::uintptr_t to, std::uint32_t size) {
    std::array<std::uint32_t, 4> links;
    std::copy_n(Links(from).Word, 4, links.begin());
    std::uint32_t parent = Parent_Of(from);
    std::uintptr_t above = Node(parent);
    std::uintptr_t lower = Node(links[Left] & ~Nibble);
    std::uintptr_t higher = Node(links[Right] & ~Nibble);
    Write_Free(to, size, parent);
    std::copy_n(links.begin(), 4, Links(to).Word);
    Set_Child(above, from, to);
    if (lower != 0)
        Header(lower)[Parent_Field] = Link(to);
    if (higher != 0)
        Header(higher)[Parent_Field] = Link(to);
}

// ---- Recently freed blocks -------------------------------------------------------------------
// A block freed between two blocks in use waits beside the tree, among the last few such: a
// program that frees a block and soon asks for one of the same size again (the commonest
// pattern) then costs the tree nothing. Requests look at these blocks as well as at the tree.

bool Is_Recent(std::uintptr_t block) {
    return Header(block)[Parent_Field] == Recent_Mark;
}

void Heap::Add_Recent(std::uintptr_t block, std::uint32_t size) {
    Write_Free(block, size, Recent_Mark);
    if (recent_count_ < recent_.size()) {
        recent_[recent_count_++] = {Link(block), size};
        return;
    }
    // The one that has waited longest, roughly, goes into the tree.
    Recent oldest = recent_[recent_next_];
    recent_[recent_next_] = {Link(block), size};
    recent_next_ = (recent_next_ + 1) % recent_.size();
    Insert(oldest.Block, oldest.Size);
}

Heap::Recent& Heap::Recent_Of(std::uintptr_t block) {
    for (std::size_t index = 0; index < recent_count_; ++index)
        if (recent_[index].Block == Link(block))
            return recent_[index];
    Corrupted();
}

// Takes a free block out of the tree or out of the recent ones.
void Heap::Remove_Free(std::uintptr_t block) {
    if (!Is_Recent(block)) {
        Erase(block);
        return;
    }
    Recent& recent = Recent_Of(block);
    recent = recent_[--recent_count_];
    if (recent_next_ >= recent_count_)
        recent_next_ = 0;
}

// After a free block's size changed.
void Heap::Resized(std::uintptr_t block) {
    if (Is_Recent(block))
        Recent_Of(block).Size = Size_Of(block);
    else
        Propagate(block);
}

// Moves a free block to another place with nothing free between the two, with a new size.
void Heap::Move_Free(std::uintptr_t from, std::uintptr_t to, std::uint32_t size) {
    if (!Is_Recent(from)) {
        Move(from, to, size);
        Propagate(to);
        return;
    }
    Recent_Of(from) = {Link(to), size};
    Write_Free(to, size, Recent_Mark);
}

// The free block of lowest address that holds need bytes, or 0: one of the tree or of the
// recent ones when they have one large enough, else the tail.
std::uintptr_t Heap::Find(std::uint32_t need) {
    std::uintptr_t found = 0;
    for (std::size_t index = 0; index < recent_count_; ++index) {
        const Recent& recent = recent_[index];
        if (recent.Size >= need && (found == 0 || recent.Block < found))
            found = recent.Block;
    }
    if (std::uintptr_t node = Find_In_Tree(need, found); node != 0)
        return node;
    if (found != 0)
        return found;
    return tail_ != 0 && Size_Of(tail_) >= need ? tail_ : 0;
}

// The free block of the tree of lowest address that holds need bytes and lies below the limit
// (0 for none), or 0.
std::uintptr_t Heap::Find_In_Tree(std::uint32_t need, std::uintptr_t limit) {
    std::uintptr_t node = Node(Link(root_));
    if (node == 0 || Subtree_Largest(node) < need)
        return 0;
    if (limit == 0)
        limit = top_;
    for (;;) {
        if (Get(node, Largest_Of + Left) >= need) {
            node = Node(Get(node, Left));
        } else if (node >= limit) {
            return 0;
        } else if (Size_Of(node) >= need) {
            return node;
        } else if (Get(node, Largest_Of + Right) >= need) {
            node = Node(Get(node, Right));
        } else {
            node = 0;
        }
        // A largest size promised a block that is not there.
        if (node == 0)
            Corrupted();
    }
}

// Asks the heap object for room for need bytes at the end of the area, starting at the tail
// when there is one, and returns the new tail, which holds them. All sums are taken in 64 bits
// and checked against the address space; a bound that does not cover the request, or lies below
// what the heap holds, gives no growth.
std::uintptr_t Heap::Grow(std::uint32_t need) {
    std::uintptr_t start = tail_ != 0 ? tail_ : top_;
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
    top_ = static_cast<std::uintptr_t>(bound);
    tail_ = start;
    Write_Free(tail_, static_cast<std::uint32_t>(bound - start), 0);
    return tail_;
}

// Takes the free block for a request: the front need bytes when the rest makes a block of its
// own, else all of it.
void* Heap::Take(std::uintptr_t block, std::uint32_t need) {
    // Finding the block checked what it is; what is left is that its size stays in the area.
    std::uint32_t size = Size_Of(block);
    if (size > top_ - block)
        Corrupted();
    bool split = size - need >= Min_Block_Size;
    std::uintptr_t rest = block + need;
    if (block == tail_) {
        tail_ = split ? rest : 0;
        if (split)
            Write_Free(rest, size - need, 0);
    } else if (split) {
        Move_Free(block, rest, size - need);
        Set_Before_Free(block + size, size - need);
    } else {
        Remove_Free(block);
        Set_Before_Free(block + size, 0);
    }
    // A free block's neighbours are in use, so nothing free lies before this one.
    Write_Used(block, split ? need : size, 0);
    return reinterpret_cast<void*>(block + Header_Size);
}

// Frees a live block, merged with the free blocks on either side of it.
void Heap::Release(std::uintptr_t block) {
    std::uint32_t size = Size_Of(block);
    std::uint32_t before = Header(block)[Before_Field];
    std::uintptr_t after = block + size;
    bool after_free = false;
    if (after < top_) {
        Check_Block(after);
        after_free = Is_Free(after);
    }
    std::uintptr_t previous = 0;
    if (before != 0) {
        if (before > block - base_)
            Corrupted();
        previous = Node(Link(block - before));
        if (Size_Of(previous) != before)
            Corrupted();
    }
    // The header stays behind inside the merged block marked free, so that a second free of the
    // address is still refused.
    Header(block)[Free_Field] = 1;
    Header(block)[Check_Field] = Check_Of(block, true);
    std::uint32_t total = size + (after_free ? Size_Of(after) : 0);
    if (after == top_ || after == tail_) {
        // The block joins the tail, and so does a free block before it.
        if (previous != 0) {
            Remove_Free(previous);
            block = previous;
            total += before;
        }
        tail_ = block;
        Write_Free(block, total, 0);
    } else if (previous != 0) {
        if (after_free)
            Remove_Free(after);
        total += before;
        Header(previous)[Size_Field] = total;
        Resized(previous);
        Set_Before_Free(previous + total, total);
    } else if (after_free) {
        Move_Free(after, block, total);
        Set_Before_Free(block + total, total);
    } else {
        Add_Recent(block, size);
        Set_Before_Free(after, size);
    }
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
    // block is at least Min_Block_Size and the rest still holds size bytes. The block taken was
    // the first of its free run, so the block before the front one is in use.
    std::uintptr_t aligned = Round_Up(payload + Min_Block_Size, alignment);
    std::uintptr_t block = payload - Header_Size;
    std::uint32_t total = Size_Of(block);
    auto front = static_cast<std::uint32_t>(aligned - payload);
    Add_Recent(block, front);
    Write_Used(aligned - Header_Size, total - front, front);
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
    Release(Live_Block(address, "free of an address that is not a heap block"));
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
    // The two blocks never overlap, so the order of the copy does not matter.
    std::memcpy(moved, address, usable);
    Release(block);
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
