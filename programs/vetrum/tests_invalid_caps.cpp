// Invoking the null cap is answered INVALID_CAPABILITY; texts, byte arrays and buffers without
// an invoke buffer are refused by the library before the kernel is entered.
#include "programs/vetrum/tests_invalid_caps.hpp"

#include <array>
#include <cstdint>

#include "library/kernel/system_calls.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Invalid_Caps {

namespace {

using Invocation::Error_Kind;

bool Refused_With(const Invocation::Invocation_Record& record, Error_Kind error) {
    return Invocation::Failed(record) &&
           Invocation::Error_Code(record) == static_cast<std::uint32_t>(error);
}

} // namespace

bool Invalid_Cap_Test() {
    Output::Put("Invalid cap test");
    Invocation::Invocation_Record record;
    System_Calls::Initialize_Send(record, 0);
    System_Calls::Invoke_Capability(record);
    return Refused_With(record, Error_Kind::INVALID_CAPABILITY);
}

bool No_Invoke_Buffer_Test() {
    namespace Sc = System_Calls;
    Output::Put("No invoke buffer test");
    std::uint8_t* const address = Sc::Buffer_Address();
    const std::size_t length = Sc::Buffer_Length();
    Sc::Use_Buffer(nullptr, 0);

    Invocation::Invocation_Record text, bytes, receive;
    Sc::Initialize_Send(text, 0);
    Sc::Send_Text(text, "text");
    Sc::Invoke_Capability(text);
    Sc::Initialize_Send(bytes, 0);
    constexpr std::array<std::uint8_t, 3> three{1, 2, 3};
    Sc::Send_Storage_Array(bytes, three, false);
    Sc::Invoke_Capability(bytes);
    Sc::Initialize_Receive(receive, 0);
    Sc::Receive_Buffer(receive);
    Sc::Invoke_Capability(receive);

    Sc::Use_Buffer(address, length);
    // Had any of the three reached the kernel, the null cap would have been refused instead.
    return Refused_With(text, Error_Kind::NO_INVOKE_BUFFER) &&
           Refused_With(bytes, Error_Kind::NO_INVOKE_BUFFER) &&
           Refused_With(receive, Error_Kind::NO_INVOKE_BUFFER);
}

} // namespace Vorn::Tests::Invalid_Caps
