// Tests.Exception_Names: the full names the report gives exceptions. The language's own
// failures have the names of the checks they stand for: a range, index or data check
// "CONSTRAINT_ERROR", exhausted storage "STORAGE_ERROR", any other broken rule "PROGRAM_ERROR";
// the exceptions of this system are named by their unit path in upper case
// ("VORN.INTERFACES.OBJECTS.INVOCATION_ERROR"), the self tests' own by their Tests unit
// ("TESTS.EXCEPTIONS.TEST_ERROR").
#pragma once

#include <string>
#include <typeinfo>

namespace Vorn::Tests::Exception_Names {

// The full name of the exception being handled; call it inside a catch block.
std::string Current_Name();
// Its message: what() of a std::exception, else empty.
std::string Current_Message();
// The full name of an exception of this type.
std::string Name_Of(const std::type_info& type);

} // namespace Vorn::Tests::Exception_Names
