// Vorn.Interfaces.Stubs: the shared parts of the generated client units.
#include "library/interfaces/stubs.hpp"

#include <algorithm>

#include "library/kernel/system_calls.hpp"

#ifndef VORN_BOOT_BUILD
#include "library/interfaces/objects.hpp"
#include "library/kernel/errors.hpp"
#endif

namespace Vorn::Interfaces::Stubs {

namespace {

namespace SC = System_Calls;
using Invocation::Invocation_Flag;

constexpr int Page = Invocation::Max_Caps;
#ifndef VORN_BOOT_BUILD
constexpr std::uint64_t Longest_Array = 0x7FFF'FFFF;
#endif

// Asks for one page of method caps and stores what the reply brings; false on an error reply.
// The page's method caps, or false with the refusal's error code.
bool Fetch_Page(Cap interface_cap, std::size_t first, std::span<Cap> page, std::uint32_t& error) {
    Invocation_Record record;
    SC::Initialize_Send(record, interface_cap);
    SC::Send_Word(record, 0);
    SC::Send_Word(record, static_cast<Word>(first));
    SC::Send_Word(record, static_cast<Word>(page.size()));
    SC::Receive_Caps(record, static_cast<int>(page.size()));
    SC::Invoke_Capability(record);
    error = Invocation::Error_Code(record);
    if (Invocation::Failed(record))
        return false;
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = Result_Cap(record, static_cast<int>(i));
    return true;
}

#ifndef VORN_BOOT_BUILD
[[noreturn]] void Out_Of_Range(std::string_view message, std::string_view what) {
    std::string text(message);
    text += ": ";
    text += what;
    throw Range_Error(text);
}
#endif

} // namespace

void Delete_Caps(std::span<Cap> caps) {
    for (Cap& cap : caps) {
        if (cap != 0)
            SC::Delete_Cap(cap);
        cap = 0;
    }
}

Cap Result_Cap(const Invocation_Record& record, int index) {
    if (!Invocation::Has_Flag(record, Invocation_Flag::SEND_CAPS) || index < 0 ||
        index > Invocation::Last_Sent_Cap(record))
        return 0;
    return record.Caps[static_cast<std::size_t>(index)];
}

std::string Text_Result(const Invocation_Record& record) {
    const std::int32_t length = SC::Get_Integer_32(record, 0);
    if (length < 0) {
#ifndef VORN_BOOT_BUILD
        throw Range_Error("negative text length in a reply");
#else
        return {};
#endif
    }
    // Never more room than the invoke buffer that was offered, whatever the length word says.
    std::string text(std::min<std::size_t>(static_cast<std::size_t>(length), SC::Buffer_Length()),
                     '\0');
    text.resize(SC::Copy_Text(record, length, std::span<char>(text.data(), text.size())));
    return text;
}

#ifndef VORN_BOOT_BUILD

void Check_State(std::uint8_t open, std::string_view client) {
    if (open > 1)
        Out_Of_Range(client, "the client is neither open nor closed");
}

void Open_Method_Caps(Cap interface_cap, std::span<Cap> caps, std::string_view message) {
    for (std::size_t first = 0; first < caps.size(); first += Page) {
        const std::size_t count = std::min<std::size_t>(Page, caps.size() - first);
        std::uint32_t error = 0;
        if (!Fetch_Page(interface_cap, first, caps.subspan(first, count), error)) {
            // The earlier pages' caps would be lost with the client still not open.
            Delete_Caps(caps.subspan(0, first));
            throw Objects::Invocation_Error(std::string(message), error);
        }
    }
}

Cap Ancestor_Cap(Cap interface_cap, Word k, Cap& cached, std::string_view message) {
    if (cached != 0)
        return cached;
    if (interface_cap == 0)
        return 0;
    Invocation_Record record;
    SC::Initialize_Send(record, interface_cap);
    SC::Send_Word(record, k);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    Check_Reply(record, message);
    cached = Result_Cap(record, 0);
    return cached;
}

void Check_Reply(const Invocation_Record& record, std::string_view message) {
    if (Invocation::Failed(record))
        throw Objects::Invocation_Error(std::string(message), Invocation::Error_Code(record));
}

void Check_Natural(std::int32_t value, std::string_view message, std::string_view name) {
    if (value < 0)
        Out_Of_Range(message, std::string(name) + " below 0");
}

void Check_Positive(std::int32_t value, std::string_view message, std::string_view name) {
    if (value <= 0)
        Out_Of_Range(message, std::string(name) + " not positive");
}

void Check_Enum(std::uint32_t value, std::uint32_t last, std::string_view message,
                std::string_view name) {
    if (value > last)
        Out_Of_Range(message, std::string(name) + " beyond its last literal");
}

void Check_Length(std::size_t length, std::string_view message, std::string_view name) {
    if (static_cast<std::uint64_t>(length) > Longest_Array)
        Out_Of_Range(message, std::string(name) + " longer than 2**31 - 1 bytes");
}

std::int32_t Natural_Result(const Invocation_Record& record, int index, std::string_view message) {
    const Word word = SC::Get_Word_32(record, index);
    if (word > static_cast<Word>(Longest_Array))
        Out_Of_Range(message, "a natural result below 0");
    return static_cast<std::int32_t>(word);
}

std::uint32_t Enum_Result(const Invocation_Record& record, int index, std::uint32_t last,
                          std::string_view message) {
    const Word word = SC::Get_Word_32(record, index);
    if (word > last)
        Out_Of_Range(message, "a result beyond its last literal");
    return word;
}

#endif

namespace {

// The count of word 0 as the server gave it, or false when it is negative (the word's top bit
// set). A count above the buffer's length or the bytes that came is kept: it says how long the
// whole was (a row longer than the buffer, read again with room for it); the caller's array
// holds only what fitted and came.
bool Count_Fits(const Invocation_Record& record, std::uint64_t& count) {
    const Word word = SC::Get_Word_32(record, 0);
    count = word;
    return (word & 0x8000'0000u) == 0;
}

} // namespace

#ifndef VORN_BOOT_BUILD

std::uint64_t Count_Result(const Invocation_Record& record, std::span<const std::uint8_t>,
                           std::string_view message) {
    std::uint64_t count = 0;
    if (!Count_Fits(record, count))
        throw Objects::Invocation_Error(std::string(message));
    return count;
}

#else

void Fetch_Method_Caps(Cap interface_cap, std::span<Cap> caps) {
    for (std::size_t first = 0; first < caps.size(); first += Page) {
        const std::size_t count = std::min<std::size_t>(Page, caps.size() - first);
        std::span<Cap> page = caps.subspan(first, count);
        std::uint32_t error = 0;
        if (!Fetch_Page(interface_cap, first, page, error))
            std::fill(page.begin(), page.end(), Cap{0});
    }
}

std::uint64_t Count_Result(const Invocation_Record& record, std::span<const std::uint8_t>,
                           std::uint32_t& error) {
    std::uint64_t count = 0;
    if (error == 0 && !Count_Fits(record, count)) {
        error = static_cast<std::uint32_t>(Invocation::Error_Kind::MISSING_DATA);
        return 0;
    }
    return error == 0 ? count : SC::Get_Word_32(record, 0);
}

#endif

} // namespace Vorn::Interfaces::Stubs
