// checkpoint_cycle: a checkpoint and a restore in two runs of a host kernel, each its own Linux
// process, over a checkpoint log in a file.
//
//   checkpoint_cycle save DIR COUNTER   starts two counters and a transient one, counts, lets the
//                                       first call the second (which holds the call), takes a
//                                       checkpoint, counts, takes a second one (against the
//                                       first), counts again and ends
//                                       Before that the transient counter derives three caps
//                                       from one on the second's launch endpoint: parent, child
//                                       (from parent) and grandchild (from child), and the first
//                                       counter keeps a copy of each; and the first counter
//                                       takes vector 33 of the kernel's simulated PC with a
//                                       signal of its own; and a boot module makes endpoints
//                                       of identifier 0, an ordinary one and a stable one, the
//                                       first counter keeping a cap on each.
//   checkpoint_cycle restore DIR [HOW]  a new kernel restores the log's checkpoint through the
//                                       restore path (the log scanned by restore's own scanner,
//                                       the processes handed over through kernel caps 28, 18, 20
//                                       and 19) and prints what the counters hold, then whether
//                                       the kept caps work, a derivation from the grandchild
//                                       as deep as the limit lets, and the kept caps again after
//                                       the parent is rescinded, and which module serves the
//                                       caps on the last boot's module's endpoints, this boot's
//                                       module having made the same three. HOW spoils the
//                                       derivation records restore hands over: "damaged" (a record
//                                       whose parent comes after it), "withheld" (none handed
//                                       over), "other" (well-formed, but not the checkpoint's); or
//                                       the interrupt records it hands over: "interrupt-vector",
//                                       "interrupt-process", "interrupt-cap" (each one more than
//                                       the record's), "interrupt-twice" (handed over twice);
//                                       or "then-checkpoint": afterwards a checkpoint is taken
//                                       against the restored one, and what it read is told.
//   checkpoint_cycle damage DIR         spoils one page of the log's last entry
//   checkpoint_cycle fill-save DIR COUNTER MIB [again]   a counter writes MIB MiB, then the
//                                       checkpoint (its time in ms); with again, one more
//                                       taken against it (its time too)
//
// The restore path here stands in for restore's executable, which is not built yet: it walks
// the same steps with the same caps, without the storage and memory servers (the kernel reads a
// process's pages from the log itself).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/checkpoint_tests/log_file_pages.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "platform/kernel/wire.hpp"
#include "platform/machine/machine.hpp"
#include "platform/servers/disk_formats/checkpoint_log.hpp"
#include "programs/restore/log.hpp"

namespace {

namespace HK = Vorn::Host_Kernel;
namespace Log_Format = Vorn::Platform::Checkpoint_Log;
using Vorn::Invocation::Word;

constexpr std::uint64_t Log_Bytes = 256ull << 20;

std::string Log_Path(const std::string& dir) {
    return dir + "/log.img";
}

// The kernel serves a small simulated PC, whose interrupt lines the counters can take.
constexpr int Line = 1; // vector 33
std::unique_ptr<Vorn::Machine::Pc> Set_Up(HK::Kernel& kernel, const std::string& dir) {
    kernel.Set_Checkpoint_Log(Log_Path(dir), 0, Log_Bytes);
    kernel.Set_Program_Store(dir + "/programs");
    Vorn::Machine::Machine_Options options;
    options.Memory_MiB = 16;
    auto pc = std::make_unique<Vorn::Machine::Pc>(options);
    std::string error;
    if (!pc->Start(error)) {
        std::cerr << "checkpoint_cycle: " << error << "\n";
        std::exit(2);
    }
    kernel.Attach_Machine(*pc);
    return pc;
}

std::optional<HK::Received> Call(HK::Kernel& k, HK::Host_Cap cap, std::vector<Word> words,
                                 std::vector<HK::Host_Cap> caps = {}) {
    HK::Message m;
    m.Words = std::move(words);
    m.Caps = std::move(caps);
    return k.Call_And_Wait(cap, m, 5000);
}

Word First_Word(const std::optional<HK::Received>& r) {
    return r && !r->Is_Error && !r->Words.empty() ? r->Words[0] : 0xFFFF'FFFF;
}

// The device page the first counter maps (the VGA text buffer's first page), and whether a
// word it writes there is in this machine's memory.
constexpr Word Device_Page = 0xB8;
std::string Device_Word(Vorn::Machine::Pc& pc, HK::Kernel& kernel, HK::Host_Cap a, Word value) {
    if (First_Word(Call(kernel, a, {30, Device_Page, value})) != 1)
        return "not written";
    Word seen = 0;
    std::memcpy(&seen, pc.Memory().Low_Memory().data() + std::size_t{Device_Page} * 4096,
                sizeof seen);
    return seen == value ? "the machine's" : "not the machine's";
}

// The first counter's kept caps 1 (parent), 2 (child) and 3 (grandchild): whether each works.
std::string Kept_Caps(HK::Kernel& kernel, HK::Host_Cap a) {
    std::string text;
    const char* names[] = {"parent", "child", "grandchild"};
    for (Word n = 1; n <= 3; ++n)
        text += std::string(n > 1 ? " " : "") + names[n - 1] + " " +
                (First_Word(Call(kernel, a, {21, n})) == 1 ? "works" : "revoked");
    return text;
}

std::string Counts(const std::optional<HK::Received>& r) {
    if (!r || r->Is_Error || r->Words.size() < 5)
        return "no answer";
    return "static " + std::to_string(r->Words[0]) + " heap " + std::to_string(r->Words[1]) +
           " shared " + std::to_string(r->Words[2]) + " unsaved " + std::to_string(r->Words[3]) +
           " notices " + std::to_string(r->Words[4]);
}

// The counter's answer about the banks it made.
std::string Bank_Words(const std::optional<HK::Received>& r) {
    if (!r || r->Is_Error || r->Words.size() < 2)
        return "no answer";
    return "limit " + std::to_string(r->Words[0]) +
           (r->Words[1] == 1 ? ", a bank made below" : ", no bank made below");
}

// A boot module (the counter, started from the boot set's module 6, transient) makes three
// endpoints of one id on its default queue: identifier 0, an ordinary one and a stable one.
// After a restore a cap on each is served by this boot's module, closed, and served again.
constexpr std::uint64_t Module_Endpoint = 0x4D4F4455'4C453031ull; // "MODULE01"
constexpr Word Module_Identifiers[] = {0, 7, Vorn::Host_Wire::First_Stable_Identifier + 3};

std::string Module_Path(const std::string& dir) {
    return dir + "/module-counter";
}

// The module of this boot, marked; the caps on its three endpoints, or none when it did not
// start.
std::vector<HK::Host_Cap> Start_Module(HK::Kernel& kernel, const std::string& dir,
                                       const std::string& counter, Word mark) {
    if (access(Module_Path(dir).c_str(), F_OK) != 0 &&
        symlink(counter.c_str(), Module_Path(dir).c_str()) != 0)
        return {};
    HK::Boot_Options boot;
    boot.Modules[6] = Module_Path(dir);
    kernel.Set_Boot(boot);
    HK::Process_Options options;
    options.Name = "module";
    options.Executable = Module_Path(dir);
    options.Transient = true;
    std::string error;
    const HK::Process_Id module = kernel.Create_Process(options, error);
    if (module == 0)
        return {};
    const HK::Host_Cap launch = kernel.Launch_Cap(module);
    if (First_Word(Call(kernel, launch, {33, mark})) != 1)
        return {};
    std::vector<HK::Host_Cap> made;
    for (const Word identifier : Module_Identifiers) {
        const auto got = Call(kernel, launch,
                              {31, static_cast<Word>(Module_Endpoint),
                               static_cast<Word>(Module_Endpoint >> 32), identifier},
                              {kernel.Create_Endpoint_Cap()});
        if (!got || got->Caps.size() != 1)
            return {};
        made.push_back(got->Caps[0]);
    }
    // It serves its default queue, where the endpoints are, from now on.
    if (First_Word(Call(kernel, launch, {36}, {kernel.Create_Endpoint_Cap()})) != 1)
        return {};
    return made;
}

// Which module answers a's kept caps 4 to 6, the module's endpoints.
std::string Module_Answers(HK::Kernel& kernel, HK::Host_Cap a) {
    const char* names[] = {"identifier 0", "ordinary", "stable"};
    std::string text;
    for (Word n = 0; n < 3; ++n) {
        const Word who = First_Word(Call(kernel, a, {34, 4 + n}));
        text += std::string(n > 0 ? ", " : "") + names[n] + " " +
                (who == 1   ? "the last boot's"
                 : who == 2 ? "this boot's"
                            : "closed");
    }
    return text;
}

// Restore's cap 7, the log reader, over the log.
class Log_Reader final : public Restore::Log::Reader {
  public:
    explicit Log_Reader(Log_Format::Log& log) : log_(log) {}
    std::uint64_t First_Entry() override { return log_.First_Entry(); }
    std::uint64_t Next_Entry(std::uint64_t e) override { return log_.Next_Entry(e); }
    std::uint64_t Restorable_From() override { return log_.Restorable_From(); }
    std::uint64_t Last_Entry() override { return log_.Last_Entry(); }
    std::uint64_t Entry_Pages(std::uint64_t e) override { return log_.Entry_Pages(e).value_or(0); }
    bool Read_Page(std::uint64_t e, std::uint64_t page, Restore::Log::Page& into) override {
        return log_.Read_Page(e, page, into);
    }

  private:
    Log_Format::Log& log_;
};

class Heap_Region final : public Restore::Log::Heap_Region {
  public:
    std::uint8_t* Base() override { return bytes_.data(); }
    bool Grow_To(std::uint32_t pages) override { return pages <= 256; }

  private:
    std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(256 * 4096);
};

class Stdout_Sink final : public Restore::Console::Sink {
  public:
    void Send(std::span<const std::uint8_t> bytes) override {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
};

std::uint32_t Word_At(const Restore::Log::Page& page, std::size_t i) {
    return Restore::Log::Word(page, i);
}

double Ms_Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

int Save(const std::string& dir, const std::string& counter, Word fill_mib = 0,
         bool again = false) {
    mkdir(dir.c_str(), 0755);
    if (access(Log_Path(dir).c_str(), F_OK) != 0 && truncate(Log_Path(dir).c_str(), 0) != 0) {
        const int fd = open(Log_Path(dir).c_str(), O_CREAT | O_RDWR, 0644);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(Log_Bytes)) != 0)
            return 2;
        close(fd);
    }
    std::unique_ptr<Vorn::Machine::Pc> pc; // outlives the kernel
    HK::Kernel kernel;
    pc = Set_Up(kernel, dir);
    std::string error;
    std::map<std::string, HK::Process_Id> started;
    for (const char* name : {"counter-a", "counter-b", "transient"}) {
        HK::Process_Options options;
        options.Name = name;
        options.Executable = counter;
        options.Transient = std::string(name) == "transient";
        started[name] = kernel.Create_Process(options, error);
        if (started[name] == 0) {
            std::cerr << "checkpoint_cycle: " << error << "\n";
            return 2;
        }
    }
    const HK::Host_Cap a = kernel.Launch_Cap(started["counter-a"]);
    const HK::Host_Cap b = kernel.Launch_Cap(started["counter-b"]);
    const HK::Host_Cap t = kernel.Launch_Cap(started["transient"]);
    if (fill_mib != 0) {
        if (!Call(kernel, a, {7, fill_mib}))
            return 1;
        const auto begun = std::chrono::steady_clock::now();
        const std::uint64_t entry = kernel.Checkpoint(error);
        const double ms = Ms_Since(begun);
        if (entry == 0) {
            std::cerr << "checkpoint_cycle: " << error << "\n";
            return 1;
        }
        std::cout << "checkpoint ms " << ms << "\n";
        if (!again)
            return 0;
        // The next one is taken against it: nothing changed, nothing of the memory is saved.
        const auto second = std::chrono::steady_clock::now();
        if (kernel.Checkpoint(error) == 0) {
            std::cerr << "checkpoint_cycle: " << error << "\n";
            return 1;
        }
        std::cout << "incremental ms " << Ms_Since(second) << "\n";
        return 0;
    }
    // The transient counter derives parent, child and grandchild, one from the other, from a
    // cap on b, and a keeps copies of them: their derivations are all that ties them together
    // once the transient one is not there (it is not saved).
    const HK::Host_Cap derive = kernel.Kernel_Cap(27);
    Word from = First_Word(Call(kernel, t, {20}, {b}));
    for (int i = 0; i < 3; ++i) {
        const auto derived = Call(kernel, t, {24, from, 1}, {derive});
        if (!derived || derived->Is_Error || derived->Words.size() < 2 || derived->Words[0] != 1) {
            std::cerr << "checkpoint_cycle: cannot derive a cap\n";
            return 1;
        }
        from = derived->Words[1];
        const auto copy = Call(kernel, t, {23, from});
        if (!copy || copy->Caps.empty() ||
            First_Word(Call(kernel, a, {20}, {copy->Caps[0]})) == 0) {
            std::cerr << "checkpoint_cycle: a cannot keep a derived cap\n";
            return 1;
        }
        kernel.Release(copy->Caps[0]);
    }
    std::cout << "kept: " << Kept_Caps(kernel, a) << "\n";
    // a keeps a cap on each of the boot module's endpoints, as 4 to 6.
    const std::vector<HK::Host_Cap> module = Start_Module(kernel, dir, counter, 1);
    if (module.size() != 3) {
        std::cerr << "checkpoint_cycle: the boot module made no endpoints\n";
        return 1;
    }
    for (const HK::Host_Cap cap : module)
        Call(kernel, a, {20}, {cap});
    std::cout << "module endpoints: " << Module_Answers(kernel, a) << "\n";
    // a reads its default queue, makes a signal and takes the line's vector with it.
    const bool taken =
        First_Word(Call(kernel, a, {25}, {kernel.Create_Endpoint_Cap()})) == 1 &&
        First_Word(Call(kernel, a, {26, 9}, {kernel.Create_Signal_Cap()})) == 1 &&
        First_Word(Call(kernel, a, {27, 32 + Line}, {kernel.Device_Kernel_Cap(22)})) == 1;
    pc->Interrupts().Raise(Line);
    std::cout << "interrupt " << 32 + Line << (taken ? " taken" : " not taken") << ": signal bits "
              << First_Word(Call(kernel, a, {28})) << "\n";
    // a maps the VGA text page: its device pages are the machine's, not saved but mapped again.
    const bool mapped =
        First_Word(Call(kernel, a, {29, Device_Page}, {kernel.Device_Kernel_Cap(23)})) == 1;
    std::cout << "device page " << (mapped ? "mapped" : "not mapped") << ": "
              << Device_Word(*pc, kernel, a, 0x5A5A0001) << "\n";
    Call(kernel, a, {1});
    std::cout << "a: " << Counts(Call(kernel, a, {1})) << "\n";
    std::cout << "b: " << Counts(Call(kernel, b, {1})) << "\n";
    std::cout << "transient: " << Counts(Call(kernel, t, {1})) << "\n";
    std::cout << "a's banks: " << Bank_Words(Call(kernel, a, {9})) << "\n";
    // The first calls the second, which holds the call: the checkpoint has it held.
    bool answered = false;
    HK::Message ask;
    ask.Words = {5};
    ask.Caps = {b};
    kernel.Host_Call(a, ask, [&](HK::Received&) { answered = true; });
    kernel.Run_Until([&] { return false; }, 200);
    const std::uint64_t entry = kernel.Checkpoint(error);
    if (entry == 0) {
        std::cerr << "checkpoint_cycle: " << error << "\n";
        return 1;
    }
    // b counts once more and a second checkpoint is taken against the first: it saves only the
    // pages that changed since. What happens after it is lost at the restore.
    std::cout << "b between: " << Counts(Call(kernel, b, {1})) << "\n";
    const std::uint64_t second = kernel.Checkpoint(error);
    if (second == 0) {
        std::cerr << "checkpoint_cycle: " << error << "\n";
        return 1;
    }
    Vorn::Checkpoint_Tests::Log_File_Pages device(Log_Path(dir), Log_Bytes);
    Log_Format::Log log(device);
    if (log.Open() != Log_Format::Log_State::VALID)
        return 1;
    std::cout << "checkpoints of " << log.Entry_Pages(entry).value_or(0) << " and "
              << log.Entry_Pages(second).value_or(0) << " pages\n";
    std::cout << "b after: " << Counts(Call(kernel, b, {1})) << "\n";
    return 0;
}

int Restore_From(const std::string& dir, const std::string& how) {
    Vorn::Checkpoint_Tests::Log_File_Pages device(Log_Path(dir), Log_Bytes);
    Log_Format::Log log(device);
    if (log.Open() != Log_Format::Log_State::VALID) {
        std::cerr << "checkpoint_cycle: no log\n";
        return 2;
    }
    Log_Reader reader(log);
    Heap_Region region;
    Restore::Log::Heap heap(region);
    Stdout_Sink sink;
    Restore::Console::Writer console;
    console.Open(sink);
    Restore::Log::Scanner scanner(reader, heap, console);
    const std::uint64_t entry = scanner.Scan();
    console.Set_Output(sink);
    std::fflush(stdout);
    if (entry == 0) {
        std::cout << "nothing to restore\n";
        return 1;
    }
    Restore::Log::Tables tables;
    if (scanner.Read_Tables(entry, tables) != Restore::Log::Table_Error::NONE)
        return 1;
    const auto begun = std::chrono::steady_clock::now();
    std::unique_ptr<Vorn::Machine::Pc> pc; // outlives the kernel
    HK::Kernel kernel;
    pc = Set_Up(kernel, dir);
    Restore::Log::Page page;
    if (!reader.Read_Page(entry, tables.Kernel_Tables, page))
        return 1;
    const Restore::Log::Page kernel_tables = page;
    const Word value_low = Word_At(page, 6), value_high = Word_At(page, 7);
    const std::uint32_t count = Word_At(page, 4);
    // Cap 13: the derivation records, from the pages after "KTABLES1".
    const std::uint32_t derivation_pages = Word_At(page, 8);
    std::uint32_t derivations = Word_At(page, 9);
    std::cout << "derivation records: " << derivations << "\n";
    std::vector<std::uint8_t> records;
    for (std::uint32_t p = 0; p < derivation_pages; ++p) {
        if (!reader.Read_Page(entry, tables.Kernel_Tables + 1 + p, page))
            return 1;
        records.insert(records.end(), page.begin(), page.end());
    }
    if (how == "damaged" && derivations > 0)
        records[0] |= 1; // the first record's parent is itself
    if (how == "other" && derivations > 0)
        records[(derivations - 1) * 4 + 2] += 1; // the last record one deeper
    if ((derivations != 0 || derivation_pages != 0) && how != "withheld" &&
        !kernel.Restore_Derivations(derivations, records))
        std::cout << "restore: the kernel cannot restore the derivation records\n";
    // This boot's module (when the save had one), started before the processes are restored,
    // as init starts it.
    const bool module = access(Module_Path(dir).c_str(), F_OK) == 0;
    if (module && Start_Module(kernel, dir, "", 2).size() != 3)
        std::cout << "restore: this boot's module made no endpoints\n";
    // Cap 8 for each process: its page and its cap pages.
    std::map<std::string, HK::Process_Id> restored;
    std::vector<std::uint64_t> ids;
    std::uint64_t at = tables.Kernel_Tables + 1 + derivation_pages;
    for (std::uint32_t i = 0; i < count; ++i) {
        HK::Message m;
        m.Words = {value_low, value_high};
        m.Has_Buffer = true;
        if (!reader.Read_Page(entry, at++, page))
            return 1;
        m.Buffer.assign(page.begin(), page.end());
        const std::uint32_t cap_pages = Word_At(page, 16);
        const std::uint64_t id = Restore::Log::Word_64(page, 2);
        std::string name(reinterpret_cast<const char*>(page.data() + 16), 16);
        name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
        for (std::uint32_t c = 0; c < cap_pages; ++c) {
            if (!reader.Read_Page(entry, at++, page))
                return 1;
            m.Buffer.insert(m.Buffer.end(), page.begin(), page.end());
        }
        const std::uint64_t value = std::uint64_t{value_high} << 32 | value_low;
        const HK::Process_Id process = kernel.Restore_Process(value, m.Buffer);
        if (process == 0) {
            std::cout << "restore: " << name << ": the kernel cannot restore it\n";
            return 1;
        }
        restored[name] = process;
        ids.push_back(id);
    }
    // Cap 10 for each interrupt record; HOW may spoil them.
    const std::uint32_t interrupts = Word_At(kernel_tables, 5);
    std::cout << "interrupt records: " << interrupts << "\n";
    for (std::uint32_t i = 0; i < interrupts && i < 32; ++i) {
        std::uint32_t vector = Word_At(kernel_tables, 10 + i * 4);
        std::uint64_t process = Restore::Log::Word_64(kernel_tables, 12 + i * 4);
        std::uint32_t cap = Word_At(kernel_tables, 11 + i * 4);
        if (how == "interrupt-vector")
            ++vector;
        if (how == "interrupt-process")
            ++process;
        if (how == "interrupt-cap")
            cap = Word_At(kernel_tables, 11 + i * 4) + 1;
        for (int times = how == "interrupt-twice" ? 2 : 1; times > 0; --times)
            if (!kernel.Restore_Interrupt(vector, process, cap))
                std::cout << "restore: the kernel cannot restore an interrupt\n";
    }
    for (const std::uint64_t id : ids)
        if (!kernel.Resume_Process(id))
            std::cout << "restore: the kernel cannot resume a process\n";
    std::cout << "processes: " << restored.size() << "\n";
    std::cout << "transient: " << (restored.count("transient") != 0 ? "restored" : "not restored")
              << "\n";
    if (restored.count("counter-a") == 0 || restored.count("counter-b") == 0)
        return 1;
    const HK::Host_Cap a = kernel.Launch_Cap(restored["counter-a"]);
    const HK::Host_Cap b = kernel.Launch_Cap(restored["counter-b"]);
    // The held call is answered now, after the restart (a waits for that answer to its call
    // before it takes the next): once a answers, both run.
    const auto held = Call(kernel, b, {4});
    const auto peer = Call(kernel, a, {6});
    if (peer)
        std::cout << "restore ms " << Ms_Since(begun) << "\n";
    std::cout << "b answered its held call: " << (held && !held->Is_Error ? "yes" : "no") << "\n";
    std::cout << "a got from b: "
              << (peer && !peer->Is_Error && !peer->Words.empty() ? std::to_string(peer->Words[0])
                                                                  : "nothing")
              << "\n";
    std::cout << "a: " << Counts(Call(kernel, a, {2})) << "\n";
    std::cout << "b: " << Counts(Call(kernel, b, {2})) << "\n";
    std::cout << "a counts on: " << Counts(Call(kernel, a, {1})) << "\n";
    // The line raised again: its vector's signal reaches the restored a.
    Call(kernel, a, {28});
    pc->Interrupts().Raise(Line);
    std::cout << "interrupt " << 32 + Line << " after the restore: signal bits "
              << First_Word(Call(kernel, a, {28})) << "\n";
    std::cout << "a's banks: " << Bank_Words(Call(kernel, a, {9})) << "\n";
    std::cout << "device page after the restore: " << Device_Word(*pc, kernel, a, 0x5A5A0002)
              << "\n";
    if (module)
        std::cout << "module endpoints after the restore: " << Module_Answers(kernel, a) << "\n";
    // The derived caps: as they were, as deep as they were (a copy of the grandchild derives
    // on to the limit and no further), and rescinding the parent revokes what came from it.
    std::cout << "kept: " << Kept_Caps(kernel, a) << "\n";
    const auto deeper = Call(kernel, a, {24, 3, 16}, {kernel.Kernel_Cap(27)});
    const Word deepest = deeper && deeper->Words.size() >= 2 ? deeper->Words[1] : 0;
    std::cout << "derived from the grandchild: " << First_Word(deeper) << " deeper\n";
    if (First_Word(Call(kernel, a, {22, 1}, {kernel.Rescind_Cap()})) != 1)
        std::cout << "the parent cannot be rescinded\n";
    std::cout << "after rescinding the parent: " << Kept_Caps(kernel, a) << " deepest "
              << (deepest != 0 && First_Word(Call(kernel, a, {21, deepest})) == 1 ? "works"
                                                                                  : "revoked")
              << "\n";
    if (how == "then-checkpoint") {
        std::string error;
        if (kernel.Checkpoint(error) == 0) {
            std::cerr << "checkpoint_cycle: " << error << "\n";
            return 1;
        }
        const HK::Kernel::Checkpoint_Reading read = kernel.Last_Checkpoint_Reading();
        std::cout << "the checkpoint after the restore read " << read.Read << " pages and knew "
                  << read.Unwritten << " unwritten\n";
    }
    return 0;
}

// Spoils one data page of the log's last entry: its CRC no longer holds.
int Damage(const std::string& dir) {
    Vorn::Checkpoint_Tests::Log_File_Pages device(Log_Path(dir), Log_Bytes);
    Log_Format::Log log(device);
    if (log.Open() != Log_Format::Log_State::VALID || log.Last_Entry() == 0)
        return 2;
    const std::uint64_t page = log.Last_Entry() + 3;
    Log_Format::Page bytes;
    if (!device.Read_Page(page, bytes))
        return 2;
    bytes[100] ^= 0x5A;
    return device.Write_Page(page, bytes) && device.Flush() ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "save" && argc == 4)
        return Save(argv[2], argv[3]);
    if (mode == "fill-save" && (argc == 5 || (argc == 6 && std::string(argv[5]) == "again")))
        return Save(argv[2], argv[3], static_cast<Word>(std::stoul(argv[4])), argc == 6);
    if (mode == "restore" && (argc == 3 || argc == 4))
        return Restore_From(argv[2], argc == 4 ? argv[3] : "");
    if (mode == "damage" && argc == 3)
        return Damage(argv[2]);
    std::cerr << "usage: checkpoint_cycle save DIR COUNTER | restore DIR | damage DIR\n";
    return 2;
}
