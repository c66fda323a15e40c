// The checkpoint tests' log device: a checkpoint log in a host file of a fixed size, read and
// written a page at a time, as restore and the tests read what the kernel wrote.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/servers/disk_formats/checkpoint_log.hpp"

namespace Vorn::Checkpoint_Tests {

class Log_File_Pages final : public Platform::Checkpoint_Log::Page_Device {
  public:
    static constexpr std::size_t Page_Size = Platform::Checkpoint_Log::Page_Size;

    // The file at path, of bytes bytes (no pages when it cannot be opened).
    Log_File_Pages(const std::string& path, std::uint64_t bytes);
    ~Log_File_Pages();
    Log_File_Pages(const Log_File_Pages&) = delete;
    Log_File_Pages& operator=(const Log_File_Pages&) = delete;

    std::uint64_t Page_Count() override;
    bool Read_Page(std::uint64_t page, std::span<std::uint8_t, Page_Size> into) override;
    bool Write_Page(std::uint64_t page, std::span<const std::uint8_t, Page_Size> bytes) override;
    bool Flush() override;

  private:
    int fd_;
    std::uint64_t bytes_;
};

} // namespace Vorn::Checkpoint_Tests
