// Finding a named section in an ELF file (32- or 64-bit, little-endian), as vorn run finds a
// program's ".vorn_command" section. The file is outside input: every offset and size is
// checked against the bytes that are really there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Vorn::Command_Manifests {

struct Elf_Section {
    bool Found = false;
    std::span<const std::uint8_t> Bytes{}; // within the file
    std::uint64_t Alignment = 0;
    std::uint64_t Flags = 0;
    std::string Error{}; // why the file could not be read; empty when it was
};

constexpr std::uint64_t Section_Allocated = 0x2; // SHF_ALLOC: loaded with the program

Elf_Section Find_Section(std::span<const std::uint8_t> file, std::string_view name);

} // namespace Vorn::Command_Manifests
