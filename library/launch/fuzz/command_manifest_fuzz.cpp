// Fuzzes what vorn run reads from an executable it is given: the ELF section reader on the
// whole input, and the manifest reader, help text and command-line translation on the text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "library/launch/command_manifest.hpp"
#include "library/launch/elf_section.hpp"
#include "library/launch/run_command_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace M = Vorn::Command_Manifests;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)M::Find_Section(bytes, ".vorn_command");

    // The text up to the first zero byte is a manifest; what follows, split at zero bytes, is a
    // command line.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string text = input.substr(0, zero);
    std::vector<std::string> arguments;
    for (std::size_t start = zero; start != std::string::npos && start < input.size();) {
        const std::size_t next = input.find('\0', start + 1);
        arguments.push_back(input.substr(start + 1, next - start - 1));
        start = next;
    }
    try {
        const M::Command_Manifest manifest = M::Parse(text);
        (void)M::Help_Text(manifest);
        const M::Launch_Plan plan = M::Translate(manifest, arguments);
        (void)M::Launch_Data(plan);
    } catch (const M::Manifest_Error&) {
    } catch (const M::Command_Line_Error&) {
    }
    const std::uint32_t words[] = {1, static_cast<std::uint32_t>(size)};
    (void)M::Read_Reply(words, 0, bytes);
    const std::uint32_t success[] = {0, 7};
    (void)M::Read_Reply(success, 1, bytes);
    return 0;
}
