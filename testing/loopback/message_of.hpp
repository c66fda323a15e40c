// The check the path layer's tests make of a refused call: the exact message it raises.
#pragma once

#include <exception>
#include <string>

namespace Vorn::Testing {

// The message of the exception of type E that the call raises; "no error" or "another error".
template <typename E, typename Call> std::string Message_Of(Call&& call) {
    try {
        call();
    } catch (const E& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("another error: ") + error.what();
    }
    return "no error";
}

} // namespace Vorn::Testing
