// Vorn.Interfaces.Objects: the kept handler failure.
#include "library/interfaces/objects.hpp"

namespace Vorn::Interfaces::Objects {

namespace {
Handler_Failure last_failure;
} // namespace

// The reference is to the one slot of the process, so the next Keep_Handler_Failure changes the
// texts behind it; copy them to keep them.
const Handler_Failure& Last_Handler_Failure() {
    return last_failure;
}

void Keep_Handler_Failure(std::string_view operation, std::string_view message) {
    last_failure.Operation.assign(operation);
    last_failure.Message.assign(message);
}

} // namespace Vorn::Interfaces::Objects
