// The kernel tests' agent (see agent_protocol.hpp). It talks to Linux only where an
// instruction asks for raw bytes on its channel.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library/kernel/kernel_entry.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/runtime/crtl.hpp"
#include "platform/kernel/tests/agent_protocol.hpp"
#include "platform/kernel/wire.hpp"

namespace {

using namespace Vorn;
using Invocation::Invocation_Flag;
using Invocation::Invocation_Record;
using Invocation::Word;
using Kernel_Agent::Op;

constexpr std::size_t Record_Size = sizeof(Invocation_Record);
// Twice what a receive may fill, so RAW can send messages longer than Max_Buffer straight from
// this array.
constexpr std::size_t Instruction_Size = 2 * Host_Wire::Max_Buffer;

alignas(16) std::uint8_t instruction[Instruction_Size];
// Scratch memory shared by the instructions. Its address goes back in each reply and its contents
// stay until a later instruction overwrites them, so a test can name places inside it.
alignas(16) std::uint8_t data[Kernel_Agent::Data_Area_Size];
alignas(16) std::uint8_t answer[Host_Wire::Max_Buffer];

// Narrows a pointer to a Word, so the result is right only for addresses that fit in one.
Word Address(const void* p) {
    return static_cast<Word>(reinterpret_cast<std::uintptr_t>(p));
}

// Raw messages on the channel go through the calls the confinement leaves to the backend.
void Send_Raw(const void* bytes, std::size_t length) {
    iovec part{const_cast<void*>(bytes), length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
    // the agent.
    Host_Wire::Channel_Send(message, MSG_NOSIGNAL);
}

// The channel pages, found among the agent's mappings (which only an unconfined agent may read).
std::uint8_t* Channel_Pages() {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return nullptr;
    char line[512];
    std::uintptr_t found = 0;
    // A maps line starts with its address range in hex, and strtoul stops at the dash:
    // "7f12a000-7f12c000 ..." gives 0x7f12a000. The first match ends the loop; with no match found
    // stays 0 and the result is null.
    while (found == 0 && std::fgets(line, sizeof line, maps) != nullptr)
        if (std::strstr(line, "/memfd:answer") != nullptr)
            found = std::strtoul(line, nullptr, 16);
    std::fclose(maps);
    return reinterpret_cast<std::uint8_t*>(found);
}

ssize_t Receive_Raw(void* bytes, std::size_t length) {
    iovec part{bytes, length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    return Host_Wire::Channel_Receive(message, 0);
}

} // namespace

// The instructions come on cap 2, or on the cap number given as the first argument (for an
// agent started with chosen caps).
int main(int argc, char** argv) {
    Invocation::Cap instructions = 2;
    // An agent started with "declare" makes its own instruction endpoint through cap 5, sending
    // the 64-bit endpoint number as low word, then high word. It needs exactly two caps back and
    // listens on the first.
    if (argc > 1 && std::strcmp(argv[1], "declare") == 0) {
        Invocation_Record declare{};
        declare.Capability = 5;
        declare.Control = Invocation::Call_Control;
        Invocation::Send_Word(declare, static_cast<Word>(Kernel_Agent::Instruction_Endpoint));
        Invocation::Send_Word(declare, static_cast<Word>(Kernel_Agent::Instruction_Endpoint >> 32));
        Invocation::Set_Flag(declare, Invocation_Flag::RECV_CAPS);
        // The limit is the index of the last cap accepted, not a count: 1 admits two caps.
        Invocation::Set_Last_Recv_Cap(declare, 1);
        Kernel_Entry::Enter(declare);
        if (Invocation::Failed(declare) || Invocation::Sent_Cap_Count(declare) != 2)
            Kernel_Entry::Stop(7);
        instructions = declare.Caps[0];
    } else if (argc > 1) {
        instructions = 0;
        // Reads decimal digits up to the first other character: "12" gives 1, then 12. An argument
        // with no leading digit leaves cap 0.
        for (const char* c = argv[1]; *c >= '0' && *c <= '9'; ++c)
            instructions = instructions * 10 + static_cast<Invocation::Cap>(*c - '0');
    }
    for (;;) {
        // A fresh record each round, because Enter writes its results into the record it is given.
        // This one accepts up to eight words (last index 7) and four caps (last index 3).
        Invocation_Record in{};
        in.Capability = instructions;
        in.Control = Invocation::Receive_Control;
        Invocation::Set_Flag(in, Invocation_Flag::RECV_WORDS);
        Invocation::Set_Last_Recv_Word(in, 7);
        Invocation::Set_Flag(in, Invocation_Flag::RECV_CAPS);
        Invocation::Set_Last_Recv_Cap(in, 3);
        // On a receive the buffer is the space offered for the incoming bytes; the length that
        // arrived is read back below with Sent_Buffer_Length.
        Invocation::Set_Flag(in, Invocation_Flag::SEND_BUFFER);
        in.Buffer_Address = Address(instruction);
        in.Buffer_Length = Host_Wire::Max_Buffer;
        Kernel_Entry::Enter(in);
        if (Invocation::Failed(in))
            Kernel_Entry::Stop(3);
        const auto op = static_cast<Op>(Invocation::Sent_Word(in, 0));
        const Word arg1 = Invocation::Sent_Word(in, 1);
        const Word arg2 = Invocation::Sent_Word(in, 2);
        const Word arg3 = Invocation::Sent_Word(in, 3);
        const std::size_t length = Invocation::Sent_Buffer_Length(in);

        Invocation_Record out{};
        const std::uint8_t* bytes = nullptr;
        std::size_t count = 0;
        Word status = 0;
        switch (op) {
        // Nothing to do here: the caps came with the receive, and their numbers reach the host in
        // the copy of the in record that starts each answer.
        case Op::GIVE:
            break;
        case Op::INVOKE:
            // The buffer holds a whole record followed by the bytes for the data area, so anything
            // shorter than a record cannot be run.
            if (length < Record_Size)
                Kernel_Entry::Stop(4);
            std::memcpy(&out, instruction, Record_Size);
            std::memcpy(data, instruction + Record_Size,
                        std::min(length - Record_Size, sizeof data));
            // The host cannot know where data lies when it builds a record, so with bit 0 of arg1
            // set the address counts as an offset into data: 16 becomes Address(data) + 16.
            if ((arg1 & 1) != 0)
                out.Buffer_Address += Address(data);
            Kernel_Entry::Enter(out);
            // Enter has replaced the request in out with its result, so the flag, address and
            // length now describe the buffer that came back.
            if (Invocation::Has_Flag(out, Invocation_Flag::SEND_BUFFER)) {
                bytes = reinterpret_cast<const std::uint8_t*>(std::uintptr_t{out.Buffer_Address});
                count = out.Buffer_Length;
            }
            break;
        case Op::RAW: {
            // An arg2 above the received length makes the message longer than the instruction, up
            // to the whole array; the extra bytes are whatever the array already held. A smaller
            // arg2 changes nothing.
            Send_Raw(instruction,
                     std::max<std::size_t>(length, std::min<std::size_t>(arg2, Instruction_Size)));
            const ssize_t got = Receive_Raw(data, sizeof data);
            if (got <= 0)
                Kernel_Entry::Stop(5);
            bytes = data;
            count = static_cast<std::size_t>(got);
            break;
        }
        // Writes the whole pattern before reading any of it back, through volatile so that each
        // access really happens. Values wrap at a byte: arg3 = 250 puts 0 at i = 6. Status is 1
        // only if each byte matches, and also for an empty range.
        case Op::TOUCH: {
            auto* p = reinterpret_cast<volatile std::uint8_t*>(std::uintptr_t{arg1});
            for (Word i = 0; i < arg2; ++i)
                p[i] = static_cast<std::uint8_t>(arg3 + i);
            status = 1;
            for (Word i = 0; i < arg2; ++i)
                status &= p[i] == static_cast<std::uint8_t>(arg3 + i) ? 1 : 0;
            break;
        }
        case Op::MALLOC:
            status = Address(Crtl::malloc(arg1));
            break;
        // The memory at arg1 is not read here but by the copy into answer at the end, after count
        // has been cut to fit.
        case Op::PEEK:
            bytes = reinterpret_cast<const std::uint8_t*>(std::uintptr_t{arg1});
            count = arg2;
            break;
        case Op::SEND_CAPS: {
            Invocation::Cap caps[64];
            // Four bytes per cap, at most 64 caps; a partial cap at the end is dropped, so 10
            // bytes give two.
            const std::size_t n = std::min<std::size_t>(length / 4, 64);
            std::memcpy(caps, instruction, n * 4);
            System_Calls::Initialize_Send(out, arg1);
            System_Calls::Send_Caps(out, {caps, n});
            System_Calls::Receive_Words(out, 8);
            System_Calls::Invoke_Capability(out);
            break;
        }
        // There is no break, so this case relies on exit not returning.
        case Op::EXIT:
            System_Calls::exit(static_cast<int>(arg1));
        // Splits the instruction at arg1 into two messages sent back to back, before any answer is
        // read. With length 100 and arg1 = 40 they carry 40 and 60 bytes. The agent stops
        // afterwards whatever it receives.
        case Op::RAW_TWICE:
            Send_Raw(instruction, std::min<std::size_t>(arg1, length));
            Send_Raw(instruction + arg1, length - std::min<std::size_t>(arg1, length));
            Receive_Raw(data, sizeof data);
            Kernel_Entry::Stop(6);
        case Op::OPEN:
            // A failed open returns -1, which the host sees as the largest Word.
            status = static_cast<Word>(open("/etc/hostname", O_RDONLY));
            break;
        case Op::MAP_FD: {
            // MAP_FIXED replaces whatever is mapped at arg2, which must be page-aligned. On
            // success the mapping stays in place and its first 16 bytes go back.
            void* at = mmap(reinterpret_cast<void*>(std::uintptr_t{arg2}), 4096, PROT_READ,
                            MAP_SHARED | MAP_FIXED, static_cast<int>(arg1), 0);
            status = at != MAP_FAILED ? 1 : 0;
            if (at != MAP_FAILED) {
                bytes = static_cast<const std::uint8_t*>(at);
                count = 16;
            }
            break;
        }
        case Op::DESCRIPTORS: {
            std::uint32_t* held = reinterpret_cast<std::uint32_t*>(data);
            for (int fd = 0; fd < 1024; ++fd) {
                // F_GETFD fails on a descriptor that is not open, so this lists the open ones
                // below 1024. Here count is in entries; it is turned into bytes after the loop.
                if (fcntl(fd, F_GETFD) >= 0)
                    held[count++] = static_cast<std::uint32_t>(fd);
            }
            bytes = data;
            count *= 4;
            break;
        }
        case Op::ENDPOINT_CHURN:
            // Status is both the count of finished rounds and the third word of each request, so
            // each endpoint gets a different one. A result below arg2 tells the host that a
            // creation failed at that round.
            for (; status < arg2; ++status) {
                Invocation_Record make{};
                make.Capability = arg1;
                make.Control = Invocation::Call_Control;
                Invocation::Send_Word(make, 0x77);
                Invocation::Send_Word(make, 0);
                Invocation::Send_Word(make, status);
                Invocation::Set_Flag(make, Invocation_Flag::RECV_CAPS);
                Invocation::Set_Last_Recv_Cap(make, 0);
                Kernel_Entry::Enter(make);
                if (Invocation::Failed(make) || Invocation::Sent_Cap_Count(make) != 1)
                    break;
                // Deletes the new cap before the next round, so that the caps do not pile up in
                // the agent.
                Invocation_Record drop{};
                drop.Capability = make.Caps[0];
                drop.Control = Invocation::Delete_Control;
                Kernel_Entry::Enter(drop);
            }
            break;
        case Op::READ_CLOCK: {
            const Word between = Invocation::Sent_Word(in, 4);
            // Joins two reply words into 64 bits, low word first: words 5 and 1 give 4294967301.
            const auto ask = [&](Word question) {
                Invocation_Record r{};
                r.Capability = arg1;
                r.Control = Invocation::Call_Control;
                Invocation::Send_Word(r, question);
                Invocation::Set_Flag(r, Invocation_Flag::RECV_WORDS);
                Invocation::Set_Last_Recv_Word(r, 1);
                Kernel_Entry::Enter(r);
                return std::uint64_t{Invocation::Sent_Word(r, 1)} << 32 |
                       Invocation::Sent_Word(r, 0);
            };
            const auto read = [&] {
                ++status;
                return ask(1);
            };
            std::uint64_t readings[2] = {read(), 0};
            std::uint32_t went_back = 0;
            readings[1] = readings[0];
            // Ends after arg3 readings, the first one included, or once the latest is arg2 million
            // clock units past the first. With arg3 = 1 the body never runs and both readings are
            // equal.
            while (status < arg3 && readings[1] < readings[0] + std::uint64_t{arg2} * 1'000'000) {
                for (Word i = 0; i < between; ++i)
                    ask(2);
                const std::uint64_t now = read();
                // Sticky: one reading lower than its predecessor marks the whole run, even if
                // later ones rise again.
                went_back |= now < readings[1] ? 1 : 0;
                readings[1] = now;
            }
            std::memcpy(data, readings, sizeof readings);
            std::memcpy(data + sizeof readings, &went_back, sizeof went_back);
            bytes = data;
            count = sizeof readings + sizeof went_back;
            break;
        }
        case Op::BUSY: {
            // Volatile keeps the compiler from removing the loop. The count is 32 bits and wraps
            // while i does not: arg1 = 5000 runs 5,000,000,000 rounds and reports 705,032,704.
            volatile std::uint32_t rounds = 0;
            for (std::uint64_t i = 0; i < std::uint64_t{arg1} * 1'000'000; ++i)
                rounds = rounds + 1;
            status = rounds;
            break;
        }
        case Op::POST_RAW: {
            std::uint8_t* const pages = Channel_Pages();
            if (pages == nullptr)
                Kernel_Entry::Stop(6);
            // The answer page comes first in the mapping and the request page directly follows it.
            auto* const answers = reinterpret_cast<Host_Wire::Answer_Page*>(pages);
            auto* const requests =
                reinterpret_cast<Host_Wire::Request_Page*>(pages + Host_Wire::Page_Size);
            // Set before the request is posted, because the answer is then awaited with
            // Receive_Raw and not by watching this page.
            __atomic_store_n(&answers->State, Host_Wire::ANSWER_SLEEPING, __ATOMIC_SEQ_CST);
            std::memcpy(requests->Message, instruction, std::min(length, sizeof requests->Message));
            // A nonzero arg1 is posted as the length in place of the real one, so the two can
            // differ.
            requests->Length = arg1 != 0 ? arg1 : static_cast<Word>(length);
            // Posted last: whoever sees REQUEST_POSTED through an atomic load then also sees the
            // message and length written above.
            __atomic_store_n(&requests->State, Host_Wire::REQUEST_POSTED, __ATOMIC_SEQ_CST);
            const ssize_t got = Receive_Raw(data, sizeof data);
            if (got <= 0)
                Kernel_Entry::Stop(5);
            __atomic_store_n(&answers->State, Host_Wire::ANSWER_IDLE, __ATOMIC_SEQ_CST);
            status = __atomic_load_n(&requests->State, __ATOMIC_SEQ_CST);
            bytes = data;
            count = static_cast<std::size_t>(got);
            break;
        }
        case Op::RAW_MAP: {
            Send_Raw(instruction, length);
            iovec part{data, sizeof data};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t got = Host_Wire::Channel_Receive(message, 0);
            // The cast keeps the comparison signed, so that a failed receive (-1) counts as too
            // short. The head is copied out only after this check.
            if (got < static_cast<ssize_t>(Host_Wire::Reply_Fixed_Size))
                Kernel_Entry::Stop(5);
            // Stays -1 if no descriptor came with the reply; the shared file mapping below then
            // fails and status is 0.
            int fd = -1;
            if (const cmsghdr* c = CMSG_FIRSTHDR(&message);
                c != nullptr && c->cmsg_type == SCM_RIGHTS)
                std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
            Host_Wire::Reply_Head head;
            std::memcpy(&head, data, sizeof head);
            const int protection = arg1 == 1 ? PROT_READ | PROT_WRITE : PROT_READ;
            void* at = mmap(reinterpret_cast<void*>(std::uintptr_t{head.Map_Page} * 4096),
                            std::size_t{head.Map_Pages} * 4096, protection, MAP_SHARED | MAP_FIXED,
                            fd, static_cast<off_t>(head.Map_Offset) * 4096);
            status = at != MAP_FAILED ? 1 : 0;
            // The mapping outlives the descriptor, so closing it here only keeps descriptors from
            // piling up.
            if (fd >= 0)
                close(fd);
            bytes = data;
            count = static_cast<std::size_t>(got);
            break;
        }
        }
        (void)arg2;

        // The answer is the in record, the out record, then the bytes, which are cut to the room
        // left after the two records. Begin in the fixture unpacks the same layout, so both must
        // change together.
        count = std::min(count, sizeof answer - 2 * Record_Size);
        std::memcpy(answer, &in, Record_Size);
        std::memcpy(answer + Record_Size, &out, Record_Size);
        if (count != 0)
            std::memcpy(answer + 2 * Record_Size, bytes, count);
        Invocation_Record reply{};
        reply.Capability = in.Reply_Cap;
        reply.Control = Invocation::Reply_Control;
        Invocation::Send_Word(reply, status);
        Invocation::Send_Word(reply, Address(data));
        Invocation::Set_Flag(reply, Invocation_Flag::SEND_BUFFER);
        reply.Buffer_Address = Address(answer);
        reply.Buffer_Length = static_cast<Word>(2 * Record_Size + count);
        Kernel_Entry::Enter(reply);
    }
}
