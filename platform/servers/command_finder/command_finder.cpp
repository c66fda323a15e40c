// The command finder (see command_finder.hpp).
#include "platform/servers/command_finder/command_finder.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "library/interfaces/processes/launch_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/launch/command_manifest.hpp"
#include "library/launch/elf_section.hpp"
#include "platform/kernel/launcher_maker.hpp"

namespace Vorn::Platform::Command_Finder {

namespace {

namespace M = Command_Manifests;
namespace SC = System_Calls;

// Programs are a few MiB; anything far larger is not one of them.
constexpr std::uintmax_t Largest_Program = 256u << 20;

// Replaces whatever bytes held, so Scan can reuse one buffer from file to file. Reaching the end
// of the file does not set bad, so an empty file still reads as a success.
bool Read_File(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

// Only names and manifests are kept, not the programs' bytes, and no launcher is made here, so the
// maker need not be set yet. The count returned is that of the whole map, earlier scans included.
std::size_t Finder::Scan(std::string_view directory) {
    const std::string root(directory);
    DIR* folder = opendir(root.c_str());
    if (folder == nullptr)
        throw std::runtime_error("command_finder: cannot read " + root);
    std::vector<std::uint8_t> bytes;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        const std::string path = root + "/" + name;
        struct stat info {};
        // The order matters: stat fills info before its mode and size are tested, and the file is
        // read last, once the cheap tests have passed. stat follows symbolic links, so a link to a
        // program counts as one.
        if (name.empty() || name[0] == '.' || stat(path.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0 ||
            static_cast<std::uintmax_t>(info.st_size) > Largest_Program ||
            name.size() > Host_Kernel::Launcher_Maker::Max_Name || !Read_File(path, bytes))
            continue;
        const M::Elf_Section section = M::Find_Section(bytes, ".vorn_command");
        if (!section.Found || section.Bytes.size() > Host_Kernel::Launcher_Maker::Max_Metadata)
            continue;
        // For "ab" and two zero bytes the last other byte is at 1, so the erase starts at 2; with
        // zeros alone npos + 1 wraps to 0 and the text becomes empty.
        std::string text(reinterpret_cast<const char*>(section.Bytes.data()), section.Bytes.size());
        // The section may be padded with zero bytes after the text.
        text.erase(text.find_last_not_of('\0') + 1);
        try {
            const M::Command_Manifest manifest = M::Parse(text);
            // When two files' manifests give the same name, the first one readdir returned stays.
            // The 0 marks a launcher not made yet.
            commands_.try_emplace(manifest.Name, Command{name, std::move(text), 0});
        } catch (const M::Manifest_Error&) {
            // Not a command whose manifest reads: not offered.
        }
    }
    closedir(folder);
    return commands_.size();
}

Invocation::Cap Finder::Lookup_Cap() {
    return Interfaces::Commands::Lookup::Server::Interface_Cap_Of(context_, *this);
}

// The name and manifest go in one buffer with no separator, and the word sent gives the name's
// length to split them by: a 2-byte name and a 30-byte manifest send 2 and 32 bytes. Returns 0
// when the call fails or brings no cap.
Invocation::Cap Finder::Make_Launcher(const Command& command) {
    std::vector<std::uint8_t> bytes(command.File.begin(), command.File.end());
    bytes.insert(bytes.end(), command.Manifest.begin(), command.Manifest.end());
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, maker_);
    SC::Send_Word(record, static_cast<Invocation::Word>(command.File.size()));
    SC::Send_Buffer(record, static_cast<Invocation::Word>(bytes.size()), bytes.data(), false);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    if (Invocation::Failed(record) || Invocation::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

Interfaces::Processes::Launch::Client::Launch_Client Finder::Find(std::string_view name) {
    const auto found = commands_.find(name);
    if (found == commands_.end())
        throw std::runtime_error("command_finder: no command " + std::string(name));
    Command& command = found->second;
    // A failed attempt leaves the 0 in place, so the next Find for this name asks the maker again.
    if (command.Launcher == 0)
        command.Launcher = Make_Launcher(command);
    if (command.Launcher == 0)
        throw std::runtime_error("command_finder: no launcher for " + std::string(name));
    // The reply copies the cap; the finder keeps its own for the next Find.
    return Interfaces::Processes::Launch::Client::Launch_Client::To_Client(command.Launcher);
}

} // namespace Vorn::Platform::Command_Finder
