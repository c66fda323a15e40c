// The kinds server's saved state.
#include "platform/servers/kinds/kinds_state.hpp"

#include <set>

namespace Vorn::Platform::Kinds::State {

// Identifier and count take 4 bytes each and every kind 8, so two kinds make 24 bytes before
// framing. Decode reads the fields in this same order.
Bytes Encode(const Kinds_State& state) {
    File_Server::State::Output out;
    out.Word_32(state.Registry_Id);
    out.Word_32(static_cast<std::uint32_t>(state.Kinds.size()));
    for (const std::uint64_t kind : state.Kinds)
        out.Word_64(kind);
    return File_Server::State::Frame(Format, out.Take());
}

Kinds_State Decode(Byte_View bytes) {
    File_Server::State::Input in(
        File_Server::State::Unframe(bytes, Format, "kinds: ", "a kinds server"), "kinds: ");
    Kinds_State state;
    state.Registry_Id = in.Word_32();
    // Attach takes 0 as a request for a new identifier, so a state with 0 could not bring the old
    // one back.
    if (state.Registry_Id == 0)
        in.Refuse("the registry has no identifier");
    const std::size_t count = in.Count(8, "kinds");
    if (count > Max_Kinds)
        in.Refuse("more than " + std::to_string(Max_Kinds) + " kinds");
    std::set<std::uint64_t> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t kind = in.Word_64();
        if (kind == 0)
            in.Refuse("the kind 0, which names no kind");
        // Registry::Take appends without a check, and Find would only ever reach the first of two
        // equal kinds.
        if (!seen.insert(kind).second)
            in.Refuse("a kind given twice");
        state.Kinds.push_back(kind);
    }
    in.Finish();
    return state;
}

// Zero-padded and without an underscore: the kind 5 gives Kind.0000000000000005. Both sides of a
// hand-over must build the same name.
std::string Cap_Name(std::uint64_t kind) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string name = "Kind.";
    for (int shift = 60; shift >= 0; shift -= 4)
        name += digits[(kind >> shift) & 0xF];
    return name;
}

} // namespace Vorn::Platform::Kinds::State
