// Init_Probe: COM1, the calls and the launches of a probe in init's place.
#include "testing/init_probe/init_probe.hpp"

#include <array>
#include <span>

#include "library/devices/port_io.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Testing::Init_Probe {

namespace {

namespace SC = System_Calls;

// Drives a boot probe: output goes byte by byte to COM1, and kernel calls are built as invocation
// records and sent. Start has to run first, since the other functions use the caps, ports and
// invoke buffer it sets up. Launch starts a module, and Get_Interface then polls the new process
// until it publishes what is wanted. Two pieces of state tie the output together:
// console_mid_line, which Console_Wrote sets, and held_lines, which Say fills and either function
// empties.
alignas(16) std::uint8_t invoke_buffer[70 * 1024];
Init_Caps kernel;
Cap com1 = 0, com1_status = 0, receive = 0, cap_set_source = 0;
int failures = 0;

// The probe's own lines wait while a module's console is in the middle of one.
bool console_mid_line = false;
std::string held_lines;

} // namespace

void Start(const Init_Caps& caps) {
    kernel = caps;
    // The system-call layer gets its caps and buffer before the first Invoke_For_Cap below, which
    // already goes through it.
    SC::Use_Capabilities(caps.Create_Endpoint, 0, caps.Rescind, caps.Create_Signal);
    SC::Use_Buffer(invoke_buffer, sizeof invoke_buffer);
    com1 = Invoke_For_Cap(caps.Port_Ranges, {1, 0, 0x3F8, 0x3F8});
    com1_status = Invoke_For_Cap(caps.Port_Ranges, {2, 0, 0x3FD, 0x3FD});
    receive = Invoke_For_Cap(caps.Create_Endpoint, {0});
}

void Write(std::string_view text) {
    namespace Ports = Devices::Port_IO;
    // One poll covers a batch of up to eight bytes: 20 bytes go out as 8, 8 and 4. A failed status
    // read or a thousand polls without room ends the wait and the batch is written anyway, so a
    // stuck port cannot hang the probe.
    for (std::size_t done = 0; done < text.size();) {
        for (int poll = 0; poll < 1000; ++poll) {
            const auto status = Ports::In_8(com1_status, 0);
            if (!status.Ok() || (status.Value_Read & 0x20) != 0)
                break;
        }
        std::array<Ports::Port_Write, 8> batch{};
        std::size_t count = 0;
        while (count < batch.size() && done < text.size())
            batch[count++] = {0, static_cast<std::uint8_t>(text[done++])};
        Ports::Out_8(com1, std::span<const Ports::Port_Write>(batch.data(), count));
    }
}

void Say(const std::string& line) {
    // The line joins the held ones first, so lines come out in the order they were said.
    held_lines += "probe: " + line + "\n";
    if (!console_mid_line) {
        Write(held_lines);
        held_lines.clear();
    }
}

void Console_Wrote(std::string_view text) {
    Write(text);
    // Empty text leaves the flag as it was. After "ab" a Say is held; after "c\n" the flag clears
    // and the held line follows.
    if (!text.empty())
        console_mid_line = text.back() != '\n';
    if (!console_mid_line && !held_lines.empty()) {
        Write(held_lines);
        held_lines.clear();
    }
}

bool Holds_Lines() {
    return !held_lines.empty();
}

bool Check(std::string_view group, std::string_view what, bool ok) {
    if (!ok)
        ++failures;
    // The line goes straight out through Write and does not queue in held_lines.
    Write("probe: ");
    Write(group);
    Write(": ");
    Write(what);
    Write(ok ? ": ok\n" : ": FAIL\n");
    return ok;
}

int Failures() {
    return failures;
}

Invocation_Record Invoke(Cap cap, std::initializer_list<Word> words,
                         std::initializer_list<Cap> caps, int caps_back, int words_back) {
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    for (const Word w : words)
        SC::Send_Word(record, w);
    for (const Cap c : caps)
        SC::Send_Cap(record, c);
    if (caps_back > 0)
        SC::Receive_Caps(record, caps_back);
    if (words_back > 0)
        SC::Receive_Words(record, words_back);
    SC::Invoke_Capability(record);
    return record;
}

Cap Invoke_For_Cap(Cap cap, std::initializer_list<Word> words) {
    const Invocation_Record record = Invoke(cap, words, {}, 1);
    // Both a failed call and a good answer without a cap become 0, so callers test one value.
    return Invocation::Failed(record) || Invocation::Sent_Cap_Count(record) == 0 ? Cap{0}
                                                                                 : record.Caps[0];
}

void Sleep_A_Little() {
    Invocation_Record record;
    SC::Initialize_Receive(record, receive);
    SC::Send_Word_64(record, 1'000'000);
    SC::Invoke_Capability(record);
}

Cap Receive_Endpoint() {
    return receive;
}

Cap Endpoint(std::uint64_t id, Word identifier) {
    // The id travels as two words, low half first: 0x0000000100000002 is sent as 2, then 1.
    return Invoke_For_Cap(kernel.Create_Endpoint,
                          {static_cast<Word>(id), static_cast<Word>(id >> 32), identifier});
}

void Reply(Cap reply, std::initializer_list<Cap> caps, Invocation::Error_Kind error) {
    if (reply == 0)
        return;
    Invocation_Record record;
    SC::Initialize_Reply(record, reply);
    if (error != Invocation::Error_Kind::OK)
        SC::Send_Error(record, error);
    for (const Cap cap : caps)
        SC::Send_Cap(record, cap);
    SC::Invoke_Capability(record);
}

void Use_Cap_Sets(Cap constructor) {
    cap_set_source = constructor;
}

Cap Launch(Word module, Word owner, Word word_2, std::initializer_list<Cap> caps, Cap get) {
    Invocation_Record record;
    SC::Initialize_Send(record, kernel.Create_Process);
    SC::Send_Word(record, module);
    // The words go out as module, word_2, owner, which is not the order of the parameters.
    SC::Send_Word(record, word_2);
    SC::Send_Word(record, owner);
    SC::Receive_Caps(record, 1);
    // This cap is sent before the others, which makes it the module's cap 1.
    SC::Send_Cap(record, kernel.Create_Endpoint);
    std::array<Cap, 4> set{};
    if (get != 0) {
        SC::Send_Cap(record, get);
    } else if (cap_set_source != 0) {
        // Slot 0 holds the set and slots 1 to 3 the methods it answers with. The method in slot 1
        // is called once for each cap to add, and the one in slot 2 goes to the module.
        set[0] = Invoke_For_Cap(cap_set_source, {});
        const Invocation_Record methods = Invoke(set[0], {}, {}, 3);
        for (int i = 0; i < Invocation::Sent_Cap_Count(methods) && i < 3; ++i)
            set[static_cast<std::size_t>(i) + 1] = methods.Caps[static_cast<std::size_t>(i)];
        for (const Cap cap : caps)
            Invoke(set[1], {}, {cap});
        SC::Send_Cap(record, set[2]);
    } else {
        for (const Cap cap : caps)
            SC::Send_Cap(record, cap);
    }
    SC::Invoke_Capability(record);
    // The set's caps are deleted after the launch call, because that call still has to send slot
    // 2.
    for (const Cap cap : set)
        SC::Delete_Cap(cap);
    if (Invocation::Failed(record) || Invocation::Sent_Cap_Count(record) == 0)
        return 0;
    return record.Caps[0];
}

Cap Get_Interface(Cap process, std::uint64_t id, Word index, int attempts) {
    // A process of 0 gives 0 at once. The default 2000 attempts, a millisecond apart, wait about
    // two seconds.
    for (int attempt = 0; attempt < attempts && process != 0; ++attempt) {
        const Cap cap =
            Invoke_For_Cap(process, {static_cast<Word>(id), static_cast<Word>(id >> 32), index});
        if (cap != 0)
            return cap;
        Sleep_A_Little();
    }
    return 0;
}

} // namespace Vorn::Testing::Init_Probe
