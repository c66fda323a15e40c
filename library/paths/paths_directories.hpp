// Vorn.Paths.Directories: the named-file provider of the run time's directory operations. Each
// operation resolves its path through Vorn.Paths, calls the directory and file clients, holds
// nothing open afterwards, and raises the run time's Name_Error and Use_Error with messages
// that quote the caller's path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/runtime/named_files.hpp"

namespace Vorn::Paths::Directories {

class Provider_Type final : public Named_Files::Named_File_Provider {
  public:
    Provider_Type() = default;
    Provider_Type(const Provider_Type&) = delete;
    Provider_Type& operator=(const Provider_Type&) = delete;

    std::string Full_Name(std::string_view name) override;
    std::string Current_Directory() override;
    void Set_Directory(std::string_view name) override;
    bool Exists(std::string_view name) override;
    Named_Files::Entry_Kind Kind(std::string_view name) override;
    std::int64_t Size(std::string_view name) override;
    std::uint64_t Modification_Time(std::string_view name) override;
    void Search(std::string_view directory, Named_Files::Entry_Receiver& receiver) override;
    void Create_Directory(std::string_view name) override;
    void Delete_File(std::string_view name) override;
    void Delete_Directory(std::string_view name) override;
    void Rename(std::string_view old_name, std::string_view new_name) override;
    void Copy_File(std::string_view source, std::string_view target) override;
};

// Registers the provider with the run time the first time; later calls do nothing.
void Install();
bool Installed();

} // namespace Vorn::Paths::Directories
