// Test helper for the Z-machine's units: the message of the machine error an operation raises.
#pragma once

#include <string>

#include "programs/murlow/z_machine.hpp"

namespace Vorn::Murlow_Tests {

// The message of the Machine_Error the operation raises; empty when it raises none.
template <typename Operation> std::string Message_Of(Operation operation) {
    try {
        operation();
    } catch (const Z_Machine::Machine_Error& error) {
        return error.what();
    }
    return "";
}

} // namespace Vorn::Murlow_Tests
