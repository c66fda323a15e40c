// The C library's allocator entries and the language's operator new and delete, replaced so
// that in a Vorn program every allocation comes from the process heap. Only Vorn programs link
// this (as vorn_runtime_heap); the host tools, the tests and the host kernel keep the C
// library's own allocator.
//
// The C entries cannot pass a failure on to their callers: a heap failure (a free of something
// that is not a block, a corrupted heap) goes to the last-chance handler from here.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "library/runtime/crtl.hpp"
#include "library/runtime/last_chance.hpp"

namespace {

using Vorn::Crtl::Process_Heap;

void* Allocate(std::size_t size) {
    try {
        void* address = Process_Heap().Allocate(size);
        // Null for 0 bytes is not a failure, so errno is set only when something was asked for.
        if (address == nullptr && size != 0)
            errno = ENOMEM;
        return address;
    } catch (...) {
        // Nothing is returned after this call, so the function relies on the handler not coming
        // back; the other wrappers here do the same.
        Vorn::Last_Chance::Unhandled();
    }
}

void* Allocate_Aligned(std::size_t alignment, std::size_t size) {
    try {
        void* address = Process_Heap().Allocate_Aligned(alignment, size);
        if (address == nullptr && size != 0)
            errno = ENOMEM;
        return address;
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}

// The single way out for free and for every form of operator delete, so a block may come from any
// of the entries here as long as it is a block of the process heap.
void Release(void* address) {
    try {
        Process_Heap().Free(address);
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}

bool Valid_Alignment(std::size_t alignment) {
    // A power of two has a single bit set, so clearing the lowest one leaves 0: 16 & 15 is 0, but
    // 24 & 23 is 16. Zero would pass the mask test and is excluded by itself.
    return alignment != 0 && (alignment & (alignment - 1)) == 0;
}

// operator new: a unique block even for 0 bytes, the new-handler on failure, then the storage
// error.
void* New(std::size_t size, std::size_t alignment) {
    if (size == 0)
        size = 1;
    // Each round tries the heap again after the handler has run. The loop ends when a block is
    // found, when no handler is installed, or when the handler throws. An exception from the heap
    // itself is not caught here and reaches the caller of a throwing operator new.
    for (;;) {
        // The forms without an alignment pass 0 and land in the plain branch. Alignments up to 16
        // go there too, which relies on the heap's ordinary blocks being aligned to 16.
        void* address = alignment <= 16 ? Process_Heap().Allocate(size)
                                        : Process_Heap().Allocate_Aligned(alignment, size);
        if (address != nullptr)
            return address;
        // Asked for again in each round, because a handler may install another one or remove
        // itself.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

// Only a storage error turns into null, including one thrown by the new-handler. Anything else
// goes to the last-chance handler, since nothing may leave a noexcept function.
void* New_No_Throw(std::size_t size, std::size_t alignment) noexcept {
    try {
        return New(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}

} // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
    return Allocate(size);
}

void free(void* address) noexcept {
    Release(address);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    std::size_t total = 0;
    // Without this check a product that wraps would give a small block to a caller expecting a
    // large one: with a 64-bit size, 2^33 items of 2^31 bytes multiply to 2^64, which wraps to 0.
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* address = Allocate(total);
    // The block is cleared here, so calloc does not depend on the heap handing out zeroed memory.
    if (address != nullptr)
        std::memset(address, 0, total);
    return address;
}

void* realloc(void* address, std::size_t size) noexcept {
    try {
        void* moved = Process_Heap().Reallocate(address, size);
        // A null result for size 0 is not reported as a lack of memory.
        if (moved == nullptr && size != 0)
            errno = ENOMEM;
        return moved;
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    return Allocate_Aligned(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return Allocate_Aligned(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    // Both conditions are needed. With 8-byte pointers, 4 is a power of two but not a multiple of
    // 8, and 24 is a multiple of 8 but not a power of two.
    if (!Valid_Alignment(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    void* address = Allocate_Aligned(alignment, size);
    // Failure is told through the return value and leaves the caller's pointer untouched; null for
    // 0 bytes counts as success and is stored.
    if (address == nullptr && size != 0)
        return ENOMEM;
    *result = address;
    return 0;
}

void* valloc(std::size_t size) noexcept {
    return Allocate_Aligned(Vorn::Crtl::Page_Size, size);
}

void* pvalloc(std::size_t size) noexcept {
    // Rounds up to whole pages, which needs a page size that is a power of two. With pages of
    // 4096, 5000 becomes 9095 and the mask brings it down to 8192; 0 stays 0.
    std::size_t rounded =
        (size + Vorn::Crtl::Page_Size - 1) & ~std::size_t{Vorn::Crtl::Page_Size - 1};
    // Close to the largest size the addition wraps, and the rounded value comes out smaller than
    // what was asked for.
    if (rounded < size)
        return nullptr;
    return Allocate_Aligned(Vorn::Crtl::Page_Size, rounded);
}

std::size_t malloc_usable_size(void* address) noexcept {
    try {
        return Process_Heap().Usable_Size(address);
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}

} // extern "C"

// An alignment of 0 means that none was asked for and selects the heap's ordinary blocks.
void* operator new(std::size_t size) {
    return New(size, 0);
}
void* operator new[](std::size_t size) {
    return New(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return New_No_Throw(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return New_No_Throw(size, 0);
}
// The language uses the align_val_t forms for types whose alignment is above the default for
// operator new.
void* operator new(std::size_t size, std::align_val_t alignment) {
    return New(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return New(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return New_No_Throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return New_No_Throw(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* address) noexcept {
    Release(address);
}
void operator delete[](void* address) noexcept {
    Release(address);
}
// The size is ignored here, and so is the alignment in the forms below: the heap is given the
// address alone and has to find the block from it.
void operator delete(void* address, std::size_t) noexcept {
    Release(address);
}
void operator delete[](void* address, std::size_t) noexcept {
    Release(address);
}
// The language calls the nothrow forms when a constructor throws inside a nothrow new expression,
// so they must give the block back like the others.
void operator delete(void* address, const std::nothrow_t&) noexcept {
    Release(address);
}
void operator delete[](void* address, const std::nothrow_t&) noexcept {
    Release(address);
}
void operator delete(void* address, std::align_val_t) noexcept {
    Release(address);
}
void operator delete[](void* address, std::align_val_t) noexcept {
    Release(address);
}
void operator delete(void* address, std::size_t, std::align_val_t) noexcept {
    Release(address);
}
void operator delete[](void* address, std::size_t, std::align_val_t) noexcept {
    Release(address);
}
void operator delete(void* address, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(address);
}
void operator delete[](void* address, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(address);
}
