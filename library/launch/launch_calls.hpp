// Launch calls built by hand in one invocation record (at most 4 caps and 8 words, no strings):
// each named cap or word goes into the record and gets its manifest line, and the manifest
// alone travels as a read-only buffer. init builds its launches this way, on the boot build.
#pragma once

#include <string_view>

#include "library/kernel/invocation.hpp"
#include "library/launch/launch_manifests.hpp"

namespace Vorn::Launch_Calls {

using Invocation::Cap;
using Invocation::Invocation_Record;
using Invocation::Word;

// Empties the unit's manifest.
void Clear();
void Add(Launch_Manifests::Entry_Kind kind, std::string_view name);
void Send_Cap(Invocation_Record& record, std::string_view name, Cap cap);
void Send_Word(Invocation_Record& record, std::string_view name, Word word);
// Attaches the manifest as the record's buffer, not writable. A manifest that overflowed, or
// does not fit the buffer, would launch the program with no names: the record is marked with
// the local error BUFFER_TOO_SMALL instead, so that it is never sent.
void Send_Manifest(Invocation_Record& record);

} // namespace Vorn::Launch_Calls
