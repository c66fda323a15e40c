// The probe of the path layer's end-to-end test: a Vorn program that binds the files stand-in's
// directories to its roles and the clock stand-in's clock, then uses them the way programs do,
// through the run time's text files and directory operations, settings and the clock. Its launch
// call brings the create-endpoint and create-signal caps, the files server's writable root, the
// clock server's Time.Clock, the files server's named directories and the clock server's
// Time.Timer; it answers with the number of failed checks and one line per check.
//
// With a scenario word it checks process memory instead (the caps: the create-endpoint and
// create-signal caps, then the scenario's own): 1 unsaved memory and temporary stacks; 2 a
// region mapped twice here and once in a peer copy of the probe, whose start the host's endpoint
// (cap 3) waits for; 3 that peer, given the region as cap 3; 4 memory across a restart, which
// the host's endpoint (cap 3) is told it may make and is told the verdict of, as words and text,
// since the launch call does not outlive the restart; 5 a write to a read-only mapping, which
// must end the probe.
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/clock/clock.hpp"
#include "library/clock/timer_waits.hpp"
#include "library/configuration/configuration.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/processes/process_client.hpp"
#include "library/interfaces/processes/restorable.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/interfaces/time/timer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"
#include "library/memory/shared_regions.hpp"
#include "library/memory/unsaved_memory.hpp"
#include "library/memory/unsaved_memory_stacks.hpp"
#include "library/paths/paths.hpp"
#include "library/runtime/clock_source.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/file_errors.hpp"
#include "library/runtime/file_streams.hpp"
#include "library/runtime/named_files.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Stdio = Vorn::Crtl::Stdio;
namespace Paths = Vorn::Paths;
namespace Config = Vorn::Configuration;
using namespace Vorn::Testing::Standin_Probe;

// One millisecond in the clock's unit. The time checks divide by it to print ms, so they take
// clock values to be nanoseconds.
constexpr std::uint64_t Ms = 1'000'000;

// Writes the text to the file and closes it, committing it when asked.
bool Write_File(const char* name, const char* mode, std::string_view text, bool commit) {
    // A name that can't be opened in this mode gives the null stream, and the caller then reports
    // "not written" instead of comparing contents.
    const Stdio::Stream stream = Stdio::fopen(name, mode);
    if (stream == Stdio::Null_Stream)
        return false;
    const bool written = Stdio::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // The commit is a request attached to the open stream, so it has to come before fclose.
    // Without it the close still has to succeed, since the no-commit check needs true from here
    // and then finds the old text in the file.
    if (commit)
        Vorn::File_Streams::Commit_On_Close(stream);
    // fclose stands first in the condition so that the stream is closed even after a short write.
    // The result is true only if the full text was taken and the close reported no error.
    return Stdio::fclose(stream) == 0 && written;
}

// A failed open comes back as the text "(not opened)", which equals none of the expected contents,
// so the check fails and its report shows why.
std::string Read_File(const char* name) {
    const Stdio::Stream stream = Stdio::fopen(name, "r");
    if (stream == Stdio::Null_Stream)
        return "(not opened)";
    std::string text;
    std::array<char, 256> buffer;
    // Reads in pieces of up to 256 bytes until fread gives 0. A read error also ends the loop, and
    // the shortened text then fails the caller's comparison.
    for (std::size_t count; (count = Stdio::fread(buffer.data(), 1, buffer.size(), stream)) > 0;)
        text.append(buffer.data(), count);
    Stdio::fclose(stream);
    return text;
}

// Collects a directory search as one string, each entry as name=size and a blank. A folder with
// only an 11-byte moved.txt gives "moved.txt=11 ", trailing blank included, so one comparison
// covers the names, the sizes and the absence of other entries.
struct Listing final : Vorn::Named_Files::Entry_Receiver {
    bool Want(std::string_view, Vorn::Named_Files::Entry_Kind) override { return true; }
    void Add(std::string_view name, Vorn::Named_Files::Entry_Kind, std::int64_t size,
             std::uint64_t) override {
        Text += std::string(name) + "=" + std::to_string(size) + " ";
    }
    std::string Text;
};

// These checks run in order and build on one another: the uncommitted write must find "first line"
// from the check before it, and the appended docs/a.txt is read again here and copied in
// Check_Directories.
void Check_Text_Files() {
    Check("a text file is committed when the program closes it", [](std::string& what) {
        if (!Write_File("notes.txt", "w", "first line\n", true))
            return what = "not written", false;
        what = Read_File("notes.txt");
        return what == "first line\n";
    });
    Check("a text file closed without a commit keeps its content", [](std::string& what) {
        if (!Write_File("notes.txt", "w", "lost\n", false))
            return what = "not written", false;
        what = Read_File("notes.txt");
        return what == "first line\n";
    });
    Check("appending follows the old content", [](std::string& what) {
        // The test seeds the file with "alpha", so adding ", beta" makes 5 + 6 = 11 bytes.
        // Check_Directories expects that size for its copy.
        if (!Write_File("docs/a.txt", "a", ", beta", true))
            return what = "not written", false;
        what = Read_File("docs/a.txt");
        return what == "alpha, beta";
    });
    Check("the named directories give the other roots, read-only", [](std::string& what) {
        what = Read_File("//docs/a.txt");
        // The same file that was just appended to through the writable root must refuse an open
        // for writing when it is reached through its named directory.
        const bool refused = Vorn::Crtl::Stdio::fopen("//docs/a.txt", "w") == Stdio::Null_Stream;
        return what == "alpha, beta" && refused;
    });
    Check("a file of the library is written into the package state", [](std::string& what) {
        // The state folder starts empty, so the first read falls through to the library's copy.
        // After the committed write the same name gives the state's copy, hence
        // "library's\n|mine\n". The host test confirms that lib/conf itself did not change.
        const std::string before = Read_File("//state/conf");
        if (!Write_File("//state/conf", "w", "mine\n", true))
            return what = "not written", false;
        what = before + "|" + Read_File("//state/conf");
        return what == "library's\n|mine\n";
    });
}

void Check_Directories() {
    auto& provider = Vorn::Named_Files::Provider();
    Check("directory operations go to the files server", [&](std::string& what) {
        // The four operations form a chain: the copy needs the new directory, the rename needs the
        // copy, and the search must then show only the new name. The check leaves made/moved.txt
        // behind on purpose, because the next check needs a directory that is not empty.
        provider.Create_Directory("made");
        provider.Copy_File("docs/a.txt", "made/copy.txt");
        provider.Rename("made/copy.txt", "made/moved.txt");
        Listing listing;
        provider.Search("made", listing);
        what = listing.Text;
        return listing.Text == "moved.txt=11 " && provider.Size("made/moved.txt") == 11 &&
               provider.Kind("made") == Vorn::Named_Files::Entry_Kind::DIRECTORY &&
               !provider.Exists("made/copy.txt");
    });
    Check("a directory with entries is not deleted", [&](std::string& what) {
        try {
            provider.Delete_Directory("made");
        } catch (const Vorn::File_Errors::Use_Error& error) {
            what = error.what();
        }
        // The clean-up is part of the check: once its only entry is gone, the directory must be
        // deletable. It also has to be gone at the end, since the host test expects no "made" in
        // its folder.
        provider.Delete_File("made/moved.txt");
        provider.Delete_Directory("made");
        return what == "'made' was not deleted (it may have entries)" && !provider.Exists("made");
    });
    Check("a missing directory on the way is a name error", [&](std::string& what) {
        try {
            // The error must name the part that is missing, the directory "none", and not just the
            // full path. Asking for the kind of the entry is enough to raise it.
            provider.Kind("none/x");
        } catch (const Vorn::File_Errors::Name_Error& error) {
            what = error.what();
        }
        return what == "'none/x': there is no directory none";
    });
}

void Check_Settings(Paths::Writable_Directory_Client& root) {
    Check("settings are read through the directory's tree view", [&](std::string& what) {
        Config::Settings settings(root.Tree_Cap());
        // The setting is the content of the file at that path, "#ABCDEF" with a line end, so the
        // line end must not upset the parsing. The default 0 differs from the expected colour, so
        // a failed lookup can't pass.
        const auto colour = Config::Get_Colour(settings, "settings/background/colour", 0);
        // The stored word is "Tile" and the list has "tile", so the match must ignore case.
        // Positions count from 1: centre is 1, tile 2, fill 3. The default 1 would mean centre, so
        // falling back to it fails the check.
        const int mode =
            Config::Get_Enumeration(settings, "settings/view/mode", "centre tile fill", 1);
        const bool missing = !Config::Contains(settings, "settings/none");
        Config::Clear(settings);
        what = std::to_string(colour) + " " + std::to_string(mode);
        return colour == 0xAB'CDEF && mode == 2 && missing;
    });
}

void Check_Time() {
    Check("the clock is the run time's time source", [](std::string& what) {
        // The order of the two reads matters: the source is read second, so it may not be earlier
        // than the clock. A gap of up to 10,000 ms is allowed for a slow machine, while two
        // unrelated clocks would normally differ by more.
        const std::uint64_t real = Vorn::Clock::Realtime();
        const std::uint64_t source = Vorn::Clock_Source::Realtime();
        what = std::to_string(real) + " " + std::to_string(source);
        return Vorn::Clock::Has_Clock() && source >= real && source - real < 10'000 * Ms;
    });
}

// The wait ends when the clock server's timer raises the program's signal, and not before.
void Check_Timer(Vorn::Invocation::Cap timer_cap) {
    Check("a timer wait ends once its delay has passed", [&](std::string& what) {
        Vorn::Interfaces::Time::Timer::Client::Timer_Client timer(timer_cap);
        const std::uint64_t before = Vorn::Clock::Monotonic();
        // Delays are given in milliseconds. Only a lower bound is checked, so a loaded machine
        // that wakes the probe late does not fail the check.
        Vorn::Timer_Waits::Wait(timer, 100);
        const std::uint64_t first = Vorn::Clock::Monotonic() - before;
        Vorn::Timer_Waits::Wait(timer, 20);
        // Time since the first wait was measured: if the first reading was 103 ms after the start
        // and this one 125 ms, the second wait took 22 ms. Waiting twice shows that the timer can
        // be used again.
        const std::uint64_t second = Vorn::Clock::Monotonic() - before - first;
        what = std::to_string(first / Ms) + " ms, then " + std::to_string(second / Ms) + " ms";
        return first >= 100 * Ms && second >= 20 * Ms;
    });
}

// ---- process memory

namespace Unsaved = Vorn::Unsaved_Memory;
using Vorn::Interfaces::Storage::Region::Client::Region_Client;

// The host test sends these values as a plain word and has its own copy of the enumeration, so
// both must change together. PATHS is also what main assumes when the launch call has no words.
enum Scenario : Word {
    PATHS = 0,
    UNSAVED = 1,
    SHARED = 2,
    SHARED_PEER = 3,
    RESTART = 4,
    READ_ONLY_WRITE = 5
};

constexpr std::uintptr_t Page = 4096;
// The window runs from here up to, but not including, Unsaved_End: 16 MiB, or 4096 pages. The
// checks compare exact addresses, so these bounds must agree with those the memory unit uses.
constexpr std::uintptr_t Unsaved_Start = 0xD000'0000;
constexpr std::uintptr_t Unsaved_End = 0xD100'0000;
// Where the first shared mapping of a process is expected. The checks rely on it in both the first
// probe and its peer, since each has its own address space.
constexpr std::uintptr_t Shared_Start = 0xC000'0000;
constexpr Vorn::Invocation::Endpoint_Id Restored_Endpoint =
    Vorn::Interfaces::Processes::Restorable::Restored_Endpoint;

// The volatile access makes the compiler perform each load and store as written. Otherwise it
// could reuse a value read before another process wrote, or drop the store that is meant to fault.
volatile std::uint8_t* At(std::uintptr_t address) {
    return reinterpret_cast<volatile std::uint8_t*>(address);
}

std::string Hex(std::uintptr_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Digits come out lowest first and are put in front. The loop runs at least once, so 0 gives
    // 16#0# and not an empty number; 0xD0000000 gives 16#D0000000#.
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return "16#" + text + "#";
}

// The byte the pattern puts at the offset: it differs from page to page and seed to seed.
std::uint8_t Pattern(std::uintptr_t offset, std::uint8_t seed) {
    // offset * 7 alone repeats every 256 bytes, so all pages would look alike; the page number
    // tells them apart. With seed 1, offset 0 gives 1 and offset 4096 gives 28672 + 1 + 1, which
    // is 2 in a byte.
    return static_cast<std::uint8_t>(offset * 7 + offset / Page + seed);
}
void Fill(std::uintptr_t address, std::uintptr_t size, std::uint8_t seed) {
    for (std::uintptr_t i = 0; i < size; ++i)
        At(address)[i] = Pattern(i, seed);
}
bool Holds(std::uintptr_t address, std::uintptr_t size, std::uint8_t seed) {
    for (std::uintptr_t i = 0; i < size; ++i)
        if (At(address)[i] != Pattern(i, seed))
            return false;
    return true;
}
bool Zero(std::uintptr_t address, std::uintptr_t size) {
    for (std::uintptr_t i = 0; i < size; ++i)
        if (At(address)[i] != 0)
            return false;
    return true;
}
// Compares just the text's own bytes and looks for no terminating zero, as Put_Text writes none.
bool Text_At(std::uintptr_t address, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (At(address)[i] != static_cast<std::uint8_t>(text[i]))
            return false;
    return true;
}
void Put_Text(std::uintptr_t address, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        At(address)[i] = static_cast<std::uint8_t>(text[i]);
}

// Each check leaves the unsaved window empty, so the next one's places are known.
void Check_Unsaved_Memory() {
    Check("unsaved segments lie in their window and keep what is written", [](std::string& what) {
        const std::uintptr_t one = Unsaved::Allocate(1);
        // Sizes are rounded up to whole pages: 1 byte takes one page and 3 * 4096 + 1 bytes take
        // four. The second segment therefore starts one page after the first, and the checks below
        // fill all four of its pages.
        const std::uintptr_t four = Unsaved::Allocate(3 * Page + 1);
        what = Hex(one) + " " + Hex(four);
        if (one != Unsaved_Start || four != Unsaved_Start + Page)
            return false;
        Fill(one, Page, 1);
        Fill(four, 4 * Page, 2);
        const bool kept = Holds(one, Page, 1) && Holds(four, 4 * Page, 2);
        // Freeing the lower segment must leave its neighbour mapped and unchanged, so the pattern
        // is compared once more before the second is freed.
        Unsaved::Free(one);
        const bool other_kept = Holds(four, 4 * Page, 2);
        Unsaved::Free(four);
        return kept && other_kept;
    });
    Check("a freed segment's place is reused with fresh zeroed pages", [](std::string& what) {
        const std::uintptr_t first = Unsaved::Allocate(2 * Page);
        Fill(first, 2 * Page, 3);
        Unsaved::Free(first);
        // Asks for one page more than was freed, so the zero check covers the two pages that held
        // the pattern and a page behind them.
        const std::uintptr_t again = Unsaved::Allocate(3 * Page);
        const bool zero = Zero(again, 3 * Page);
        Unsaved::Free(again);
        what = Hex(first) + " " + Hex(again);
        return again == first && zero;
    });
    Check("a segment as large as the window maps all of it", [](std::string& what) {
        const std::uintptr_t all = Unsaved::Allocate(Unsaved::Max_Size);
        what = Hex(all);
        if (all != Unsaved_Start)
            return false;
        // Touches the first byte, the middle and the last byte of the window. All three are
        // written before any is read back, so parts that shared the same memory would show up as
        // overwritten values.
        At(all)[0] = 0x11;
        At(all + Unsaved::Max_Size / 2)[0] = 0x22;
        At(Unsaved_End - 1)[0] = 0x33;
        const bool kept = At(all)[0] == 0x11 && At(all + Unsaved::Max_Size / 2)[0] == 0x22 &&
                          At(Unsaved_End - 1)[0] == 0x33;
        Unsaved::Free(all);
        return kept;
    });
    // A segment the process object placed behind the unit's back: the kernel refuses the unit's
    // segment over it, and the refused segment takes no slot and no place.
    Check("a segment the kernel refuses takes no slot", [](std::string& what) {
        auto& process = Unsaved::Process();
        // The process object takes page numbers, not addresses: 0xD0000000 / 4096 is 0xD0000. This
        // segment covers the very page that the unit will choose next.
        process.Add_Nonpersistent_Segment(Unsaved_Start / Page, Unsaved_Start / Page + 1, 3);
        what = Failure([] { Unsaved::Allocate(Page); });
        // The blocking segment has to go before the next Allocate, or that would be refused as
        // well. The new segment must then land at the window's start, which shows that the refused
        // one kept no place.
        process.Remove_Segment(Unsaved_Start / Page);
        const std::uintptr_t placed = Unsaved::Allocate(Page);
        Unsaved::Free(placed);
        what += " then " + Hex(placed);
        return what == "Processes.Process.Add_Nonpersistent_Segment then 16#D0000000#";
    });
}

// A type of its own, so the handler in the stack check can't mistake another runtime_error for the
// one raised in Deep.
class Deep_Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Recurses depth calls down, each with half a kilobyte of its own on the stack.
[[gnu::noinline]] std::uint32_t Deep(std::uint32_t depth, bool raise) {
    volatile std::uint8_t pad[512];
    pad[depth % sizeof pad] = 1;
    if (depth == 0) {
        if (raise)
            throw Deep_Failure("raised at the bottom of the temporary stack");
        return 0;
    }
    // The pad byte is 1, so adding it and taking 1 away changes nothing, but reading it after the
    // call keeps each frame in use until the calls below return. Deep(100, false) gives 100 + 99 +
    // ... + 1 = 5050, with 101 pads taking 51,712 of the stack's 131,072 bytes.
    return depth + Deep(depth - 1, raise) + pad[depth % sizeof pad] - 1;
}

// Carries the request in and the findings out. It lives on the caller's normal stack and is passed
// as an address in an integer, so its values can still be read once the temporary stack is gone.
// After a raise, Sum stays 0.
struct Stack_Run {
    bool Raise = false;
    std::uintptr_t Local = 0;
    std::uintptr_t Inner = 0;
    std::uint32_t Sum = 0;
};

void On_Temporary_Stack(std::uintptr_t argument) {
    Stack_Run& run = *reinterpret_cast<Stack_Run*>(argument);
    volatile int local = 0;
    // The address of a local variable shows which stack the procedure really runs on; the check
    // compares it with the temporary stack's range.
    run.Local = reinterpret_cast<std::uintptr_t>(&local);
    // A call of the process object made from the temporary stack.
    run.Inner = Unsaved::Allocate(1);
    // Freed before Deep is called, because Deep may raise and skip the rest. The unsaved window
    // then holds only the stack itself on both ways out.
    Unsaved::Free(run.Inner);
    run.Sum = Deep(100, run.Raise) + local;
}

constexpr std::size_t Stack_Size = 128 * 1024;

void Check_Temporary_Stacks() {
    Check("a procedure runs on a temporary unsaved stack and its result comes back",
          [](std::string& what) {
              Stack_Run run;
              Vorn::Unsaved_Memory::Stacks::Run(&On_Temporary_Stack,
                                                reinterpret_cast<std::uintptr_t>(&run), Stack_Size);
              // Landing at the window's start again proves that the stack's own segment was freed
              // after the run. While it ran, the inner segment had to lie just above the stack, at
              // 0xD0000000 + 128 KiB = 0xD0020000.
              const std::uintptr_t after = Unsaved::Allocate(Page);
              Unsaved::Free(after);
              what = "local at " + Hex(run.Local) + ", inner segment at " + Hex(run.Inner) +
                     ", sum " + std::to_string(run.Sum) + ", then " + Hex(after);
              return run.Local >= Unsaved_Start && run.Local < Unsaved_Start + Stack_Size &&
                     run.Inner == Unsaved_Start + Stack_Size && run.Sum == 5050 &&
                     after == Unsaved_Start;
          });
    Check("an exception raised deep on the temporary stack reaches the caller",
          [](std::string& what) {
              Stack_Run run;
              run.Raise = true;
              try {
                  Vorn::Unsaved_Memory::Stacks::Run(
                      &On_Temporary_Stack, reinterpret_cast<std::uintptr_t>(&run), Stack_Size);
                  what = "nothing raised";
              } catch (const Deep_Failure& failure) {
                  what = failure.what();
              }
              // The same test after an exception: the stack's segment must also be freed when the
              // procedure leaves by raising.
              const std::uintptr_t after = Unsaved::Allocate(Page);
              Unsaved::Free(after);
              what += ", then " + Hex(after);
              return what == "raised at the bottom of the temporary stack, then 16#D0000000#";
          });
}

// The region is mapped writable and read-only; the peer maps it too, once the host has it.
void Check_Shared_Regions(Cap peer) {
    Vorn::Interfaces::Processes::Process::Client::Process_Client self(1);
    auto bank = self.Bank();
    Region_Client region = bank.Reserve_Storage(2 * Page);
    const auto range = region.Get_Range();
    std::vector<std::uint8_t> page(Page, 0);
    // The text's 22 characters without a terminating zero; the rest of the page stays zero. It
    // goes in through the region's cap before any mapping exists, so seeing it later shows that
    // mappings display the region's own storage.
    std::memcpy(page.data(), "put before the mapping", 22);
    region.Put(range.First, page);
    // Both addresses outlive the first check, as the later ones use them. 0 stands for not mapped,
    // which the second check tests before it reads.
    std::uintptr_t writable = 0;
    std::uintptr_t read_only = 0;
    Check("two mappings of a region lie one after the other and show the same bytes",
          [&](std::string& what) {
              writable = Vorn::Shared_Regions::Map(region, true);
              read_only = Vorn::Shared_Regions::Map(region, false);
              what = Hex(writable) + " " + Hex(read_only);
              // Written through one mapping, then read through the other and through the region's
              // cap, so all three views must agree. The peer looks for this text in the second
              // page too.
              Put_Text(writable + Page, "written through the mapping");
              std::vector<std::uint8_t> got(Page, 0);
              region.Get(range.First + 1, got);
              return writable == Shared_Start && read_only == Shared_Start + 2 * Page &&
                     Text_At(writable, "put before the mapping") &&
                     Text_At(read_only, "put before the mapping") &&
                     Text_At(read_only + Page, "written through the mapping") &&
                     std::memcmp(got.data(), "written through the mapping", 27) == 0;
          });
    Check("a write of another process that maps the region is seen", [&](std::string& what) {
        Vorn::Invocation::Invocation_Record record;
        SC::Initialize_Send(record, peer);
        SC::Send_Word(record, 1);
        SC::Send_Cap(record, region.Region_Cap());
        // The host holds back its answer until the peer has mapped the region, written and
        // reported. When this call returns, the peer's bytes must therefore already be there, and
        // no polling is needed.
        SC::Invoke_Capability(record);
        if (Vorn::Invocation::Failed(record))
            return what = "the host's endpoint failed", false;
        // Offset 100 lies behind the 22 bytes of the first text, so the peer's write and that text
        // don't overlap.
        return read_only != 0 && Text_At(read_only + 100, "from the peer");
    });
    Check("an unmapped region maps again at the freed place", [&](std::string& what) {
        Vorn::Shared_Regions::Unmap(writable);
        const bool still = Text_At(read_only + 100, "from the peer");
        Vorn::Shared_Regions::Unmap(read_only);
        try {
            // The second Unmap of the same address must raise, and its message becomes part of the
            // expected text. The Map that follows then has to get the first place, as both
            // mappings are gone, and still show the peer's bytes, which belong to the region.
            Vorn::Shared_Regions::Unmap(read_only);
        } catch (const Vorn::Shared_Regions::Mapping_Error& error) {
            what = error.what();
        }
        const std::uintptr_t again = Vorn::Shared_Regions::Map(region, false);
        const bool same = Text_At(again + 100, "from the peer");
        Vorn::Shared_Regions::Unmap(again);
        what += ", then " + Hex(again);
        return still && same && what == "no shared mapping at that address, then 16#C0000000#";
    });
}

void Check_Shared_Peer(Cap region_cap) {
    Check("the peer sees the region's bytes and writes to it", [&](std::string& what) {
        Region_Client region(region_cap);
        const std::uintptr_t mapped = Vorn::Shared_Regions::Map(region, true);
        what = Hex(mapped);
        // Both texts are looked for before the peer writes its own. The host compares this check's
        // report line word for word, so a new check name has to be changed there as well.
        const bool seen = Text_At(mapped, "put before the mapping") &&
                          Text_At(mapped + Page, "written through the mapping");
        Put_Text(mapped + 100, "from the peer");
        Vorn::Shared_Regions::Unmap(mapped);
        return mapped == Shared_Start && seen;
    });
}

// The mapping reads; the write must end the probe (a report comes only if it does not).
void Write_Read_Only() {
    Vorn::Interfaces::Processes::Process::Client::Process_Client self(1);
    auto bank = self.Bank();
    Region_Client region = bank.Reserve_Storage(Page);
    const std::uintptr_t mapped = Vorn::Shared_Regions::Map(region, false);
    // Reading first shows that the page is mapped, so the fault that follows comes from the write
    // and not from a bad address.
    Result("a read-only mapping reads", At(mapped)[0] == 0);
    At(mapped)[0] = 1;
    Result("a read-only mapping refuses a write", false, "the write was taken");
}

// Page-aligned and a page long, so the array shares its page with no other data. It stands for
// ordinary static memory, which a restart has to keep.
alignas(4096) std::uint8_t saved_page[Page];

// Sends a code and a text to the host's endpoint. The host takes 1 as ready and any other code as
// the verdict, where 0 means passed.
void Tell(Cap peer, Word code, std::string_view text) {
    Vorn::Invocation::Invocation_Record record;
    SC::Initialize_Send(record, peer);
    SC::Send_Word(record, code);
    SC::Send_Text(record, text);
    SC::Invoke_Capability(record);
}

// Unsaved memory, saved memory and a shared mapping before and after a restart; the unit's
// table still agrees with the kernel's segments afterwards.
[[noreturn]] void Across_Restart(Cap peer) {
    std::string why;
    const std::uintptr_t unsaved = Unsaved::Allocate(2 * Page);
    Fill(unsaved, 2 * Page, 5);
    std::memset(saved_page, 'S', Page);
    std::vector<std::uint8_t> heap(3 * Page, 'H');
    Vorn::Interfaces::Processes::Process::Client::Process_Client self(1);
    auto bank = self.Bank();
    Region_Client region = bank.Reserve_Storage(Page);
    const std::uintptr_t mapped = Vorn::Shared_Regions::Map(region, true);
    Put_Text(mapped, "kept in the region");

    Tell(peer, 1, "ready"); // the host restarts once it has answered this
    const Cap receive = SC::Server::Create_Receive_Cap(SC::Create_Endpoint_Capability());
    Vorn::Invocation::Invocation_Record notice;
    SC::Initialize_Receive(notice, receive);
    SC::Receive_Words(notice, 8);
    SC::Invoke_Capability(notice);
    // The probe blocks here until a message comes; only one that arrives on the Restored endpoint
    // counts as the restart notice. Findings are gathered in why instead of ending the run, so a
    // single verdict can name several failures.
    if (Vorn::Invocation::Failed(notice) || notice.Endpoint() != Restored_Endpoint)
        why += " no restart notice;";
    // Has to come before the segment is filled again, since it is the only look at what the
    // restart left there.
    if (!Zero(unsaved, 2 * Page))
        why += " the unsaved segment was kept;";
    // Looks at the static page and at the first and third pages of the heap block in one pass, and
    // stops at the first wrong byte so that the message appears once.
    for (std::uintptr_t i = 0; i < Page; ++i)
        if (saved_page[i] != 'S' || heap[i] != 'H' || heap[2 * Page + i] != 'H') {
            why += " saved memory was lost;";
            break;
        }
    if (!Text_At(mapped, "kept in the region"))
        why += " the shared mapping lost its bytes;";
    try {
        // The segment is still the kernel's and the unit's: it takes writes, frees, and its
        // place is taken again; a temporary stack runs.
        Fill(unsaved, 2 * Page, 6);
        if (!Holds(unsaved, 2 * Page, 6))
            why += " the unsaved segment does not keep writes after the restart;";
        Unsaved::Free(unsaved);
        const std::uintptr_t again = Unsaved::Allocate(Page);
        Unsaved::Free(again);
        if (again != unsaved)
            why += " a new segment went to " + Hex(again) + ";";
        Stack_Run run;
        Vorn::Unsaved_Memory::Stacks::Run(&On_Temporary_Stack,
                                          reinterpret_cast<std::uintptr_t>(&run), Stack_Size);
        if (run.Sum != 5050)
            why += " the temporary stack's run went wrong;";
        Vorn::Shared_Regions::Unmap(mapped);
    } catch (const std::exception& failure) {
        why += std::string(" unexpected ") + failure.what() + ";";
    }
    // A failure is sent as 2 because the host would read 1 as another ready.
    Tell(peer, why.empty() ? 0 : 2, why);
    // Ends the probe here instead of going back to main, where Finish would try to answer a launch
    // call that did not survive the restart.
    SC::exit(0);
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    const Word scenario = call.Words.empty() ? PATHS : call.Words[0];
    if (scenario != PATHS) {
        // The first two caps are needed by every scenario; the others also use a third: the host's
        // endpoint, or the region for the peer.
        const std::size_t wanted = scenario == UNSAVED || scenario == READ_ONLY_WRITE ? 2 : 3;
        if (call.Caps.size() < wanted) {
            Result("the launch call brings the scenario's caps", false);
            // The code below indexes the caps without checking again, so Finish must end the
            // program here.
            Finish(call);
        }
        SC::Use_Capabilities(call.Caps[0], 0, 0, call.Caps[1]);
        switch (scenario) {
        case UNSAVED:
            Check_Unsaved_Memory();
            Check_Temporary_Stacks();
            break;
        case SHARED:
            Check_Shared_Regions(call.Caps[2]);
            break;
        case SHARED_PEER:
            Check_Shared_Peer(call.Caps[2]);
            break;
        case READ_ONLY_WRITE:
            Write_Read_Only();
            break;
        case RESTART:
            // Needs no break, as Across_Restart never returns.
            Across_Restart(call.Caps[2]);
        default:
            Result("a known scenario", false, std::to_string(scenario));
        }
        Finish(call);
    }
    if (call.Caps.size() < 6) {
        Result("the launch call brings six caps", false);
        Finish(call);
    }
    SC::Use_Capabilities(call.Caps[0], 0, 0, call.Caps[1]);
    Paths::Writable_Directory_Client root(call.Caps[2]);

    Check("the roles bind", [&](std::string& what) {
        Paths::Bind_Role("Files.Current_Writable_Directory", call.Caps[2]);
        // The library is taken as a plain directory and the state as a writable one, so writes to
        // a library file have only the state to go to.
        const Vorn::Invocation::Cap library =
            root.Get_Directory(root.Find_Entry("lib")).Get_Interface();
        const Vorn::Invocation::Cap state =
            root.Get_Writable_Directory(root.Find_Entry("state")).Get_Interface();
        // The roles are bound under different mixes of upper and lower case, and the check that
        // writes a library file into the state depends on both of these having been found.
        Paths::Bind_Role("files.package_library", library);
        Paths::Bind_Role("FILES.PACKAGE_STATE", state);
        Paths::Bind_Role("Files.Named_Directories", call.Caps[4]);
        // The clock must be set before Check_Time and Check_Timer, which both read it.
        Vorn::Clock::Set_Clock(call.Caps[3]);
        what = Paths::Current_Path();
        return Paths::Has_Current_Directory() && library != 0 && state != 0 &&
               Vorn::File_Streams::Has_Provider() && Vorn::Named_Files::Has_Provider();
    });
    // The order matters: the directory checks copy the docs/a.txt that the text file checks have
    // extended.
    Check_Text_Files();
    Check_Directories();
    Check_Settings(root);
    Check_Time();
    Check_Timer(call.Caps[5]);
    Finish(call);
}
