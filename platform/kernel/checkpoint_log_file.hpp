// The checkpoint log as the kernel writes and reads it: a range of a host file (hd0's log
// partition) holding the log's pages (platform/servers/disk_formats/checkpoint_log.hpp), whose
// entries hold saved systems (checkpoint_tables.hpp). Writes go in runs of pages and are on the
// disk (fdatasync) before an entry counts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/checkpoint_tables.hpp"

namespace Vorn::Host_Kernel {

class Checkpoint_Log_File {
  public:
    Checkpoint_Log_File(const std::string& path, std::uint64_t first, std::uint64_t bytes);
    ~Checkpoint_Log_File();
    Checkpoint_Log_File(const Checkpoint_Log_File&) = delete;
    Checkpoint_Log_File& operator=(const Checkpoint_Log_File&) = delete;

    // Writes the system as a new entry (a blank log gets its header first); its position, or 0
    // with the reason.
    std::uint64_t Write(const Checkpoint_Tables::Saved_System& system, std::string& why);
    // The positions of the entries, oldest first; none for a blank or damaged log.
    std::vector<std::uint64_t> Entries();
    // The entry with that checkpoint id, read whole; nullopt with the reason.
    std::optional<Checkpoint_Tables::Saved_System> Read(std::uint64_t checkpoint_id,
                                                        std::uint64_t& position, std::string& why);

    struct Device;
    struct Log_Parts;

  private:
    std::unique_ptr<Log_Parts> parts_;
};

} // namespace Vorn::Host_Kernel
