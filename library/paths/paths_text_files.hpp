// Vorn.Paths.Text_Files: the file provider of the run time's file streams (4 to 11). A file
// opened by name is resolved through Vorn.Paths; one opened for writing or appending is written
// into a new version, which becomes the file's content only when the stream is closed with a
// commit. Failures are told by the results, never raised.
#pragma once

#include <span>
#include <string_view>

#include "library/runtime/file_streams.hpp"

namespace Vorn::Paths::Text_Files {

class Provider_Type final : public File_Streams::File_Provider {
  public:
    Provider_Type() = default;
    Provider_Type(const Provider_Type&) = delete;
    Provider_Type& operator=(const Provider_Type&) = delete;

    File_Streams::Open_Result Open(File_Streams::Stream stream, std::string_view name,
                                   File_Streams::File_Mode mode) override;
    // An entry that is not a directory exists there.
    bool Exists(std::string_view name) override;
    File_Streams::Open_Result Reset(File_Streams::Stream stream,
                                    File_Streams::File_Mode mode) override;
    int Read(File_Streams::Stream stream,
             std::span<std::uint8_t, File_Streams::Buffer_Size> buffer) override;
    bool Write(File_Streams::Stream stream, std::span<const std::uint8_t> bytes) override;
    File_Streams::File_Size Size(File_Streams::Stream stream) override;
    bool Close(File_Streams::Stream stream, bool commit) override;
};

// Registers the provider with the run time the first time; later calls do nothing.
void Install();
bool Installed();

} // namespace Vorn::Paths::Text_Files
