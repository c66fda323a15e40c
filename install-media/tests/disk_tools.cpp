// Helpers of the disk-image tests.
#include "install-media/tests/disk_tools.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/machine/disk_layout.hpp"

namespace Install_Media_Tests {

namespace Layout = Vorn::Machine::Disk_Layout;

Command_Result Run_Command(const std::string& command) {
    Command_Result result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char chunk[4096];
    std::size_t got = 0;
    // The pipe is read to its end before pclose waits for the exit; a command that writes more
    // than the pipe holds would otherwise never finish.
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.Output.append(chunk, got);
    const int status = pclose(pipe);
    // A normal exit keeps its own code, so "exit 3" gives 3, while a shell ended by a signal gives
    // -1. A tool the shell cannot find shows as the shell's own 127.
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Scratch_Directory(const std::string& name) {
    // Without VORN_BUILD the test area lies under the current directory.
    const char* build = std::getenv("VORN_BUILD");
    const std::filesystem::path base =
        std::filesystem::path(build != nullptr ? build : ".") / "test-scratch" / "install-media";
    const std::filesystem::path directory = base / name;
    // What an earlier run left under this name goes first, so each test needs a name of its own: a
    // second call with the same name empties the first one's directory.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory.string();
}

void Remove_Disk_Images_When_Passed(const std::string& directory) {
    // The directory is still empty when a fixture's setup stopped before making it.
    if (::testing::Test::HasFailure() || directory.empty())
        return;
    // Errors land here and are not looked at, so a file that cannot be removed does not fail a
    // test that passed.
    std::error_code failed;
    std::vector<std::filesystem::path> images;
    // Paths are gathered first and removed after the walk, since removing entries under a running
    // directory iterator may upset it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, failed)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".img" || extension == ".part"))
            images.push_back(entry.path());
    }
    for (const auto& image : images)
        std::filesystem::remove(image, failed);
    // The boot sets vorn boot unpacked from hd0.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, failed))
        if (entry.is_directory() && entry.path().filename() == "hd0-boot-set")
            images.push_back(entry.path());
    // The list still holds the image files removed above; remove_all takes a path that is already
    // gone as nothing to do.
    for (const auto& folder : images)
        std::filesystem::remove_all(folder, failed);
}

void Make_Blank_Hd0(const std::string& path) {
    std::filesystem::remove(path);
    { std::ofstream create(path, std::ios::binary); }
    // Growing an empty file only sets its length, so the image takes almost no space on file
    // systems with sparse files, and all of it reads as zeros.
    std::filesystem::resize_file(path, Layout::Disk_Sectors * Layout::Sector_Size);
    const std::string script = path + ".sfdisk";
    {
        // The inner block closes the stream, which puts the whole script on disk before sfdisk
        // reads it.
        std::ofstream out(script);
        out << Layout::Sfdisk_Script();
    }
    const Command_Result made = Run_Command("sfdisk --quiet --no-reread --no-tell-kernel '" + path +
                                            "' < '" + script + "'");
    if (made.Status != 0)
        throw std::runtime_error("sfdisk could not partition " + path + ": " + made.Output);
}

std::vector<Sfdisk_Partition> Sfdisk_Partitions(const std::string& image, std::string& label) {
    const Command_Result listed = Run_Command("sfdisk --json '" + image + "'");
    if (listed.Status != 0)
        throw std::runtime_error("sfdisk --json failed: " + listed.Output);
    std::smatch match;
    static const std::regex label_pattern("\"label\": *\"([a-z]+)\"");
    // The label is set on every successful call, to an empty string when the output names none, so
    // no earlier value stays in the caller's variable.
    label = std::regex_search(listed.Output, match, label_pattern) ? match[1].str() : "";
    // Each partition is one object without nested ones; its fields are read one by one.
    static const std::regex object_pattern("\\{[^{}]*\"node\"[^{}]*\\}");
    // Reads numbers and quoted strings alike: the opening quote is optional and the value ends at
    // a quote, comma, closing brace or white space. A field that is not there gives an empty
    // string.
    const auto field = [](const std::string& object, const std::string& name) {
        std::smatch found;
        const std::regex pattern("\"" + name + "\": *\"?([^\",}\\s]*)");
        return std::regex_search(object, found, pattern) ? found[1].str() : std::string();
    };
    std::vector<Sfdisk_Partition> partitions;
    for (auto it = std::sregex_iterator(listed.Output.begin(), listed.Output.end(), object_pattern);
         it != std::sregex_iterator(); ++it) {
        const std::string object = it->str();
        Sfdisk_Partition partition;
        // The leading zero makes a missing field read as 0 where stoull would throw on an empty
        // string; "2048" becomes "02048", which is still 2048 in base ten.
        partition.Start = std::stoull("0" + field(object, "start"));
        partition.Size = std::stoull("0" + field(object, "size"));
        partition.Type = field(object, "type");
        // Upper case throughout lets callers compare types without regard to how sfdisk spells the
        // letters.
        for (char& c : partition.Type)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        partition.Name = field(object, "name");
        partitions.push_back(partition);
    }
    return partitions;
}

std::vector<std::uint8_t> Read_File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Read_File(const std::string& path, std::uint64_t offset,
                                    std::uint64_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    // A read that ends before count bytes sets the stream's fail state, so a range past the end of
    // the file throws and never comes back partly filled. A file that did not open is caught here
    // too.
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

std::string Text_Of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t Wait_For_Text(const std::string& path, const std::string& text, std::size_t from) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    for (;;) {
        // The whole file is read again on each pass, so text written in two pieces is found once
        // both are there. The search comes before the time check, so even a late pass looks once
        // more before giving npos.
        const std::size_t at = Text_Of(path).find(text, from);
        if (at != std::string::npos || std::chrono::steady_clock::now() > limit)
            return at;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void Write_File(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace Install_Media_Tests
