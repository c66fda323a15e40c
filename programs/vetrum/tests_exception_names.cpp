// Exception names from the run time's type information: the demangled class name, its "::"
// written as dots, in upper case.
#include "programs/vetrum/tests_exception_names.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "library/kernel/errors.hpp"

namespace Vorn::Tests::Exception_Names {

namespace {

std::string Demangled(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string Dotted_Upper(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.substr(i, 2) == "::") {
            out += '.';
            ++i;
            continue;
        }
        const char c = path[i];
        out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// The language's check a library exception stands for, or empty for one of this system's own.
std::string Language_Name(std::string_view type) {
    constexpr std::string_view constraint[] = {
        "std::out_of_range",        "std::length_error",        "std::invalid_argument",
        "std::domain_error",        "std::range_error",         "std::overflow_error",
        "std::underflow_error",     "Vorn::Range_Error",        "Vorn::Index_Error",
        "Vorn::Invalid_Data_Error", "std::bad_optional_access", "std::bad_variant_access"};
    constexpr std::string_view storage[] = {"std::bad_alloc", "std::bad_array_new_length"};
    for (const std::string_view name : constraint)
        if (type == name)
            return "CONSTRAINT_ERROR";
    for (const std::string_view name : storage)
        if (type == name)
            return "STORAGE_ERROR";
    if (type == "Vorn::Program_Error" || type.substr(0, 5) == "std::")
        return "PROGRAM_ERROR";
    return {};
}

} // namespace

std::string Name_Of(const std::type_info& type) {
    std::string name = Demangled(type);
    if (std::string language = Language_Name(name); !language.empty())
        return language;
    // The self tests are the program's units Tests.*; Vorn:: is only the tree's outer namespace.
    constexpr std::string_view tests = "Vorn::Tests::";
    if (std::string_view(name).substr(0, tests.size()) == tests)
        name.erase(0, 6);
    return Dotted_Upper(name);
}

std::string Current_Name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type == nullptr ? std::string("UNKNOWN") : Name_Of(*type);
}

std::string Current_Message() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

} // namespace Vorn::Tests::Exception_Names
