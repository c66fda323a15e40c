// The checkpoint log as it lies on hd0's log partition, in pages of 4096 bytes. Pages 0 and 1
// hold two copies of the log's header (the valid one written last counts), so that a header
// write cut short leaves the other. From page 2 on the entries follow one another: an entry's
// header page (at the entry's position), its data pages, then its check pages (one CRC-32 for
// each data page, 1024 to a page). An entry counts once its header page is written, which
// happens after its data and check pages are on the disk; the log's header then names it as the
// last.
//
// The log's header is written after an entry without a flush of its own: it reaches the disk
// with the next flush (the next entry's data), and a header that did not is caught up by the
// reader, which takes the entry standing where the header says the next one goes (written
// after its data, with the next sequence) as the last. A header write that goes to the other
// copy while the one before may not be on the disk yet flushes that one first, so that one
// copy is always whole; a new system's header is flushed at once.
//
// Everything read from the partition is outside input: a header or an entry whose checks fail
// is not used, and no page past the partition is read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Vorn::Platform::Checkpoint_Log {

constexpr std::uint32_t Page_Size = 4096;
constexpr std::uint32_t Checks_Per_Page = Page_Size / 4;
// The first page an entry can stand at.
constexpr std::uint64_t First_Position = 2;
using Page = std::array<std::uint8_t, Page_Size>;

// The log partition in whole pages.
class Page_Device {
  public:
    virtual std::uint64_t Page_Count() = 0;
    virtual bool Read_Page(std::uint64_t page, std::span<std::uint8_t, Page_Size> into) = 0;
    // Count pages from Page on into Into (Count whole pages); a device that reads several pages
    // at once does better than this one, which reads them one by one.
    virtual bool Read_Pages(std::uint64_t page, std::uint64_t count, std::span<std::uint8_t> into);
    virtual bool Write_Page(std::uint64_t page, std::span<const std::uint8_t, Page_Size> bytes) = 0;
    // Everything written is on the disk.
    virtual bool Flush() = 0;

  protected:
    ~Page_Device() = default;
};

struct Header {
    std::uint64_t Generation = 0;
    std::uint64_t Log_Id = 0;
    std::uint64_t First_Entry = 0;
    std::uint64_t Last_Entry = 0;
    std::uint64_t Restorable_From = First_Position;
    std::uint64_t Next_Free = First_Position;
    std::uint64_t Last_Sequence = 0;
};

enum class Log_State : std::uint8_t {
    BLANK,   // pages 0 and 1 are zeros: no log was ever written
    DAMAGED, // neither header copy is valid, and they are not blank
    VALID,
};

struct Entry_Header {
    std::uint64_t Position = 0;
    std::uint64_t Sequence = 0;
    std::uint64_t Pages = 0; // data pages
    std::uint64_t Check_Pages() const { return (Pages + Checks_Per_Page - 1) / Checks_Per_Page; }
    std::uint64_t After() const { return Position + 1 + Pages + Check_Pages(); }
};

class Log {
  public:
    explicit Log(Page_Device& device) : device_(device) {}

    // Reads the header copies. Every answer below is about the log read here (or written since
    // through this object).
    Log_State Open();
    Log_State State() const { return state_; }
    const Header& Current() const { return header_; }

    // A blank log gets its first header; False when the log is not blank or the write failed.
    bool Format(std::uint64_t log_id);

    // The reader's answers; 0 for none.
    std::uint64_t First_Entry();
    std::uint64_t Next_Entry(std::uint64_t entry);
    std::uint64_t Restorable_From() const;
    std::uint64_t Last_Entry() const;
    // The entry's data pages; nullopt when no entry stands at the position.
    std::optional<std::uint64_t> Entry_Pages(std::uint64_t entry);
    // Data page Page (from 1) of the entry, checked against its CRC; False when there is no
    // such page, it cannot be read or its check fails.
    bool Read_Page(std::uint64_t entry, std::uint64_t page,
                   std::span<std::uint8_t, Page_Size> into);
    // Data pages First on of the entry into Into, as many whole pages as it holds up to the
    // entry's last, each checked against its CRC: the count placed, which ends before the first
    // page that cannot be read or fails its check (0: the entry or page First is not there).
    std::uint64_t Read_Pages(std::uint64_t entry, std::uint64_t first,
                             std::span<std::uint8_t> into);

    // The entries so far belong to an earlier system: none of them is restorable any more.
    bool New_System();

    // Writing an entry: Begin, then each data page in order, then Commit (nothing of it
    // counts before). Begin drops an entry begun and not committed.
    bool Begin_Entry();
    bool Append_Page(std::span<const std::uint8_t, Page_Size> bytes);
    // The new entry's position, 0 when it could not be written.
    std::uint64_t Commit_Entry();

  private:
    std::optional<Entry_Header> Entry_At(std::uint64_t position);
    bool Write_Header(bool flushed);
    bool Flush();

    Page_Device& device_;
    Log_State state_ = Log_State::BLANK;
    Header header_{};
    // A header written may not be on the disk yet (so a new object assumes).
    bool header_unflushed_ = true;
    // The entry being written.
    bool writing_ = false;
    std::uint64_t write_position_ = 0;
    std::vector<std::uint32_t> write_checks_{};
};

// The CRC-32 of a page, as the check pages hold it (zlib's CRC-32; computed with carry-less
// multiplies where the CPU has them).
std::uint32_t Page_Check(std::span<const std::uint8_t, Page_Size> bytes);

} // namespace Vorn::Platform::Checkpoint_Log
