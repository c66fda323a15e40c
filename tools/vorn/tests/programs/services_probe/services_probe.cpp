// The probe of vorn run's stand-ins: reads the clock of its role, writes a file in its current
// directory through the run time's text files, lists the directory through the run time's
// directory search and reads the file back, and says which of its roles were given.
#include "tools/vorn/tests/programs/services_probe/services_probe_main.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "library/paths/paths.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/file_streams.hpp"
#include "library/runtime/named_files.hpp"

namespace Vorn::Tests::Services_Probe {

namespace {

namespace Stdio = Crtl::Stdio;

// 2020-01-01T00:00:00 in nanoseconds since 1970.
constexpr std::uint64_t Year_2020 = 1'577'836'800ull * 1'000'000'000ull;

// Collects what a directory search reports as pairs of name and description, where a directory is
// described by the word "directory" and anything else by its size in decimal. The name comes first
// in the pair, so sorting the entries orders them by name.
struct Listing final : Named_Files::Entry_Receiver {
    // Accepts every name and kind, so the listing is unfiltered.
    bool Want(std::string_view, Named_Files::Entry_Kind) override { return true; }
    void Add(std::string_view name, Named_Files::Entry_Kind kind, std::int64_t size,
             std::uint64_t) override {
        Entries.emplace_back(std::string(name), kind == Named_Files::Entry_Kind::DIRECTORY
                                                    ? std::string("directory")
                                                    : std::to_string(size));
    }
    std::vector<std::pair<std::string, std::string>> Entries;
};

void Say(const std::string& line) {
    const std::string text = line + "\n";
    Stdio::fwrite(text.data(), 1, text.size(), Stdio::Standard_Output_Stream);
}

// Reads in chunks of up to 256 bytes until a read gives none. A file that does not open yields a
// text in place of its contents, so the caller still prints its line. The file's own newline is
// kept, so a file holding "hi\n" is followed by an empty line once Say adds another.
std::string Read_Back(const std::string& name) {
    const Stdio::Stream stream = Stdio::fopen(name.c_str(), "r");
    if (stream == Stdio::Null_Stream)
        return "(not opened)";
    std::string text;
    std::array<char, 256> buffer;
    for (std::size_t n; (n = Stdio::fread(buffer.data(), 1, buffer.size(), stream)) > 0;)
        text.append(buffer.data(), n);
    Stdio::fclose(stream);
    return text;
}

} // namespace

void Run(Interfaces::Time::Clock::Client::Clock_Client& clock,
         Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client& current,
         Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client& package_state,
         std::string_view write, std::string_view text) {
    // An interface of 0 is taken as a role that was not given, and the clock is then not called.
    if (clock.Get_Interface() == 0) {
        Say("clock: none");
    } else {
        const std::uint64_t first = clock.Monotonic();
        const std::uint64_t second = clock.Monotonic();
        const std::uint64_t real = clock.Realtime();
        // Two equal monotonic readings pass; only a first reading of 0 or a step backwards is
        // reported as wrong.
        Say(std::string("clock: monotonic ") + (first > 0 && second >= first ? "on" : "WRONG") +
            ", real time " + (real >= Year_2020 ? "after 2020" : "before 2020"));
    }
    Say(std::string("package state: ") + (package_state.Get_Interface() != 0 ? "given" : "none"));
    // The path layer took the directory role when the launch bound it.
    if (current.Get_Interface() == 0 || !Paths::Has_Current_Directory()) {
        Say("directory: none");
        return;
    }
    const std::string name(write);
    // An empty name skips both the write and the read back, but the directory is still listed.
    if (!name.empty()) {
        const Stdio::Stream stream = Stdio::fopen(name.c_str(), "w");
        const std::string line = std::string(text) + "\n";
        // The null check comes first, so nothing is written to a stream that did not open. A short
        // write counts as a failure.
        const bool written = stream != Stdio::Null_Stream &&
                             Stdio::fwrite(line.data(), 1, line.size(), stream) == line.size();
        // Asked for only after the whole line was accepted, and before fclose, as it concerns what
        // the close does.
        if (written)
            File_Streams::Commit_On_Close(stream);
        // The stream is closed even after a short write. The line says "done" only when both the
        // write and the close succeeded.
        const bool closed = stream != Stdio::Null_Stream && Stdio::fclose(stream) == 0;
        Say("write " + name + ": " + (written && closed ? "done" : "FAILED"));
    }
    Named_Files::Named_File_Provider& provider = Named_Files::Provider();
    Listing listing;
    // Runs after the written file is closed, so the search follows the finished write.
    provider.Search(provider.Current_Directory(), listing);
    // Makes the output independent of the order in which the provider reports entries.
    std::sort(listing.Entries.begin(), listing.Entries.end());
    Say("directory: " + std::to_string(listing.Entries.size()) + " entries");
    for (const auto& [entry, size] : listing.Entries)
        Say("  " + entry + " " + size);
    // Tried even when the write was reported as failed, so the output also shows what the name
    // then holds, if it opens.
    if (!name.empty())
        Say("read " + name + ": " + Read_Back(name));
}

} // namespace Vorn::Tests::Services_Probe
