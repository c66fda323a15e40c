// The failure of a call to another program's object, as every client stub raises it: its
// message names what failed ("Caps.Bank_Constructor.Create") or, for a launch, why the launched
// program failed ("exit status 1").
//
// It belongs to the interface clients' Vorn::Interfaces::Objects; it is declared here until
// those exist, and moves there with them.
#pragma once

#include <stdexcept>
#include <string>

namespace Vorn::Interfaces::Objects {

struct Invocation_Error : std::runtime_error {
    explicit Invocation_Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace Vorn::Interfaces::Objects
