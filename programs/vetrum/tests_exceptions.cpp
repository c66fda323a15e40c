// Nested handlers, innermost first: a check fails inside a handler, the next raises the test's
// exception again, the next counts it and raises it once more, and the outermost sees it.
#include "programs/vetrum/tests_exceptions.hpp"

#include <array>
#include <stdexcept>
#include <string_view>

#include "programs/vetrum/tests_exception_names.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Exceptions {

namespace {

// Counts the re-raises of the test's exception; never reset, so the test passes once a run.
unsigned counter = 0;

} // namespace

bool Exception_Test() {
    try {
        try {
            try {
                try {
                    Output::Put("Exception test");
                    throw Test_Error("depth reached");
                } catch (const Test_Error& e) {
                    if (Exception_Names::Current_Name() != "TESTS.EXCEPTIONS.TEST_ERROR" ||
                        std::string_view(e.what()) != "depth reached")
                        return false;
                    const std::array<int, 3> values{1, 2, 3};
                    volatile std::size_t past = values.size();
                    return values.at(past) == 0; // out of its bounds
                }
            } catch (const std::out_of_range&) {
                throw Test_Error("depth reached");
            }
        } catch (const Test_Error&) {
            ++counter;
            throw;
        }
    } catch (const Test_Error&) {
        return counter == 1;
    } catch (...) {
        return false;
    }
}

} // namespace Vorn::Tests::Exceptions
