// Vorn.Interfaces.Stubs.Server: the shared parts of the generated server units.
#include "library/interfaces/stubs_server.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "library/interfaces/stubs.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Interfaces::Stubs::Server {

namespace {

namespace SC = System_Calls;
using Invocation::Invocation_Flag;

constexpr Word Largest_Natural = 0x7FFF'FFFF;

[[noreturn]] void Out_Of_Range(std::string_view message, std::string_view what) {
    std::string text(message);
    text += ": ";
    text += what;
    throw Range_Error(text);
}

// The bytes of the call's buffer. The address and length come from the kernel entry, which
// lands a buffer in the invoke buffer; one that starts there is never taken to reach past it.
std::span<std::uint8_t> Received_Bytes(const Invocation_Record& record) {
    if (!Invocation::Has_Flag(record, Invocation_Flag::SEND_BUFFER) || record.Buffer_Address == 0)
        return {};
    auto* start =
        reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(record.Buffer_Address));
    std::size_t length = record.Buffer_Length;
    if (SC::Have_Buffer()) {
        const std::uint8_t* invoke = SC::Buffer_Address();
        if (start >= invoke && start < invoke + SC::Buffer_Length())
            length = std::min<std::size_t>(length, SC::Buffer_Length() -
                                                       static_cast<std::size_t>(start - invoke));
    }
    return {start, length};
}

} // namespace

void Not_Served(const Interface_Data& data) {
    throw Objects::Not_Served(std::string(data.Unit) + ".Cap_Of");
}

void Foreign_Table(const Interface_Data& data) {
    throw Program_Error(std::string(data.Unit) +
                        ".Table_Of: the table under the interface id is another unit's");
}

void Register(Server_Context& context, const Interface_Data& data) {
    for (const Registration& registration : data.Registrations)
        ::Vorn::Server::Register_Context_Handler(context, registration.Endpoint,
                                                 registration.Handler, data.Serves);
}

Cap Instance_Cap(::Vorn::Server::Server_Instance& instance, std::uint64_t endpoint,
                 Identifier identifier) {
    if (::Vorn::Server::Has_Instance(instance, endpoint, identifier))
        return ::Vorn::Server::Get_Instance_Cap(instance, endpoint, identifier);
    const Cap cap = ::Vorn::Server::Create_Endpoint(endpoint, identifier);
    if (cap != 0)
        ::Vorn::Server::Set_Instance_Cap(instance, endpoint, identifier, cap);
    return cap;
}

void Reply_Error(Invocation_Record& record, Cap reply_cap, Error_Kind error) {
    SC::Initialize_Reply(record, reply_cap);
    SC::Send_Error(record, error);
}

void Answer_Interface(Invocation_Record& record, ::Vorn::Server::Server_Instance& instance,
                      std::span<const std::uint64_t> slots, std::size_t ancestors,
                      const Ancestor_Function& ancestor) {
    const Cap reply_cap = record.Reply_Cap;
    const Identifier identifier = record.Identifier;
    const int sent = Invocation::Sent_Word_Count(record);
    // An interface without ancestors does not read word 0 at all.
    const Word k = ancestors > 0 && sent >= 1 ? record.Data[0] : 0;
    const Word first = sent >= 2 ? record.Data[1] : 0;
    const Word count =
        sent >= 3 ? std::min<Word>(record.Data[2], Invocation::Max_Caps) : Invocation::Max_Caps;
    if (k == 0) {
        // Unsigned and 64-bit: a First near 2**32 neither passes for a small one nor wraps.
        if (first >= slots.size()) {
            Reply_Error(record, reply_cap, Error_Kind::INVALID_OPERATION);
            return;
        }
        const std::uint64_t end =
            std::min<std::uint64_t>(std::uint64_t{first} + count, slots.size());
        std::array<Cap, Invocation::Max_Caps> caps{};
        std::size_t made = 0;
        for (std::uint64_t slot = first; slot < end; ++slot)
            caps[made++] = Instance_Cap(instance, slots[slot], identifier);
        SC::Initialize_Reply(record, reply_cap);
        for (std::size_t i = 0; i < made; ++i)
            SC::Send_Cap(record, caps[i]);
        return;
    }
    if (k <= ancestors) {
        const Cap cap = ancestor(k);
        SC::Initialize_Reply(record, reply_cap);
        SC::Send_Cap(record, cap);
        return;
    }
    Reply_Error(record, reply_cap, Error_Kind::INVALID_OPERATION);
}

void Release_Caps(::Vorn::Server::Server_Instance& instance, const Interface_Data& data,
                  Identifier identifier, Cap interface_cap, bool& retired) {
    if (SC::Rescind_Cap_Capability() != 0) {
        SC::Rescind_Cap(interface_cap);
        auto rescind = [&](std::uint64_t endpoint) {
            if (::Vorn::Server::Has_Instance(instance, endpoint, identifier))
                SC::Rescind_Cap(::Vorn::Server::Get_Instance_Cap(instance, endpoint, identifier));
        };
        for (std::uint64_t endpoint : data.Slots)
            rescind(endpoint);
        for (std::uint64_t ancestor : data.Ancestors)
            rescind(ancestor);
        rescind(data.Interface_Id);
        if (identifier != 0)
            ::Vorn::Server::Free_Identifier(identifier);
    } else {
        // The caps already handed out stay valid: the slot and the identifier are never given
        // to another object.
        retired = true;
    }
    ::Vorn::Server::Remove_Instance(instance, identifier);
    if (interface_cap != 0)
        SC::Delete_Cap(interface_cap);
}

std::int32_t Natural_Argument(const Invocation_Record& record, int index, std::string_view message,
                              std::string_view name) {
    const Word word = SC::Get_Word_32(record, index);
    if (word > Largest_Natural)
        Out_Of_Range(message, std::string(name) + " is not a natural number");
    return static_cast<std::int32_t>(word);
}

std::int32_t Positive_Argument(const Invocation_Record& record, int index, std::string_view message,
                               std::string_view name) {
    const Word word = SC::Get_Word_32(record, index);
    if (word == 0 || word > Largest_Natural)
        Out_Of_Range(message, std::string(name) + " is not a positive number");
    return static_cast<std::int32_t>(word);
}

std::uint32_t Enum_Argument(const Invocation_Record& record, int index, std::uint32_t last,
                            std::string_view message, std::string_view name) {
    const Word word = SC::Get_Word_32(record, index);
    if (word > last)
        Out_Of_Range(message, std::string(name) + " is beyond its last literal");
    return word;
}

Cap Cap_Argument(const Invocation_Record& record, int index) {
    return Result_Cap(record, index);
}

std::string_view Text_Argument(const Invocation_Record& record) {
    const std::span<std::uint8_t> bytes = Received_Bytes(record);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view Item_Argument(const Invocation_Record& record, int item) {
    const SC::Buffer_Item found = SC::Get_Buffer_Item(record, item);
    return {reinterpret_cast<const char*>(found.Address), found.Length};
}

std::span<const std::uint8_t> Bytes_Argument(const Invocation_Record& record) {
    return Received_Bytes(record);
}

std::span<std::uint8_t> Buffer_Argument(const Invocation_Record& record) {
    return Received_Bytes(record);
}

void Check_Natural_Result(std::int32_t value, std::string_view message) {
    if (value < 0)
        Out_Of_Range(message, "the object gave a natural result below 0");
}

void Check_Enum_Result(std::uint32_t value, std::uint32_t last, std::string_view message) {
    if (value > last)
        Out_Of_Range(message, "the object gave a result beyond its last literal");
}

void Check_Count(std::uint64_t count, std::span<const std::uint8_t> buffer,
                 std::string_view message) {
    if (count > buffer.size())
        Out_Of_Range(message, "the object counted more bytes than the buffer holds");
}

void Text_Reply(Invocation_Record& record, std::string_view text, std::span<std::uint8_t> target) {
    const std::size_t copied = std::min(text.size(), target.size());
    if (copied != 0)
        std::memcpy(target.data(), text.data(), copied);
    SC::Send_Word(record, static_cast<Word>(copied));
    if (copied != 0)
        SC::Send_Buffer(record, static_cast<Word>(copied), target.data(), false);
}

void Count_Reply(Invocation_Record& record, std::uint64_t count, std::span<std::uint8_t> buffer) {
    const std::size_t placed = std::min<std::uint64_t>(count, buffer.size());
    SC::Send_Word(record, static_cast<Word>(placed));
    if (placed != 0)
        SC::Send_Buffer(record, static_cast<Word>(placed), buffer.data(), false);
}

void Buffer_Reply(Invocation_Record& record, std::span<std::uint8_t> buffer) {
    if (!buffer.empty())
        SC::Send_Buffer(record, static_cast<Word>(buffer.size()), buffer.data(), false);
}

} // namespace Vorn::Interfaces::Stubs::Server
