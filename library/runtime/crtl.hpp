// The low-level run time: the first-fit process heap grown through the heap object, the byte
// copy, the errno cell with its message texts, and the fixed answers of the remaining hooks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Vorn::Crtl {

constexpr std::uint32_t Header_Size = 16;
constexpr std::uint32_t Min_Block_Size = 32;
constexpr std::uint32_t Largest_Request = 0x7FFF'FFDF;
constexpr std::uint32_t Page_Size = 4096;

// Bounds at or above this lie outside the 32-bit address space: the heap never uses them.
constexpr std::uint64_t Address_Limit = (std::uint64_t{1} << 32) - Page_Size;

// What a heap grows through. In a program it is the heap object behind entry 7 of cap 1; in the
// tests and the benchmark it is a plain arena.
class Heap_Object {
  public:
    // Finds the object; false when the process has none.
    virtual bool Open() = 0;
    // The current bound in 4096-byte pages; 0 when the object answers with an error.
    virtual std::uint32_t Bound_Pages() = 0;
    // Asks for a new bound in pages; whether it is granted is read back with Bound_Pages.
    virtual void Request_Bound(std::uint32_t pages) = 0;

  protected:
    constexpr Heap_Object() = default;
    ~Heap_Object() = default;
};

// A first-fit heap over one area from its base to its top, laid out as blocks without gaps:
// each a 16-byte header (size with header, free flag, check word, and in a block in use the size
// of the free block before it) and its payload. Free neighbours are merged as soon as a block is
// freed, so a request takes the free block of lowest address that holds it: the block a walk
// from the base, merging as it goes, would take. The free blocks are found in logarithmic time
// through a tree ordered by address in which every node knows the largest free block on each
// side; its links live in the payload of the free blocks themselves. The free block at the top
// (the tail) and the last few blocks freed between blocks in use stay beside the tree.
class Heap {
  public:
    constexpr explicit Heap(Heap_Object& object) : object_(&object) {}
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // At least size bytes at a multiple of 16, or null (size 0, above Largest_Request, no heap,
    // no room). Raises Program_Error when a block it meets is not one.
    void* Allocate(std::size_t size);
    // As Allocate, at a multiple of alignment (a power of two); null for any other alignment.
    void* Allocate_Aligned(std::size_t alignment, std::size_t size);
    // Frees a live block and merges it with free neighbours; null is ignored. Anything that is
    // not a live block of this heap raises Program_Error and leaves the heap as it was.
    void Free(void* address);
    // The standard realloc: a block never shrinks; growth beyond its size moves it.
    void* Reallocate(void* address, std::size_t size);
    // The payload bytes of a live block (0 for null).
    std::size_t Usable_Size(const void* address);

    // The heap object's bound as an address: 0 when it answers with an error or names a bound
    // outside the address space.
    std::uintptr_t Current_Bound();

    bool Started() const { return started_; }
    bool Has_Heap() const { return have_heap_; }
    std::uintptr_t Base() const { return base_; }
    std::uintptr_t Top() const { return top_; }

  private:
    void Start();
    std::uintptr_t Find(std::uint32_t need);
    std::uintptr_t Grow(std::uint32_t need);
    void* Take(std::uintptr_t block, std::uint32_t need);
    void Release(std::uintptr_t block);
    bool Is_Block(std::uintptr_t block) const;
    void Check_Block(std::uintptr_t block);
    std::uintptr_t Live_Block(const void* address, const char* message) const;
    [[noreturn]] void Corrupted();
    void* From_Reserve(std::size_t size);
    bool In_Reserve(const void* address) const;
    void Set_Before_Free(std::uintptr_t block, std::uint32_t size);

    // The tree of free blocks.
    std::uintptr_t Node(std::uint32_t link);
    void Set_Child(std::uintptr_t parent, std::uintptr_t old_child, std::uintptr_t new_child);
    void Rotate_Up(std::uintptr_t node);
    void Propagate(std::uintptr_t node);
    void Insert(std::uintptr_t block, std::uint32_t size);
    void Erase(std::uintptr_t block);
    void Move(std::uintptr_t from, std::uintptr_t to, std::uint32_t size);
    std::uintptr_t Find_In_Tree(std::uint32_t need, std::uintptr_t limit);

    // The recently freed blocks beside the tree, with their sizes at hand.
    struct Recent {
        std::uint32_t Block;
        std::uint32_t Size;
    };
    void Add_Recent(std::uintptr_t block, std::uint32_t size);
    Recent& Recent_Of(std::uintptr_t block);
    void Remove_Free(std::uintptr_t block);
    void Resized(std::uintptr_t block);
    void Move_Free(std::uintptr_t from, std::uintptr_t to, std::uint32_t size);

    Heap_Object* object_;
    bool started_ = false;
    bool have_heap_ = false;
    bool broken_ = false;
    std::uintptr_t base_ = 0;
    std::uintptr_t top_ = 0;
    // The free block that ends at the top, when there is one, is the tail and is not in the
    // tree: it is the last choice of every request, and most growth starts from it.
    std::uintptr_t tail_ = 0;
    std::uintptr_t root_ = 0;         // the free block at the root of the tree, 0 when none
    std::uint32_t priority_ = 0x9E37; // the source of the tree's balancing priorities
    std::array<Recent, 8> recent_{};  // recently freed blocks, not in the tree
    std::size_t recent_count_ = 0;
    std::size_t recent_next_ = 0; // the next to go into the tree when another comes
    // Once the heap is found corrupted it hands out nothing more from its area; the few small
    // blocks needed to report the failure come from this reserve.
    alignas(16) unsigned char reserve_[1024] = {};
    std::size_t reserve_used_ = 0;
};

// The process heap (set up by its first Allocate from entry 7 of cap 1).
Heap& Process_Heap();
void* malloc(std::size_t size);
void free(void* address);
void* realloc(void* address, std::size_t size);
std::uintptr_t Current_Bound();

// Copies n bytes one at a time from the first on; nothing when n is 0 or less.
void* memcpy(void* target, const void* source, long n);

// The errno cell: the code of the last failure of the stream layer.
int Errno();
void Set_Errno(int code);
// The text of an errno code, or default_text for a code that has none of its own.
std::string_view Errno_Text(int code, std::string_view default_text);

namespace Errno_Codes {
constexpr int No_Such_File = 2;
constexpr int Input_Output = 5;
constexpr int Bad_Handle = 9;
constexpr int Not_Allowed = 13;
constexpr int Invalid_Argument = 22;
constexpr int Too_Many_Open = 24;
constexpr int Cannot_Seek = 29;
constexpr int Name_Too_Long = 36;
constexpr int Not_Implemented = 38;
} // namespace Errno_Codes

// The run time's remaining hooks: programs wait only by invoking caps and get their arguments
// from the launch call, so these have fixed answers.
[[noreturn]] void Timed_Delay(std::int64_t nanoseconds);
int Back_Trace(std::span<void*> frames);
int Program_Argument_Length(int index);
void Fill_Program_Argument(int index, std::span<char> target);
std::uintptr_t Load_Address();
void Write_Diagnostic_Character(char character);
constexpr bool File_Names_Case_Sensitive = true;

} // namespace Vorn::Crtl
