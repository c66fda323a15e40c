// The failures every typed list raises.
#include "library/lists/lists_typed.hpp"

#include "library/kernel/errors.hpp"

namespace Vorn::Lists::Typed_Support {

void Another_Record() {
    throw Format_Error("a list of another record");
}

void Does_Not_Decode() {
    throw Format_Error("record does not decode");
}

void No_Current_Record() {
    throw Program_Error("a typed list cursor holds no record");
}

} // namespace Vorn::Lists::Typed_Support
