// Tests.Exceptions: named exceptions, raised in handlers and raised again.
#pragma once

#include <stdexcept>
#include <string>

namespace Vorn::Tests::Exceptions {

// The exception of the test; its full name is "TESTS.EXCEPTIONS.TEST_ERROR".
struct Test_Error : std::runtime_error {
    explicit Test_Error(const std::string& message) : std::runtime_error(message) {}
};

bool Exception_Test(); // "Exception test"

} // namespace Vorn::Tests::Exceptions
