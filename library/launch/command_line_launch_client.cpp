// Building, sending and checking launch calls.
#include "library/launch/command_line_launch_client.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/launch/command_line_items.hpp"
#include "library/launch/launch_manifests.hpp"

namespace Vorn::Command_Line::Launch_Client {

namespace {

using Invocation::Has_Flag;
using Invocation::Invocation_Flag;
using Launch_Manifests::Entry_Kind;

struct Unit_State {
    Launch_Manifests::Manifest Manifest{};
    std::array<std::uint8_t, Data_Size> Items{};
    std::size_t Items_Length = 0;
    alignas(16) std::array<std::uint8_t, Data_Size> Send_Buffer{};
};
constinit Unit_State state;

constexpr Word Top_Bit = 0x8000'0000u;

void Check_Word_Room(const Launch_Request& request) {
    if (request.Word_Count == Max_Words)
        throw Range_Error("too many words in a launch call");
}

void Add_Word(Launch_Request& request, Entry_Kind kind, std::string_view name, Word word) {
    Check_Word_Room(request);
    Launch_Manifests::Add(state.Manifest, kind, name);
    request.Words[static_cast<std::size_t>(request.Word_Count++)] = word;
}

[[noreturn]] void Too_Long() {
    throw Range_Error("launch arguments too long");
}

void Append(std::string_view text) {
    if (!Items::Append_Item(state.Items, state.Items_Length, text))
        Too_Long();
}

// Data word index of the reply, 0 when it carried fewer; a range error for the top bit.
Word Result_Word(const Launch_Request& request, int index) {
    if (index < 1)
        throw Range_Error("result words begin at 1");
    const Invocation_Record& reply = request.Record;
    if (index >= Invocation::Max_Words || !Has_Flag(reply, Invocation_Flag::SEND_WORDS) ||
        index > Invocation::Last_Sent_Word(reply))
        return 0;
    const Word word = reply.Data[static_cast<std::size_t>(index)];
    if ((word & Top_Bit) != 0)
        throw Range_Error("result word " + std::to_string(index) + " is not a natural number");
    return word;
}

} // namespace

void Start(Launch_Request& request, Cap launcher) {
    request.Launcher = launcher;
    request.Caps.fill(0);
    request.Cap_Count = 0;
    request.Words.fill(0);
    request.Word_Count = 0;
    state.Items_Length = 0;
    Launch_Manifests::Clear(state.Manifest);
}

void Add_Cap(Launch_Request& request, std::string_view name, Cap cap) {
    if (request.Cap_Count == Max_Caps)
        throw Range_Error("too many caps in a launch call");
    Launch_Manifests::Add(state.Manifest, Entry_Kind::CAP_ENTRY, name);
    request.Caps[static_cast<std::size_t>(request.Cap_Count++)] = cap;
}

void Add_Optional_Cap(Launch_Request& request, std::string_view name, Cap cap) {
    if (cap != 0)
        Add_Cap(request, name, cap);
}

void Add_Boolean(Launch_Request& request, std::string_view name, bool value) {
    Add_Word(request, Entry_Kind::WORD_ENTRY, name, value ? 1 : 0);
}

void Add_Natural(Launch_Request& request, std::string_view name, int value) {
    if (value < 0)
        throw Range_Error("a launch word must be a natural number");
    Add_Word(request, Entry_Kind::WORD_ENTRY, name, static_cast<Word>(value));
}

void Add_String(Launch_Request&, std::string_view name, std::string_view text) {
    if (text.size() > Data_Size || Items::Item_Size(text.size()) > Data_Size - state.Items_Length)
        Too_Long();
    Launch_Manifests::Add(state.Manifest, Entry_Kind::STRING_ENTRY, name);
    Append(text);
}

void Add_List(Launch_Request& request, std::string_view name, const Items_View& items) {
    Check_Word_Room(request);
    std::size_t needed = 0;
    for (int n = 1; n <= items.Count; ++n) {
        needed += Items::Item_Size(Item(items, n).size());
        if (needed > Data_Size - state.Items_Length)
            Too_Long();
    }
    Add_Word(request, Entry_Kind::LIST_ENTRY, name, static_cast<Word>(items.Count));
    for (int n = 1; n <= items.Count; ++n)
        Append(Item(items, n));
}

void Launch(Launch_Request& request) {
    auto& buffer = state.Send_Buffer;
    const std::size_t position = Launch_Manifests::Put(state.Manifest, buffer, 0);
    if (Launch_Manifests::Overflowed(state.Manifest) || position == 0 ||
        state.Items_Length > Data_Size - position)
        Too_Long();
    std::copy_n(state.Items.begin(), state.Items_Length, buffer.begin() + position);
    // Whatever an earlier call left behind would read as more launch data.
    std::fill(buffer.begin() + position + state.Items_Length, buffer.end(), std::uint8_t{0});

    Invocation_Record& record = request.Record;
    System_Calls::Initialize_Send(record, request.Launcher);
    for (int i = 0; i < request.Word_Count; ++i)
        System_Calls::Send_Word(record, request.Words[static_cast<std::size_t>(i)]);
    System_Calls::Send_Caps(
        record,
        std::span<const Cap>(request.Caps.data(), static_cast<std::size_t>(request.Cap_Count)));
    System_Calls::Send_Buffer(record, static_cast<Word>(buffer.size()), buffer.data(), true);
    System_Calls::Receive_Words(record, Invocation::Max_Words);
    System_Calls::Receive_Caps(record, Invocation::Max_Caps);
    System_Calls::Invoke_Capability(record);

    using Interfaces::Objects::Invocation_Error;
    if (Invocation::Failed(record))
        throw Invocation_Error("launch call failed", Invocation::Error_Code(record));
    if (!Has_Flag(record, Invocation_Flag::SEND_WORDS))
        throw Invocation_Error("not a launch reply");
    if (record.Data[0] == 0)
        return;
    if (Invocation::Last_Sent_Word(record) == 0)
        throw Invocation_Error("command failed");
    const Word length = record.Data[1];
    if ((length & Top_Bit) != 0)
        throw Range_Error("the launch reply's text length is not a natural number");
    const std::size_t n = std::min<std::size_t>(length, Data_Size);
    throw Invocation_Error(std::string(reinterpret_cast<const char*>(buffer.data()), n));
}

Cap Result_Cap(const Launch_Request& request, int index) {
    if (index < 0)
        throw Range_Error("negative result cap index");
    const Invocation_Record& reply = request.Record;
    if (index >= Invocation::Max_Caps || !Has_Flag(reply, Invocation_Flag::SEND_CAPS) ||
        index > Invocation::Last_Sent_Cap(reply))
        return 0;
    return reply.Caps[static_cast<std::size_t>(index)];
}

bool Result_Boolean(const Launch_Request& request, int index) {
    return Result_Word(request, index) != 0;
}

int Result_Natural(const Launch_Request& request, int index) {
    return static_cast<int>(Result_Word(request, index));
}

std::string_view Result_Item(int n) {
    if (n < 1)
        throw Range_Error("item numbers begin at 1");
    return Items::Item(state.Send_Buffer, 1, n, n);
}

} // namespace Vorn::Command_Line::Launch_Client
