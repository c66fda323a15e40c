// Process readings (kernel cap 43): the process table, a piece at a time, as records of 64 bytes
// written into the caller's buffer: object id (64 bits, byte 0), name (bytes 8 to 27), page
// faults (32 bits, byte 28), ticks charged (64 bits, byte 32), caps invoked (64 bits, byte 40),
// its state (32 bits, byte 48: 1 running, 2 waiting in a call, 3 waiting in a receive) and the
// observer token of its bank (64 bits, byte 56). The idle process (object id 1, state 1, no
// bank) is first: the ticks no process was charged. A tick is a millisecond of the kernel's
// clock (the machine's when one is attached); a process is charged the CPU time its Linux
// process used, and its page faults are its Linux process's.
//
// With the word 1 after the index the table read is the banks': records of 16 bytes, a live
// bank's observer token (64 bits, byte 0) and its parent's (byte 8; 0 for the prime bank), so
// that an observer can tell which processes a bank's scope holds.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

namespace {

constexpr std::size_t Record_Size = 64;
constexpr std::size_t Bank_Record_Size = 16;
constexpr std::size_t Name_Size = 20;
constexpr Word Process_Table = 0, Bank_Table = 1;

struct Reading {
    std::uint64_t object_id = 0;
    std::string name{};
    std::uint32_t page_faults = 0;
    std::uint64_t ticks = 0;
    std::uint64_t invocations = 0;
    std::uint32_t state = 1;
    std::uint64_t bank_token = 0;
};

std::uint32_t State_Of(Run run) {
    return run == Run::CALLING ? 2 : run == Run::RECEIVING ? 3 : 1;
}

// The minor and major page faults of a Linux process, from /proc/PID/stat (fields 10 and 12);
// 0 when it cannot be read.
std::uint32_t Page_Faults(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::array<char, 1024> text{};
    const ssize_t n = read(fd, text.data(), text.size() - 1);
    close(fd);
    if (n <= 0)
        return 0;
    // The name in parentheses may hold anything: the fields start after its last ')'.
    const char* at = nullptr;
    for (ssize_t i = n - 1; i >= 0; --i) {
        if (text[static_cast<std::size_t>(i)] == ')') {
            at = text.data() + i + 1;
            break;
        }
    }
    if (at == nullptr)
        return 0;
    unsigned long long minor = 0, major = 0;
    if (std::sscanf(at, " %*c %*d %*d %*d %*d %*d %*u %llu %*u %llu", &minor, &major) != 2)
        return 0;
    return static_cast<std::uint32_t>(std::min<unsigned long long>(minor + major, 0xFFFF'FFFF));
}

// The CPU time of a Linux process, in ticks; 0 when it cannot be read.
std::uint64_t Cpu_Ticks(pid_t pid) {
    clockid_t clock;
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<std::uint64_t>(used.tv_sec) * 1000 +
           static_cast<std::uint64_t>(used.tv_nsec) / 1'000'000;
}

std::uint64_t Total_Ticks(const State& k) {
    const std::int64_t ns = k.machine.pc != nullptr ? Kernel_Time_Ns(k) : Now_Ns() - k.started_ns;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(ns, 0)) / 1'000'000;
}

void Put(std::uint8_t* at, const Reading& r) {
    std::memset(at, 0, Record_Size);
    std::memcpy(at, &r.object_id, 8);
    std::memcpy(at + 8, r.name.data(), std::min(r.name.size(), Name_Size));
    std::memcpy(at + 28, &r.page_faults, 4);
    std::memcpy(at + 32, &r.ticks, 8);
    std::memcpy(at + 40, &r.invocations, 8);
    std::memcpy(at + 48, &r.state, 4);
    std::memcpy(at + 56, &r.bank_token, 8);
}

std::string Describe_Readings(const State&, const Object&) {
    return "process readings";
}

// Word 0 (none: 0) the index to read from, word 1 (none: 0) the table. The call's writable
// buffer takes as many records as fit; the answer's words: how many came, the index to go on
// from (0 when the table is done), the clock's total ticks (two words, low first) and the
// process limit (0: none). A call without a buffer is refused.
void Read_Table(Request& c) {
    State& k = c.kernel;
    Process& p = c.caller;
    const Word which = c.count == 2 ? c.words[1] : Process_Table;
    if (c.count > 2 || which > Bank_Table) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    if (!p.offered || !c.Has_Buffer()) {
        c.Error(Error_Kind::NO_INVOKE_BUFFER);
        return;
    }
    const std::size_t size = which == Bank_Table ? Bank_Record_Size : Record_Size;
    const std::size_t room = std::min<std::size_t>(p.capacity, c.length) / size;
    if (room == 0) {
        c.Error(Error_Kind::BUFFER_TOO_SMALL);
        return;
    }
    const std::uint64_t total = Total_Ticks(k);
    std::vector<Reading> table;
    std::vector<std::array<std::uint64_t, 2>> banks;
    if (which == Process_Table) {
        table.push_back(Reading{Idle_Object_Id, "idle", 0, 0, 0});
        std::uint64_t charged = 0;
        k.processes.For_Each([&](Process_Ref, Process& process) {
            if (process.run == Run::DEAD || process.pid <= 0)
                return;
            // The host's CPU time but the backend's polling for answers, never less than before.
            const std::uint64_t cpu = Cpu_Ticks(process.pid);
            const std::uint64_t polled = process.polled_us / 1000;
            process.ticks_read = std::max(process.ticks_read, cpu > polled ? cpu - polled : 0);
            Reading r{process.object_id,
                      process.name,
                      Page_Faults(process.pid),
                      process.ticks_read,
                      process.invocations,
                      State_Of(process.run),
                      k.storage.Observer_Token(process.bank)};
            charged += r.ticks;
            table.push_back(std::move(r));
        });
        table[0].ticks = total > charged ? total - charged : 0;
    } else {
        k.storage.For_Each_Bank([&](Storage::Bank_Id bank, Storage::Bank_Id parent) {
            banks.push_back({k.storage.Observer_Token(bank), k.storage.Observer_Token(parent)});
        });
    }
    const std::size_t records = which == Bank_Table ? banks.size() : table.size();
    const std::size_t first = c.count >= 1 ? c.words[0] : 0;
    const std::size_t count = first < records ? std::min(room, records - first) : 0;
    std::vector<std::uint8_t>& bytes = k.scratch;
    bytes.assign(count * size, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (which == Bank_Table)
            std::memcpy(bytes.data() + i * size, banks[first + i].data(), Bank_Record_Size);
        else
            Put(bytes.data() + i * size, table[first + i]);
    }
    const std::size_t next = first + count < records ? first + count : 0;
    const std::array<Word, 5> words{static_cast<Word>(count), static_cast<Word>(next),
                                    static_cast<Word>(total), static_cast<Word>(total >> 32),
                                    static_cast<Word>(k.process_limit)};
    Answer a;
    a.words = words.data();
    a.word_count = 5;
    a.has_buffer = true;
    a.bytes = bytes.data();
    a.length = static_cast<std::uint32_t>(bytes.size());
    k.Send_Answer(p, a);
}

} // namespace

const Kind_Operations Readings_Kind{.Describe = Describe_Readings, .Invoke = Read_Table};

} // namespace Vorn::Host_Kernel
