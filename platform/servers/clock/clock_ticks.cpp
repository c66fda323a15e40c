/*
 * Each read is one call on the ticks cap: a question word goes out, and the two words that come
 * back are joined into one 64-bit count.
 */
#include "platform/servers/clock/clock_ticks.hpp"

#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Clock_Ticks {

namespace {

std::optional<std::uint64_t> Ask(Invocation::Cap ticks, Invocation::Word question) {
    namespace SC = System_Calls;
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, ticks);
    SC::Send_Word(record, question);
    SC::Receive_Words(record, 2);
    SC::Invoke_Capability(record);
    if (Invocation::Failed(record) || Invocation::Sent_Word_Count(record) < 2)
        return std::nullopt;
    // The high word is widened first, since shifting a 32-bit value by 32 is undefined; words 5
    // and 1 give 4294967301.
    return std::uint64_t{SC::Get_Word_32(record, 1)} << 32 | SC::Get_Word_32(record, 0);
}

} // namespace

std::optional<std::uint64_t> Read(Invocation::Cap ticks) {
    return Ask(ticks, 1);
}

std::optional<std::uint64_t> Read_Ahead(Invocation::Cap ticks) {
    return Ask(ticks, 2);
}

} // namespace Vorn::Platform::Clock_Ticks
