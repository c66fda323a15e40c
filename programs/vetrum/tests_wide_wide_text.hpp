// Tests.Wide_Wide_Text: text of 32-bit characters: classification, case, search, trimming, the
// growable string, its hash, and its output with a column of its own.
#pragma once

namespace Vorn::Tests::Wide_Wide_Text {

bool Wide_Wide_Text_Test(); // "Wide_Wide text test"

} // namespace Vorn::Tests::Wide_Wide_Text
