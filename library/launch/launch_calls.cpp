// Hand-built launch calls.
#include "library/launch/launch_calls.hpp"

#include <array>
#include <cstdint>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Launch_Calls {

namespace {
// One manifest and one buffer serve the whole unit, so only one launch can be built at a time:
// Clear first, then the named sends, then Send_Manifest.
constinit Launch_Manifests::Manifest manifest;
alignas(16) constinit std::array<std::uint8_t, Launch_Manifests::Max_Length> buffer{};

void Mark_Too_Small(Invocation_Record& record) {
    Invocation::Set_Flag(record, Invocation::Invocation_Flag::ERROR);
    Invocation::Set_Error_Field(record, Invocation::Error_Kind::BUFFER_TOO_SMALL);
    record.Capability = 0;
}
} // namespace

void Clear() {
    Launch_Manifests::Clear(manifest);
}

void Add(Launch_Manifests::Entry_Kind kind, std::string_view name) {
    Launch_Manifests::Add(manifest, kind, name);
}

// Bind gives out positions by counting lines of each kind, so lines must be added in the order the
// values are sent. Cap, word, cap yields caps 0 and 1 and word 0.
void Send_Cap(Invocation_Record& record, std::string_view name, Cap cap) {
    Add(Launch_Manifests::Entry_Kind::CAP_ENTRY, name);
    System_Calls::Send_Cap(record, cap);
}

void Send_Word(Invocation_Record& record, std::string_view name, Word word) {
    Add(Launch_Manifests::Entry_Kind::WORD_ENTRY, name);
    System_Calls::Send_Word(record, word);
}

void Send_Manifest(Invocation_Record& record) {
    if (Launch_Manifests::Overflowed(manifest))
        return Mark_Too_Small(record);
    const std::size_t length = Launch_Manifests::Put(manifest, buffer, 0);
    // Put started at 0, so 0 means nothing was written. A text near 4096 characters has not
    // overflowed but leaves no room for the item's length.
    if (length == 0)
        return Mark_Too_Small(record);
    System_Calls::Send_Buffer(record, static_cast<Word>(length), buffer.data(), false);
}

} // namespace Vorn::Launch_Calls
