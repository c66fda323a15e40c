// The checkpoint log as the kernel writes and reads it: a range of a host file (hd0's log
// partition) holding the log's pages (platform/servers/disk_formats/checkpoint_log.hpp), whose
// entries hold saved systems (checkpoint_tables.hpp). Writes go in runs of pages and are on the
// disk (fdatasync) before an entry counts.
//
// Offsets in the file are 64-bit throughout: the kernel is built with a 32-bit off_t, and a log
// or a memory lying past 2 GiB would otherwise wrap onto the file's start.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/checkpoint_tables.hpp"

namespace Vorn::Host_Kernel {

// Where page number page of a range starting at byte first lies; nullopt when it does not fit
// a 64-bit offset.
std::optional<std::uint64_t> Page_Offset(std::uint64_t first, std::uint64_t page);

// All of into from the file at offset (64-bit), or all of bytes written there; false when the
// file ends first or a call fails.
bool Read_At(int fd, std::span<std::uint8_t> into, std::uint64_t offset);
bool Write_At(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);

class Checkpoint_Log_File {
  public:
    Checkpoint_Log_File(const std::string& path, std::uint64_t first, std::uint64_t bytes);
    ~Checkpoint_Log_File();
    Checkpoint_Log_File(const Checkpoint_Log_File&) = delete;
    Checkpoint_Log_File& operator=(const Checkpoint_Log_File&) = delete;

    // Writes the system as a new entry (a blank log gets its header first), the pages of a
    // process whose memory holds none from the reader; its position, or 0 with the reason.
    std::uint64_t Write(const Checkpoint_Tables::Saved_System& system, std::string& why,
                        Checkpoint_Tables::Page_Reader* reader = nullptr);
    // The positions of the entries, oldest first; none for a blank or damaged log.
    std::vector<std::uint64_t> Entries();
    // The checkpoint id of the log's last entry; nullopt when there is none to be read.
    std::optional<std::uint64_t> Last_Checkpoint();
    // The entry with that checkpoint id, read whole and checked; nullopt with the reason. With a
    // digest key the processes' pages are left in the log (Saved_Memory::digests).
    std::optional<Checkpoint_Tables::Saved_System>
    Read(std::uint64_t checkpoint_id, std::uint64_t& position, std::string& why,
         std::optional<std::uint64_t> digest_key = std::nullopt);

    struct Device;
    struct Log_Parts;

  private:
    std::unique_ptr<Log_Parts> parts_;
};

} // namespace Vorn::Host_Kernel
