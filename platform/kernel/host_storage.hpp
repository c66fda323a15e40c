// The host kernel's storage: banks (a tree whose every bank counts the pages and regions charged
// to it and to the banks below it, within optional limits), regions of reserved pages held in
// memfds, the pages of a region that have been committed (written or mapped writable), and who
// maps what, so that private memory stays private. No caps here: the kernel names banks and
// regions by their numbers and turns these answers into replies.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace Vorn::Host_Kernel {

enum class Storage_Error : std::uint8_t {
    OK,
    GONE,        // the bank or region was destroyed or released
    BAD_REQUEST, // a size, page or range that does not fit
    LIMIT,       // a limit of the bank or of a bank above it
    HOST,        // the host refused (no memfd, no mapping)
};

struct Bank_Usage {
    std::uint64_t Pages = 0;
    std::uint32_t Regions = 0;
    std::uint64_t Page_Limit = 0;
    std::uint32_t Region_Limit = 0;
};

// A range of a memory's pages as a process maps it.
struct Mapping_Grant {
    int Fd = -1;              // the memfd; the kernel's, not to be closed by the caller
    std::uint32_t Offset = 0; // in pages, within the memfd
};

class Storage {
  public:
    using Bank_Id = std::uint32_t;
    using Region_Id = std::uint32_t;
    using Memory_Id = std::uint32_t;

    // The largest region, in pages (4 GiB: exec's program region is that size). A region's
    // memory is a sparse file read and written at 64-bit offsets.
    static constexpr std::uint32_t Max_Region_Pages = 1u << 20;
    static constexpr std::uint32_t Page_Size = 4096;

    Storage();
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // The bank everything else is made in, without limits; it cannot be destroyed.
    static constexpr Bank_Id Prime_Bank = 1;
    Bank_Id Prime() const { return Prime_Bank; }

    bool Bank_Live(Bank_Id bank) const;
    Bank_Id Create_Sub_Bank(Bank_Id parent, std::uint64_t page_limit, std::uint32_t region_limit,
                            Storage_Error& error);
    Bank_Usage Usage(Bank_Id bank) const;
    std::uint32_t Index(Bank_Id bank) const;
    std::uint64_t Observer_Token(Bank_Id bank) const;
    // Every live bank with its parent (0 for the prime bank), parents before their children.
    template <typename Visit> void For_Each_Bank(Visit&& visit) const {
        for (Bank_Id bank = 1; bank <= Bank_Count(); ++bank)
            if (Bank_Live(bank))
                visit(bank, Parent(bank));
    }
    Bank_Id Parent(Bank_Id bank) const;
    Bank_Id Bank_Count() const;

    // Pages (and regions) charged to the bank for something of the kernel's own (a heap, an
    // unsaved segment): false, and nothing charged, when a limit of the bank or a bank above it
    // would be passed.
    bool Charge(Bank_Id bank, std::uint64_t pages, std::uint32_t regions = 0);
    void Uncharge(Bank_Id bank, std::uint64_t pages, std::uint32_t regions = 0);

    // What a bank's destruction destroyed: the bank and every bank below it, and the regions
    // made in them (released here). The kernel ends the processes and tells the dependents.
    struct Destroyed {
        std::vector<Bank_Id> Banks;
        std::vector<Region_Id> Regions;
    };
    Destroyed Destroy(Bank_Id bank);

    // Regions. A reservation charges one region and no pages; pages are charged as they are
    // committed.
    Region_Id Reserve(Bank_Id bank, std::uint64_t bytes, Storage_Error& error);
    // A region of some of another's pages (object ids first .. past, within the region's).
    Region_Id Subregion(Region_Id region, std::uint64_t first, std::uint64_t past,
                        Storage_Error& error);
    bool Region_Live(Region_Id region) const;
    Bank_Id Region_Bank(Region_Id region) const;
    // The object ids of the region's first page and of the page past its last.
    std::uint64_t First_Id(Region_Id region) const;
    std::uint64_t Past_Id(Region_Id region) const;
    std::uint32_t Region_Pages(Region_Id region) const;
    // One page's bytes (as many as out holds, at most a page); pages never written read as 0.
    Storage_Error Get(Region_Id region, std::uint64_t page, std::span<std::uint8_t> out,
                      std::size_t& length);
    // Writes the bytes (at most a page) at the start of the page, committing it.
    Storage_Error Put(Region_Id region, std::uint64_t page, std::span<const std::uint8_t> bytes);
    // Bytes from offset on (as many as fit in out); 0 at the end.
    std::size_t Read(Region_Id region, std::uint64_t offset, std::span<std::uint8_t> out) const;
    // Gives the region's pages and its region count back; its sub-regions go with it.
    void Release(Region_Id region);

    // Mapping: count pages of the region from page offset on, into a process. Refused when the
    // range is past the region, when another process maps any of those pages privately, or
    // (asking for private) when another process maps any of them at all; a writable mapping
    // commits every page of the range first.
    Storage_Error Map(Region_Id region, std::uint32_t offset, std::uint32_t count,
                      std::uint32_t process, bool is_private, bool writable, Mapping_Grant& grant,
                      Memory_Id& memory);
    // Unsaved memory: a memfd of its own, every page charged to the bank at once.
    Memory_Id New_Unsaved(Bank_Id bank, std::uint32_t pages, std::uint32_t process,
                          Mapping_Grant& grant, Storage_Error& error);
    // A private copy of count pages of the region from page offset on, as they are now: a memfd
    // of its own that only the process maps, every page charged to the bank at once. Neither
    // sees the other's later writes.
    Memory_Id New_Copy(Region_Id region, std::uint32_t offset, std::uint32_t count, Bank_Id bank,
                       std::uint32_t process, Mapping_Grant& grant, Storage_Error& error);
    // The process no longer maps those pages; unsaved memory and private copies go with their
    // mapping.
    void Unmap(Memory_Id memory, std::uint32_t process, std::uint32_t offset, std::uint32_t count);
    // Unsaved memory comes back zeroed after a restart.
    void Zero_Unsaved();
    // For a checkpoint: a memory's descriptor (the kernel's) and pages, -1 for none.
    int Memory_Fd(Memory_Id memory, std::uint32_t& pages) const;
    // The memory a region lies in and its first page there; 0 for no live region.
    Memory_Id Region_Memory(Region_Id region, std::uint32_t& offset) const;

  private:
    struct Bank;
    struct Region;
    struct Memory;

    Bank* Find_Bank(Bank_Id bank);
    const Bank* Find_Bank(Bank_Id bank) const;
    Region* Find_Region(Region_Id region);
    const Region* Find_Region(Region_Id region) const;
    bool Fits(Bank_Id bank, std::uint64_t pages, std::uint32_t regions) const;
    void Add(Bank_Id bank, std::uint64_t pages, std::uint32_t regions);
    void Take(Bank_Id bank, std::uint64_t pages, std::uint32_t regions);
    Memory_Id New_Memory(std::uint32_t pages, Bank_Id bank, bool unsaved, Storage_Error& error);
    void Drop_Memory(Memory_Id memory);
    void Release_Region(Region_Id region, bool give_back);

    std::deque<Bank> banks_;
    std::deque<Region> regions_;
    std::deque<Memory> memories_;
    std::vector<Memory_Id> free_memories_;
    std::uint32_t next_index_ = 1;
    std::uint64_t next_page_id_ = 0x10'0000;
};

} // namespace Vorn::Host_Kernel
