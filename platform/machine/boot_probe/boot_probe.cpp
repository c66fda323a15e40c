// The boot probe: a boot module of the boot build that plays init's part on a booted machine. It
// holds the kernel caps by number, as init does, calls each device cap the way init and the boot
// modules do, and reports each check on COM1 ("probe: GROUP: CHECK: ok" or ": FAIL"), so that
// the kernel's device caps and the simulated PC are tested before init exists. It also writes
// its result on the text screen. The boot command line chooses what else it does: "sleep" makes
// it sleep 10 seconds by the machine's clock, "keys" read the first typed line from the PS/2
// controller, "framebuffer" draw on the framebuffer, and "restart" end with the restart cap
// instead of the exit cap.
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>

#include "library/devices/port_io.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Boot_Probe {

namespace {

using Devices::Port_IO::Port_Write;
using Invocation::Cap;
using Invocation::Error_Kind;
using Invocation::Invocation_Record;
using Invocation::Word;

// The kernel caps, by the numbers init knows them by.
constexpr Cap Create_Endpoint = 5;
constexpr Cap Exit = 8;
constexpr Cap Ticks = 13;
constexpr Cap Port_Ranges = 21;
constexpr Cap Interrupts = 22;
constexpr Cap Device_Page = 23;
constexpr Cap Restart = 24;
constexpr Cap Boot_Tags = 25;
constexpr Cap Framebuffer_Pages = 26;
constexpr Cap Create_Signal = 29;
constexpr Cap Device_Pages = 41;

constexpr std::uint64_t Signal_Endpoint = 0x01E64FF2'78E89D49ull;
constexpr std::uint64_t Sleep_Endpoint = 0x5B00'7E57'0000'0001ull;
// Each address is its page number times 4096: Map_Text asks for page 16#B8# to reach 16#B8000#,
// and Check_Device_Pages asks for pages from 156 (16#9C#) to reach 16#9C000#. Change an address
// and its page number together.
constexpr std::uint32_t Text_Address = 0xB8000;
constexpr std::uint32_t Dma_Address = 0x9C000;

alignas(16) std::uint8_t invoke_buffer[System_Calls::Invoke_Buffer_Size];

// A write cap for the data port and a read cap for the line status. main must fill both before the
// first Write, and so before the first Check.
Cap com1 = 0, com1_status = 0;
int checks = 0, failures = 0;
// The text is kept without a closing zero, so readers must go by the length. The length stays 0
// until Check_Boot_Tags has read the tag, and Has_Word finds nothing before that.
char command_line[512];
std::size_t command_line_length = 0;

// ---- output on COM1: poll the line status for an empty transmitter, then up to 8 bytes an
// invocation, each an offset word for offset 0.

void Write(std::string_view text) {
    // The inner loop moves done forward: a text of 20 bytes goes out as 8, 8 and 4, with a status
    // poll before each batch. An empty text sends nothing.
    for (std::size_t done = 0; done < text.size();) {
        // The wait is bounded, so a transmitter that never reports empty slows the output but
        // cannot hang the probe: after 1000 polls, or a failed status read, the batch is sent
        // anyway.
        for (int poll = 0; poll < 1000; ++poll) {
            const auto status = Devices::Port_IO::In_8(com1_status, 0);
            if (!status.Ok() || (status.Value_Read & 0x20) != 0)
                break;
        }
        std::array<Port_Write, 8> batch{};
        std::size_t count = 0;
        while (count < batch.size() && done < text.size())
            batch[count++] = {0, static_cast<std::uint8_t>(text[done++])};
        Devices::Port_IO::Out_8(com1, std::span<const Port_Write>(batch.data(), count));
    }
}

// The digits come out lowest first and are then reversed. 24 places hold a 64-bit value in base 10
// (20 digits) or base 16 (16 digits); base 2 would need 64. The do loop makes 0 print as one
// digit.
void Write_Number(std::uint64_t value, int base = 10) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[value % static_cast<unsigned>(base)];
        value /= static_cast<unsigned>(base);
    } while (value != 0);
    char text[24];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    Write({text, static_cast<std::size_t>(n)});
}

// The result is handed back so that a caller can stop when its later steps depend on this one, as
// the mapping checks do before they touch memory.
bool Check(std::string_view group, std::string_view what, bool ok) {
    ++checks;
    if (!ok)
        ++failures;
    Write("probe: ");
    Write(group);
    Write(": ");
    Write(what);
    Write(ok ? ": ok\n" : ": FAIL\n");
    return ok;
}

// ---- kernel calls, as init makes them

// A blocking send of the words asking for one cap: the cap, or 0 on an error or without one.
Cap Invoke_For_Cap(Cap cap, std::initializer_list<Word> words) {
    Invocation_Record record;
    System_Calls::Initialize_Send(record, cap);
    for (const Word w : words)
        System_Calls::Send_Word(record, w);
    System_Calls::Receive_Caps(record, 1);
    System_Calls::Invoke_Capability(record);
    // Both tests are needed: a call may succeed and still bring no cap. The refusal checks compare
    // the 0 returned here.
    if (Invocation::Failed(record) || Invocation::Sent_Cap_Count(record) == 0)
        return 0;
    return record.Caps[0];
}

// A blocking send of the words asking for up to count words back.
Invocation_Record Invoke_For_Words(Cap cap, std::initializer_list<Word> words, int count) {
    Invocation_Record record;
    System_Calls::Initialize_Send(record, cap);
    for (const Word w : words)
        System_Calls::Send_Word(record, w);
    System_Calls::Receive_Words(record, count);
    System_Calls::Invoke_Capability(record);
    return record;
}

// Invoked with nothing: what maps a device page cap's pages.
bool Invoke_Plain(Cap cap) {
    // Callers must see this succeed before they use the pages' addresses, because a page cap alone
    // maps nothing.
    Invocation_Record record;
    System_Calls::Initialize_Send(record, cap);
    System_Calls::Invoke_Capability(record);
    return !Invocation::Failed(record);
}

// Builds the record by hand with just the cap and the SEND flag, and enters the kernel directly.
// main ends with it, for Exit or Restart, so no result is looked at.
void Invoke_Kernel(Cap cap) {
    Invocation_Record record{};
    record.Capability = cap;
    record.Control = Invocation::Flag_Bit(Invocation::Invocation_Flag::SEND);
    System_Calls::Enter_Kernel(record);
}

// The tick count is 64 bits wide and arrives as two words, so fewer than two counts as a failure.
// Failure gives 0, which a clock just started can show as well.
std::uint64_t Read_Ticks() {
    const Invocation_Record record = Invoke_For_Words(Ticks, {}, 2);
    if (Invocation::Failed(record) || Invocation::Sent_Word_Count(record) < 2)
        return 0;
    return System_Calls::Get_Word_64(record, 0);
}

// first and last are both inside the range, so equal values ask for one port. As used here, access
// 1 writes, 2 reads, 3 writes at offsets across several ports and 4 goes with a block transfer;
// width 0, 1 and 2 go with 8, 16 and 32 bits. A refused range gives 0.
Cap Port_Range(Word access, Word width, Word first, Word last) {
    return Invoke_For_Cap(Port_Ranges, {access, width, first, last});
}

// A receive of up to 8 words on the receive cap, waiting at most the nanoseconds.
Invocation_Record Receive_Within(Cap receive, std::uint64_t ns) {
    Invocation_Record record;
    System_Calls::Initialize_Receive(record, receive);
    // The limit needs 64 bits: the 10 seconds of Check_Ticks are 10,000,000,000 ns, more than the
    // 4,294,967,295 that one word holds.
    System_Calls::Send_Word_64(record, ns);
    System_Calls::Receive_Words(record, 8);
    System_Calls::Invoke_Capability(record);
    return record;
}

// The receive cap of a new endpoint with a queue of its own.
Cap New_Queue(std::uint64_t id) {
    Invocation_Record record;
    System_Calls::Initialize_Send(record, Create_Endpoint);
    System_Calls::Send_Word_64(record, id);
    System_Calls::Send_Word(record, 0);
    System_Calls::Receive_Caps(record, 2);
    System_Calls::Invoke_Capability(record);
    // Both caps must have arrived, although only the first, the receive cap, is handed on.
    if (Invocation::Failed(record) || Invocation::Sent_Cap_Count(record) < 2)
        return 0;
    return record.Caps[0];
}

// Compares whole words between spaces, so "sleeping" does not count as "sleep". In "keys sleep"
// the first space is at 4; five characters are dropped and "sleep" is left as the last word.
bool Has_Word(std::string_view word) {
    std::string_view text(command_line, command_line_length);
    while (!text.empty()) {
        // Without another space, end is npos and substr takes the rest of the text, so the last
        // word is still compared before the loop stops.
        const std::size_t end = text.find(' ');
        if (text.substr(0, end) == word)
            return true;
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return false;
}

// ---- the checks

void Check_Boot_Tags() {
    const Cap line = Invoke_For_Cap(Boot_Tags, {1});
    Check("boot tags", "the command line tag is given", line != 0);
    std::array<std::uint8_t, 512> tag{};
    Invocation_Record record;
    System_Calls::Initialize_Send(record, line);
    System_Calls::Send_Buffer(record, tag.size(), tag.data(), true);
    System_Calls::Receive_Words(record, 1);
    System_Calls::Invoke_Capability(record);
    const Word length = System_Calls::Get_Word_32(record, 0);
    // The shortest tag that passes is 9 bytes: the 8-byte header and the zero of an empty text.
    // For "keys" the length is 13, byte 4 holds 13 and byte 12 is the zero.
    const bool read = !Invocation::Failed(record) && length > 8 && length <= tag.size() &&
                      tag[0] == 1 && tag[4] == length && tag[length - 1] == 0;
    Check("boot tags", "the command line tag has its header, its text and a zero", read);
    if (read) {
        // 9 is the header and the closing zero, so a tag of 13 bytes leaves 4 bytes of text from
        // offset 8. When the read failed nothing is copied, and the probe runs as if no option had
        // been given.
        command_line_length = length - 9;
        std::memcpy(command_line, tag.data() + 8, command_line_length);
    }
    // A buffer that cannot hold the header, and none at all, are refused.
    std::array<std::uint8_t, 4> small{};
    // The record still holds the previous call, so it is set up again before its next use.
    System_Calls::Initialize_Send(record, line);
    System_Calls::Send_Buffer(record, small.size(), small.data(), true);
    System_Calls::Receive_Words(record, 1);
    System_Calls::Invoke_Capability(record);
    Check("boot tags", "a buffer smaller than the header is refused", Invocation::Failed(record));
    record = Invoke_For_Words(line, {}, 1);
    Check("boot tags", "a read without a buffer is refused", Invocation::Failed(record));
    Check("boot tags", "type 2 is not given", Invoke_For_Cap(Boot_Tags, {2}) == 0);
    // Depends on the command line copied above. With the word given, Check_Framebuffer reads the
    // type 8 tag instead.
    if (!Has_Word("framebuffer"))
        Check("boot tags", "no framebuffer tag without a framebuffer",
              Invoke_For_Cap(Boot_Tags, {8}) == 0);
}

void Check_Ticks() {
    const std::uint64_t first = Read_Ticks();
    const std::uint64_t second = Read_Ticks();
    // One non-zero reading is enough, since the first may fall in the clock's first tick, when it
    // shows 0.
    Check("ticks", "the clock is read", first != 0 || second != 0);
    // Equal readings pass: two calls in a row can fall in the same tick.
    Check("ticks", "the clock never goes back", second >= first);
    if (!Has_Word("sleep"))
        return;
    // Nothing is given a way to send to this endpoint, so the receive can end only by its time
    // limit. That is what makes it a sleep, and why REQUEST_WOULD_BLOCK is the expected answer
    // below.
    const Cap receive = New_Queue(Sleep_Endpoint);
    const Invocation_Record record = Receive_Within(receive, 10'000'000'000ull);
    const std::uint64_t after = Read_Ticks();
    Check("ticks", "a sleep ends when nothing calls",
          Invocation::Error_Code(record) ==
              static_cast<std::uint32_t>(Error_Kind::REQUEST_WOULD_BLOCK));
    // The clock makes 1000 ticks a second, so 10 seconds are 10,000 ticks. The start was read
    // before the receive began, so the setup in between can only lengthen the measured time.
    Check("ticks", "a 10-second sleep lasts 10 seconds by the clock", after - second >= 10'000);
    Write("probe: ticks: slept ");
    Write_Number(after - second);
    Write(" ticks\n");
}

void Check_Port_Ranges() {
    struct Refused {
        const char* what;
        Word access, width, first, last;
    };
    // Each row breaks one rule and keeps the other fields valid, so that a refusal points to that
    // rule.
    const Refused refused[] = {
        {"access 0 is refused", 0, 0, 0x60, 0x60},
        {"access 5 is refused", 5, 0, 0x60, 0x60},
        {"width 3 is refused", 2, 3, 0x60, 0x60},
        {"a last port below the first is refused", 2, 0, 0x64, 0x60},
        {"a port past 16#FFFF# is refused", 2, 0, 0xFFFF, 0x10000},
    };
    for (const Refused& r : refused)
        Check("ports", r.what, Port_Range(r.access, r.width, r.first, r.last) == 0);

    // 16#60# asks for two status bits, the empty holding register (16#20#) and the idle
    // transmitter (16#40#); Write waits for the first alone.
    const auto status = Devices::Port_IO::In_8(com1_status, 0);
    Check("ports", "the UART's transmitter is empty",
          status.Ok() && (status.Value_Read & 0x60) == 0x60);

    // The CRT cursor, as the VGA console moves it and reads it back.
    const Cap crt = Port_Range(3, 0, 0x3D4, 0x3D5);
    // The write cap cannot read, so the data port gets a read cap of its own. Offsets count from
    // each cap's first port: the data port is offset 1 on crt and offset 0 here.
    const Cap crt_data = Port_Range(2, 0, 0x3D5, 0x3D5);
    // Order matters: the index at offset 0 selects the register that the next data byte goes to.
    // Registers 14 and 15 get 16#07# and 16#30#, position 16#0730# = 1840, which is row 23, column
    // 0.
    const Port_Write place[] = {{0, 14}, {1, 0x07}, {0, 15}, {1, 0x30}};
    Check("ports", "the cursor is placed in one batch", Devices::Port_IO::Out_8(crt, place).Ok());
    // The batch left the index at 15, so the high byte's register has to be selected again before
    // it is read.
    Devices::Port_IO::Out_8(crt, 0, 14);
    const auto high = Devices::Port_IO::In_8(crt_data, 0);
    Devices::Port_IO::Out_8(crt, 0, 15);
    const auto low = Devices::Port_IO::In_8(crt_data, 0);
    Check("ports", "the cursor reads back",
          high.Ok() && low.Ok() && high.Value_Read == 0x07 && low.Value_Read == 0x30);

    // What a cap does not reach is refused.
    Check("ports", "a port past the range is refused",
          Devices::Port_IO::Out_8(crt, 2, 0x55).Error ==
              static_cast<std::uint32_t>(Error_Kind::NO_ACCESS));
    Check("ports", "a read on a write cap is refused", !Devices::Port_IO::In_8(crt, 0).Ok());
    Check("ports", "a write on a read cap is refused",
          !Devices::Port_IO::Out_8(crt_data, 0, 1).Ok());
    // Sent as a raw word, not through Out_8, so that the kernel itself sees the excess: 16#1FF#
    // needs nine bits and com1 was asked for with width 0, eight bits.
    Invocation_Record wide;
    System_Calls::Initialize_Send(wide, com1);
    System_Calls::Send_Word(wide, 0x1FF);
    System_Calls::Invoke_Capability(wide);
    Check("ports", "a value wider than the range is refused", Invocation::Failed(wide));
    // Width 1 moves two bytes at a time, so the 3-byte buffer below is one and a half transfers.
    const Cap ata_data = Port_Range(4, 1, 0x1F0, 0x1F7);
    std::array<std::uint8_t, 3> odd{};
    Check("ports", "a block of half a transfer is refused",
          !Devices::Port_IO::In_Buffer(ata_data, odd.data(), odd.size()).Ok());
    // A block write reaches the UART as a batch does.
    const std::string_view block = "probe: ports: a block is written\n";
    // The block goes out without Write's wait for the transmitter. The line itself appears on COM1
    // ahead of the check's own line.
    Check(
        "ports", "a block write is taken",
        Devices::Port_IO::Out_Buffer(com1, block.data(), static_cast<std::ptrdiff_t>(block.size()))
            .Ok());
}

void Check_Keyboard() {
    const Cap status = Port_Range(2, 0, 0x64, 0x64);
    const Cap data = Port_Range(2, 0, 0x60, 0x60);
    if (Has_Word("keys")) {
        // The first typed line, as restore reads keys: while status bit 0 shows a byte.
        Write("probe: keyboard: read");
        int read = 0;
        bool keyboard_bytes = true;
        // Two limits end the loop when no Enter comes: 100,000 polls, counting those that find
        // nothing, and 64 bytes read.
        for (int polls = 0; polls < 100000 && read < 64; ++polls) {
            const auto s = Devices::Port_IO::In_8(status, 0);
            if (!s.Ok() || (s.Value_Read & 1) == 0)
                continue;
            // Status bit 5 marks a byte from the mouse. It belongs to the byte now waiting, so the
            // status has to be read before the data port is.
            keyboard_bytes = keyboard_bytes && (s.Value_Read & 0x20) == 0;
            const auto code = Devices::Port_IO::In_8(data, 0);
            Write(" ");
            Write_Number(code.Value_Read, 16);
            ++read;
            // 16#9C# is the release of Enter: its press code 16#1C# with bit 7 set.
            if (code.Value_Read == 0x9C)
                break;
        }
        Write("\n");
        // Enter alone gives two bytes, press and release, so more than two means that another key
        // was typed as well.
        Check("keyboard", "a typed line arrives as scan codes ending in Enter", read > 2);
        Check("keyboard", "typed bytes come from the keyboard, not the mouse", keyboard_bytes);
    }
    // The controller answers its self test.
    const Cap command = Port_Range(1, 0, 0x64, 0x64);
    // Comes after the typed line has been read: a scan code still waiting would be taken for the
    // answer, which has to be 16#55#.
    Devices::Port_IO::Out_8(command, 0xAA);
    // The status is read first, because reading the data port takes the answer out and clears bit
    // 0.
    const auto s = Devices::Port_IO::In_8(status, 0);
    const auto answer = Devices::Port_IO::In_8(data, 0);
    Check("keyboard", "the controller passes its self test",
          s.Ok() && (s.Value_Read & 1) == 1 && answer.Value_Read == 0x55);
}

void Check_Interrupts() {
    Check("interrupts", "vector 31 is refused", Invoke_For_Cap(Interrupts, {31}) == 0);
    Check("interrupts", "vector 48 is refused", Invoke_For_Cap(Interrupts, {48}) == 0);
    const Cap keyboard = Invoke_For_Cap(Interrupts, {33});
    const Cap signal = Invoke_For_Cap(Create_Signal, {9});
    const Cap signals = New_Queue(Signal_Endpoint);
    Invocation_Record record;
    // Sending the signal cap to the interrupt cap ties the two together. It is done before the
    // byte below is produced, so that the interrupt finds its signal in place.
    System_Calls::Initialize_Send(record, keyboard);
    System_Calls::Send_Cap(record, signal);
    System_Calls::Invoke_Capability(record);
    Check("interrupts", "the keyboard's interrupt is taken with a signal",
          keyboard != 0 && signal != 0 && signals != 0 && !Invocation::Failed(record));
    // A byte put in the controller's output buffer raises line 1.
    const Cap command = Port_Range(1, 0, 0x64, 0x64);
    const Cap data_out = Port_Range(1, 0, 0x60, 0x60);
    const Cap data = Port_Range(2, 0, 0x60, 0x60);
    // Command 16#D2# makes the controller put the next byte written to port 16#60# in its output
    // buffer as if the keyboard had sent it, so no key has to be pressed.
    Devices::Port_IO::Out_8(command, 0xD2);
    Devices::Port_IO::Out_8(data_out, 0x42);
    const Invocation_Record got = Receive_Within(signals, 1'000'000'000ull);
    // Signal 9 shows as bit 9 of the first word, the value 512.
    Check("interrupts", "vector 33 arrives as signal 9",
          !Invocation::Failed(got) && (System_Calls::Get_Word_32(got, 0) & (1u << 9)) != 0);
    // The read also empties the controller's output buffer, which would otherwise stay full.
    Check("interrupts", "the byte that raised it is read",
          Devices::Port_IO::In_8(data, 0).Value_Read == 0x42);
}

void Check_Pci() {
    const Cap address = Port_Range(1, 2, 0xCF8, 0xCF8);
    const Cap data_out = Port_Range(1, 2, 0xCFC, 0xCFC);
    const Cap data_in = Port_Range(2, 2, 0xCFC, 0xCFC);
    // Bit 31 enables the access, the device number starts at bit 11, and bus and function stay 0:
    // device 1, offset 16#20# gives 16#80000820#. The address stays selected afterwards, and the
    // writes to data_out below rely on that.
    const auto read = [&](Word device, Word offset) {
        Devices::Port_IO::Out_32(address, 0x8000'0000u | device << 11 | offset);
        return Devices::Port_IO::In_32(data_in).Value_Read;
    };
    // Devices are numbered 0 to 31, so 32 stands for "not found" and also keeps the loop running
    // until the first match.
    Word ide = 32;
    for (Word device = 0; device < 32 && ide == 32; ++device) {
        // The vendor is in the low half of the first register and the device in the high half.
        if (read(device, 0) == 0x7010'8086)
            ide = device;
    }
    if (!Check("pci", "the IDE controller 8086:7010 is on bus 0", ide != 32))
        return;
    const Word bar = read(ide, 0x20);
    // Writing all ones shows which address bits the device lets change. For 16 ports the masked
    // value is 16#FFF0#; inverted and raised by one, its low 16 bits are 16#10#, which is 16.
    Devices::Port_IO::Out_32(data_out, 0xFFFF'FFFF);
    const Word size = ~(Devices::Port_IO::In_32(data_in).Value_Read & 0xFFFC) + 1;
    // Puts the base back, since the sizing write has overwritten it and the device would no longer
    // answer at its ports.
    Devices::Port_IO::Out_32(data_out, bar);
    Check("pci", "BAR 4 is 16 I/O ports at a non-zero base",
          (bar & 1) == 1 && (bar & 0xFFFC) != 0 && (size & 0xFFFF) == 16);
    // The register's upper half is the status, so it is masked off before the value is compared or
    // written.
    const Word command = read(ide, 0x04) & 0xFFFF;
    // 16#407# keeps bits 0, 1, 2 and 10: I/O, memory, bus master and interrupt disable. The read
    // just before has left the command register selected for this write.
    Check("pci", "the command register is written back",
          Devices::Port_IO::Out_32(data_out, command & 0x407).Ok() &&
              (read(ide, 0x04) & 0xFFFF) == command);
    // 16#100# is bit 8, outside that mask. The second read shows that the refused write changed
    // nothing.
    Check("pci", "other command bits are refused",
          !Devices::Port_IO::Out_32(data_out, 0x100).Ok() && (read(ide, 0x04) & 0xFFFF) == command);
}

void Check_Device_Pages() {
    // The first megabyte is pages 0 to 16#FF#, so 16#100# is the first page past it.
    Check("device pages", "page 0 is refused", Invoke_For_Cap(Device_Page, {0}) == 0);
    Check("device pages", "page 16#100# is refused", Invoke_For_Cap(Device_Page, {0x100}) == 0);
    struct Refused {
        const char* what;
        Word first, count;
    };
    // The first row ends at 16#F0# + 16#20# = 16#110#, past 16#100#. In the last row, first plus
    // count wraps to 1 in 32 bits, which a plain comparison of the sum with the limit would let
    // through.
    const Refused refused[] = {
        {"a run past the first megabyte is refused", 0xF0, 0x20},
        {"a run from page 0 is refused", 0, 1},
        {"a run of no pages is refused", 5, 0},
        {"a run that wraps is refused", 0xFFFF'FFFF, 2},
    };
    for (const Refused& r : refused)
        Check("device pages", r.what, Invoke_For_Cap(Device_Pages, {r.first, r.count}) == 0);

    const Cap dma = Invoke_For_Cap(Device_Pages, {156, 2});
    // The || keeps the cap from being invoked when there is none, and the return keeps the loops
    // below off memory that is not mapped.
    if (!Check("device pages", "pages 156 and 157 are given", dma != 0) ||
        !Check("device pages", "the run is mapped", Invoke_Plain(dma)))
        return;
    auto* words = reinterpret_cast<volatile std::uint32_t*>(std::uintptr_t{Dma_Address});
    // The two pages hold 8192 bytes, 2048 words. Each word gets a different value and the whole
    // run is written before any is read, so two pages landing on the same memory would show up as
    // a mismatch.
    for (std::uint32_t k = 0; k < 2048; ++k)
        words[k] = k ^ 0xA5A5'5A5A;
    bool same = true;
    for (std::uint32_t k = 0; k < 2048; ++k)
        same = same && words[k] == (k ^ 0xA5A5'5A5A);
    Check("device pages", "2048 words at 16#9C000# read back", same);
}

// The text page, mapped: the boot text is there, and the probe's own lines go to rows 20 and
// 21, white on blue.
volatile std::uint16_t* Map_Text() {
    const Cap text = Invoke_For_Cap(Device_Page, {0xB8});
    if (!Check("screen", "the text page is given", text != 0) ||
        !Check("screen", "the text page is mapped", Invoke_Plain(text)))
        return nullptr;
    // volatile makes each access reach the screen's memory, which the compiler would otherwise be
    // free to leave out.
    auto* screen = reinterpret_cast<volatile std::uint16_t*>(std::uintptr_t{Text_Address});
    // A cell holds the character in its low byte and the colours in its high byte, so the mask
    // leaves the character.
    Check("screen", "the boot text is on row 0", (screen[0] & 0xFF) != ' ');
    return screen;
}

// Writes the full 80 columns: a short text is padded with spaces, which clears what the row held,
// and a longer one is cut. Row 20 starts at cell 1600.
void Show(volatile std::uint16_t* screen, int row, std::string_view text, std::uint16_t attribute) {
    for (int column = 0; column < 80; ++column) {
        const char c = static_cast<std::size_t>(column) < text.size() ? text[column] : ' ';
        // 'V' (16#56#) with attribute 16#1F# gives 16#1F56#. The cast to an unsigned byte keeps a
        // character above 127 from spilling sign bits into the colours.
        screen[row * 80 + column] =
            static_cast<std::uint16_t>(attribute << 8 | static_cast<std::uint8_t>(c));
    }
}

void Check_Framebuffer() {
    if (!Has_Word("framebuffer")) {
        Check("framebuffer", "no framebuffer pages without a framebuffer",
              Invoke_For_Cap(Framebuffer_Pages, {0xE0000, 1}) == 0);
        return;
    }
    const Cap tag_cap = Invoke_For_Cap(Boot_Tags, {8});
    // The fields used here end at byte 29, so 32 bytes hold them; the colour positions and sizes
    // from byte 32 on are not needed.
    std::array<std::uint8_t, 32> tag{};
    Invocation_Record record;
    System_Calls::Initialize_Send(record, tag_cap);
    System_Calls::Send_Buffer(record, tag.size(), tag.data(), true);
    System_Calls::Receive_Words(record, 1);
    System_Calls::Invoke_Capability(record);
    const auto word = [&](std::size_t at) {
        return Word{tag[at]} | Word{tag[at + 1]} << 8 | Word{tag[at + 2]} << 16 |
               Word{tag[at + 3]} << 24;
    };
    // The drawing below depends on these tests: 32 bits per pixel because it stores whole 32-bit
    // words, and a zero upper half of the address because it goes on with the lower 32 bits alone.
    const bool valid = tag_cap != 0 && !Invocation::Failed(record) &&
                       System_Calls::Get_Word_32(record, 0) > 29 && tag[29] == 1 && tag[28] == 32 &&
                       word(12) == 0;
    if (!Check("framebuffer", "the framebuffer tag is valid", valid))
        return;
    const Word address = word(8), pitch = word(16), width = word(20), height = word(24);
    // Counts the offset into the first page and rounds up. A pitch of 4096 and 768 rows take 768
    // pages from an aligned address, but 769 when the address starts 16 bytes into a page.
    const Word pages = (pitch * height + (address & 0xFFF) + 0xFFF) / 0x1000;
    Check("framebuffer", "pages past the framebuffer are refused",
          Invoke_For_Cap(Framebuffer_Pages, {address / 0x1000, pages + 1}) == 0);
    Check("framebuffer", "no pages are refused",
          Invoke_For_Cap(Framebuffer_Pages, {address / 0x1000, 0}) == 0);
    const Cap pixels = Invoke_For_Cap(Framebuffer_Pages, {address / 0x1000, pages});
    if (!Check("framebuffer", "the framebuffer's pages are given", pixels != 0) ||
        !Check("framebuffer", "the framebuffer is mapped", Invoke_Plain(pixels)))
        return;
    // A blue screen with a white square from (16, 16) to (47, 47).
    for (Word y = 0; y < height; ++y) {
        // Rows are found by the pitch, not by the width, because a row may be longer in memory
        // than its visible pixels.
        auto* row = reinterpret_cast<volatile std::uint32_t*>(std::uintptr_t{address + y * pitch});
        for (Word x = 0; x < width; ++x)
            row[x] = x >= 16 && x < 48 && y >= 16 && y < 48 ? 0xFFFFFF : 0x0000AA;
    }
    // Nothing is read back; the line reports that the drawing ran to its end.
    Check("framebuffer", "the pixels are drawn", true);
}

} // namespace

} // namespace Vorn::Boot_Probe

int main() {
    using namespace Vorn::Boot_Probe;
    // The buffer and the caps are set before the first kernel call, and the COM1 caps before the
    // first Write.
    Vorn::System_Calls::Use_Buffer(invoke_buffer, sizeof invoke_buffer);
    Vorn::System_Calls::Use_Capabilities(Create_Endpoint, 0, 0, Create_Signal);
    com1 = Port_Range(1, 0, 0x3F8, 0x3F8);
    com1_status = Port_Range(2, 0, 0x3FD, 0x3FD);
    Write("probe: started\n");
    // Runs ahead of the other checks because they ask Has_Word, which needs the command line read
    // here.
    Check_Boot_Tags();
    volatile std::uint16_t* screen = Map_Text();
    Check_Ticks();
    Check_Port_Ranges();
    Check_Keyboard();
    Check_Interrupts();
    Check_Pci();
    Check_Device_Pages();
    Check_Framebuffer();
    // The totals go out through Write, not Check, so printing them does not change the counts.
    Write("probe: ");
    Write_Number(static_cast<std::uint64_t>(checks));
    Write(" checks, ");
    Write_Number(static_cast<std::uint64_t>(failures));
    Write(" failed\n");
    // Map_Text gives null when the text page was not mapped; the result is then on COM1 alone.
    if (screen != nullptr) {
        Show(screen, 20, "Vorn boot probe", 0x1F);
        Show(screen, 21, failures == 0 ? "every check passed" : "some checks failed",
             failures == 0 ? 0x1F : 0x4F);
        // The cursor below them, through the CRT controller.
        const Vorn::Invocation::Cap crt = Port_Range(3, 0, 0x3D4, 0x3D5);
        // Position 22 * 80 = 1760 is 16#06E0#, so register 14 gets 16#06# and register 15 gets
        // 16#E0#.
        const Port_Write place[] = {{0, 14}, {1, (22 * 80) >> 8}, {0, 15}, {1, (22 * 80) & 0xFF}};
        Vorn::Devices::Port_IO::Out_8(crt, place);
    }
    // Exit is also taken when the command line could not be read, since Has_Word then finds no
    // word.
    Invoke_Kernel(Has_Word("restart") ? Restart : Exit);
    return 0;
}
