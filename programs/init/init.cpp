// Init's sequence and its shared toolkit.
#include "programs/init/init.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "library/kernel/kernel_entry.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/init/init_boot_modules.hpp"
#include "programs/init/init_cap_requests.hpp"
#include "programs/init/init_library.hpp"
#include "programs/init/init_restore_requests.hpp"
#include "programs/init/init_system_servers.hpp"

namespace Vorn::Init {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
using Inv::Invocation_Flag;

namespace {

// One page of 4096 bytes. All three buffers below have this size, so it also caps one message: Put
// and Put_Line cut whatever does not fit.
constexpr std::size_t Buffer_Size = 4096;
constexpr std::size_t Command_Line_Size = 512;
constexpr int Checkpoint_Polls = 5;
constexpr Word Low_Memory_First = 0x1000;
constexpr Word Low_Memory_Last = 0x9F000;

// These are static and there is one of each, so one use overwrites the last. Put_Line fills the
// page buffer, so bytes a caller keeps there do not survive a Put_Line.
alignas(16) std::array<std::uint8_t, Buffer_Size> invoke_buffer{};
alignas(16) std::array<std::uint8_t, Buffer_Size> message_buffer{};
alignas(16) std::array<std::uint8_t, Buffer_Size> page_buffer{};

// Reset_All puts every field back by assigning a fresh value, so a new field needs its starting
// value written here.
struct Toolkit_State {
    Boot_Flags Flags{};
    Cap Default_Stream = 0;
    // Kept apart from the cap because 0 is also what a failed fetch leaves there. Without it every
    // lookup after a failure would ask the kernel again.
    bool Command_Line_Fetched = false;
    Cap Command_Line = 0;
    bool Ended = false;
};
Toolkit_State state{};

bool Has_Words(const Invocation_Record& record) {
    return Inv::Has_Flag(record, Invocation_Flag::SEND_WORDS);
}

} // namespace

const Boot_Flags& Flags() {
    return state.Flags;
}

std::span<std::uint8_t> Invoke_Buffer() {
    return invoke_buffer;
}

std::span<std::uint8_t> Page_Buffer() {
    return page_buffer;
}

void Put(Cap stream, std::string_view text) {
    // Tested before the stream is stored, so a call with 0 leaves the earlier default in place.
    if (stream == 0)
        return;
    state.Default_Stream = stream;
    // Text past 4096 bytes is dropped. An empty text is still sent, as a buffer of length 0; only
    // the copy is skipped, since an empty view may hold a null pointer.
    const std::size_t length = std::min(text.size(), message_buffer.size());
    if (length != 0)
        std::memcpy(message_buffer.data(), text.data(), length);
    Invocation_Record record;
    SC::Initialize_Send(record, stream);
    SC::Send_Buffer(record, static_cast<Word>(length), message_buffer.data(), false);
    SC::Invoke_Capability(record);
}

void Put_Default(std::string_view text) {
    Put(state.Default_Stream, text);
}

void Set_Default_Stream(Cap stream) {
    state.Default_Stream = stream;
}

Cap Default_Stream() {
    return state.Default_Stream;
}

void Put_Line(std::initializer_list<std::string_view> pieces) {
    // Assembled in the page buffer, which no call is using meanwhile.
    std::size_t length = 0;
    for (std::string_view piece : pieces) {
        // Takes what still fits: with 4090 bytes used, a piece of 10 adds 6, and later pieces add
        // 0.
        const std::size_t n = std::min(piece.size(), page_buffer.size() - length);
        if (n != 0)
            std::memcpy(page_buffer.data() + length, piece.data(), n);
        length += n;
    }
    Put_Default({reinterpret_cast<const char*>(page_buffer.data()), length});
}

std::string_view Decimal(std::uint64_t value, std::span<char, 20> buffer) {
    // Digits are written backwards from the buffer's end. For 305, '5' goes to place 19, '0' to 18
    // and '3' to 17, and the view starts at 17. Twenty places hold the largest 64-bit value, and
    // the loop's test at its end makes 0 come out as "0".
    std::size_t first = buffer.size();
    do {
        buffer[--first] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && first != 0);
    return {buffer.data() + first, buffer.size() - first};
}

void Invoke_Kernel(Cap cap) {
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    Inv::Clear_Flag(record, Invocation_Flag::BLOCK);
    Inv::Clear_Flag(record, Invocation_Flag::CREATE_REPLY_CAP);
    SC::Invoke_Capability(record);
}

void End() {
    // Set before the exit cap is invoked, so that Ended already answers true if the kernel lets
    // init come back.
    state.Ended = true;
    Invoke_Kernel(Kernel_Caps::Exit);
    // The kernel ends init on the exit cap; should it come back, nothing of init runs on.
    Vorn::Kernel_Entry::Stop(0);
}

bool Ended() {
    return state.Ended;
}

Cap Invoke_For_Cap(Cap cap, std::initializer_list<Word> words) {
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    for (Word word : words)
        SC::Send_Word(record, word);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    // Both tests come before the cap is read: an error or a reply without caps becomes 0, which
    // callers such as Boot_Tag_Has take to mean that there is none.
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

bool Invoke(Cap cap, std::initializer_list<Word> words) {
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    for (Word word : words)
        SC::Send_Word(record, word);
    SC::Invoke_Capability(record);
    return !Inv::Failed(record);
}

void Send_Cap_Without_Waiting(Cap target, Cap cap) {
    Invocation_Record record;
    SC::Initialize_Send(record, target);
    Inv::Clear_Flag(record, Invocation_Flag::BLOCK);
    Inv::Clear_Flag(record, Invocation_Flag::CREATE_REPLY_CAP);
    SC::Send_Cap(record, cap);
    SC::Invoke_Capability(record);
}

Cap Get_Boot_Tag(Word tag_type) {
    return Invoke_For_Cap(Kernel_Caps::Boot_Tag, {tag_type});
}

bool Boot_Tag_Has(std::string_view word) {
    // Only the cap is kept between calls; the command line's bytes are received anew for each
    // lookup.
    if (!state.Command_Line_Fetched) {
        state.Command_Line = Get_Boot_Tag(Command_Line_Tag);
        state.Command_Line_Fetched = true;
    }
    if (state.Command_Line == 0)
        return false;
    Invocation_Record record;
    SC::Initialize_Send(record, state.Command_Line);
    SC::Receive_Words(record, 1);
    SC::Receive_Buffer(record, Command_Line_Size);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record) || !Has_Words(record))
        return false;
    // The tag's own length, the bytes that really came and the 512 looked at: the least.
    std::array<std::uint8_t, Command_Line_Size> tag{};
    const std::size_t received = SC::Copy_Storage_Array(record, tag);
    const std::size_t length =
        std::min<std::size_t>({SC::Get_Word_32(record, 0), received, Command_Line_Size});
    // The tag's length counts its 8-byte header, so 8 or less means no text. A line of just
    // "self-tests" with its closing zero byte has length 19, which leaves 11 bytes of text.
    constexpr std::size_t Header = 8;
    if (length <= Header)
        return false;
    const std::string_view text(reinterpret_cast<const char*>(tag.data()) + Header,
                                length - Header);
    std::size_t position = 0;
    while (position < text.size()) {
        // The length 2 is given explicitly so that the zero byte counts as a separator; from the
        // literal alone the view would end before it. In "quiet self-tests" the words span 0 to 5
        // and 6 to 16, and neither "self" nor "tests" would match.
        const std::size_t end = text.find_first_of(std::string_view(" \0", 2), position);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (text.substr(position, stop - position) == word)
            return true;
        position = stop + 1;
    }
    return false;
}

void Sleep(Word units) {
    const Boot_Modules::Interfaces& kept = Boot_Modules::Kept();
    const Boot_Modules::Endpoint& endpoint = Boot_Modules::Timer_Endpoint();
    // Without the timer module this returns at once, so callers must not rely on time having
    // passed.
    if (kept.Timer_Wait == 0 || endpoint.Receive == 0)
        return;
    // The wait interface is the timer's Set_Timer method: the units and the cap it calls when
    // the wait is over. The armed timer it answers is not needed.
    Invocation_Record wait;
    SC::Initialize_Send(wait, kept.Timer_Wait);
    SC::Send_Word(wait, units);
    SC::Send_Cap(wait, endpoint.Send);
    SC::Receive_Caps(wait, 1);
    SC::Invoke_Capability(wait);
    // A wait the module refused never ends in a call: waiting for one would never return.
    const bool accepted = !Inv::Failed(wait);
    // The armed timer's cap is deleted here, or each sleep would leave one more behind.
    if (accepted && Inv::Sent_Cap_Count(wait) > 0)
        SC::Delete_Cap(wait.Caps[0]);
    if (!accepted)
        return;
    Invocation_Record record;
    // The second half of the wait: init receives on the endpoint whose send cap it gave the timer
    // above. It takes whatever words and caps come, looks at none of the words and deletes the
    // caps.
    SC::Initialize_Receive(record, endpoint.Receive);
    SC::Receive_Words(record, Inv::Max_Words);
    SC::Receive_Caps(record, Inv::Max_Caps);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record))
        return;
    for (int i = 0; i < Inv::Sent_Cap_Count(record); ++i)
        SC::Delete_Cap(record.Caps[static_cast<std::size_t>(i)]);
    // A module that waits on its call is answered, so that it is never left waiting.
    if (record.Reply_Cap != 0) {
        Invocation_Record reply;
        SC::Initialize_Reply(reply, record.Reply_Cap);
        SC::Invoke_Capability(reply);
    }
}

bool Wait_For_Checkpoint() {
    const Cap checkpoint = Boot_Modules::Kept().Checkpoint;
    // Only a reply whose word 0 is 1 counts as a checkpoint; an error, a reply without words or
    // another number is a failed poll. At most five waits of 1000 units are asked for, and when
    // Sleep returns at once the polls follow each other directly.
    for (int poll = 0; poll < Checkpoint_Polls; ++poll) {
        Invocation_Record record;
        SC::Initialize_Send(record, checkpoint);
        SC::Receive_Words(record, 1);
        SC::Invoke_Capability(record);
        if (!Inv::Failed(record) && Has_Words(record) && SC::Get_Word_32(record, 0) == 1)
            return true;
        Sleep(Poll_Wait);
    }
    Put_Default("init: no checkpoint; not restarting\n");
    return false;
}

namespace {

void Reset_All() {
    // The units keep their state in static storage, so a second Run in one process, as under a
    // test kernel, would otherwise start from the first one's leftovers.
    state = Toolkit_State{};
    Boot_Modules::Reset();
    Cap_Requests::Reset();
    Restore_Requests::Reset();
    Library::Reset();
    System_Servers::Reset();
}

// Restored or updated: the disk held a system and restore dealt with it.
[[noreturn]] void Finish_Restore(const Restore_Requests::Call& outcome) {
    const Boot_Modules::Interfaces& kept = Boot_Modules::Kept();
    Boot_Modules::Launch_Last_Boot_Module();
    Boot_Modules::Stop_Corvash();
    Put_Default("init: restored from a checkpoint; exiting\n");
    Invoke(kept.Console_3);
    // Answered before the next Receive_Call, because a caller still waiting for this reply could
    // not make its second call.
    Restore_Requests::Reply_Empty(outcome.Reply_Cap);
    if (outcome.Word_0 == Restore_Requests::Restored)
        End();
    // Updated: restore installs the commands again and says so (its word 3); whatever the
    // call holds, it is answered.
    const Restore_Requests::Call installed = Restore_Requests::Receive_Call();
    Restore_Requests::Reply_Empty(installed.Reply_Cap);
    Put_Default("update complete; restarting from hd0\n");
    // The restart depends on a confirmed checkpoint. Without one, or if the restart cap returns,
    // control falls through to End.
    if (Wait_For_Checkpoint()) {
        Sleep(Restart_Wait);
        Invoke_Kernel(Kernel_Caps::Restart);
    }
    End();
}

[[noreturn]] void No_System() {
    Put_Default("init: no system on this disk; boot the install media\n");
    Boot_Modules::Stop_Corvash();
    End();
}

} // namespace

void Run(bool install_driver) {
    // Must come first: it clears the flags too, so the install flag is stored only after it.
    Reset_All();
    state.Flags.Install_Driver = install_driver;
    // The system-call layer gets its caps and its buffer before the command line is read, since
    // that lookup already receives a buffer.
    SC::Use_Capabilities(Kernel_Caps::Create_Endpoint, 0, Kernel_Caps::Rescind, 0);
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    if (install_driver)
        state.Flags.Test_Install = Boot_Tag_Has("self-tests");

    // Built by hand because neither helper fits: Invoke_Kernel sends no words, and Invoke waits
    // for a reply.
    Invocation_Record low_memory;
    SC::Initialize_Send(low_memory, Kernel_Caps::Low_Memory);
    Inv::Clear_Flag(low_memory, Invocation_Flag::BLOCK);
    Inv::Clear_Flag(low_memory, Invocation_Flag::CREATE_REPLY_CAP);
    SC::Send_Word(low_memory, Low_Memory_First);
    SC::Send_Word(low_memory, Low_Memory_Last);
    SC::Invoke_Capability(low_memory);

    Boot_Modules::Number_Boot_Modules(install_driver);
    Boot_Modules::Launch_Boot_Modules();

    const Restore_Requests::Call outcome = Restore_Requests::Serve_Restore(install_driver);
    // Without the install driver both ways out of this branch never return, so a fresh install can
    // follow only when install_driver is set. Word_0 is compared only if the call carried words.
    if (!install_driver) {
        if (!outcome.Has_Words || (outcome.Word_0 != Restore_Requests::Restored &&
                                   outcome.Word_0 != Restore_Requests::Updated))
            No_System();
        Finish_Restore(outcome);
    }
    // During an install too, a disk that restore reports as restored or updated is finished like
    // an ordinary boot, and Complete_Install is not reached.
    if (outcome.Has_Words && (outcome.Word_0 == Restore_Requests::Restored ||
                              outcome.Word_0 == Restore_Requests::Updated))
        Finish_Restore(outcome);
    // A fresh install: restore's outcome call is never answered.
    System_Servers::Complete_Install();
}

} // namespace Vorn::Init
