// The last-chance handler, and the terminate hook that sends an exception nobody caught to it.
#include "library/runtime/last_chance.hpp"

#include <cxxabi.h>

#include <array>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Last_Chance {

namespace {

constinit Handler_Procedure current_handler = nullptr;
constinit bool handling = false;
constinit std::array<char, 4096> text_area{};

// Appends to a fixed area, dropping what does not fit.
class Text_Builder {
  public:
    explicit Text_Builder(std::span<char> area) : area_(area) {}
    void Add(std::string_view text) {
        std::size_t room = area_.size() - length_;
        std::size_t n = text.size() < room ? text.size() : room;
        std::memcpy(area_.data() + length_, text.data(), n);
        length_ += n;
    }
    std::string_view Text() const { return {area_.data(), length_}; }

  private:
    std::span<char> area_;
    std::size_t length_ = 0;
};

// Reads one <length><identifier> of a mangled name.
bool Add_Source_Name(std::string_view& mangled, Text_Builder& out) {
    std::size_t length = 0;
    std::size_t digits = 0;
    while (digits < mangled.size() && mangled[digits] >= '0' && mangled[digits] <= '9' &&
           digits < 4)
        length = length * 10 + static_cast<std::size_t>(mangled[digits++] - '0');
    if (digits == 0 || length == 0 || length > mangled.size() - digits)
        return false;
    out.Add(mangled.substr(digits, length));
    mangled.remove_prefix(digits + length);
    return true;
}

// The readable name of a type from its mangled name, for the plain and nested class names that
// exceptions have ("St9bad_alloc", "N4Vorn11Range_ErrorE"); any other form is given as it is.
// Nothing here allocates, unlike the language run time's demangler.
void Add_Type_Name(const char* raw, Text_Builder& out) {
    std::string_view mangled = raw == nullptr ? "" : raw;
    std::array<char, 256> area{};
    Text_Builder name(area);
    std::string_view rest = mangled;
    bool nested = !rest.empty() && rest.front() == 'N';
    if (nested)
        rest.remove_prefix(1);
    bool first = true;
    if (rest.substr(0, 2) == "St") {
        name.Add("std");
        rest.remove_prefix(2);
        first = false;
    }
    bool readable = true;
    do {
        if (!first)
            name.Add("::");
        first = false;
        if (!Add_Source_Name(rest, name)) {
            readable = false;
            break;
        }
    } while (nested && !rest.empty() && rest.front() != 'E');
    if (nested && readable && rest == "E")
        rest.remove_prefix(1);
    out.Add(readable && rest.empty() ? name.Text() : mangled);
}

// "unhandled exception " and the name, then ": " and the message unless it is empty or only
// repeats the name (as the language's own failures do).
void Add_Unhandled(const std::type_info* type, const char* message, Text_Builder& out) {
    std::array<char, 512> area{};
    Text_Builder name(area);
    Add_Type_Name(type == nullptr ? "" : type->name(), name);
    out.Add("unhandled exception ");
    out.Add(name.Text());
    std::string_view text = message == nullptr ? "" : message;
    if (!text.empty() && text != name.Text()) {
        out.Add(": ");
        out.Add(text);
    }
}

[[noreturn]] void Terminate_Hook() {
    if (std::current_exception())
        Unhandled();
    System_Calls::exit(1);
}

[[maybe_unused]] const std::terminate_handler previous_terminate =
    std::set_terminate(Terminate_Hook);

} // namespace

void Set_Handler(Handler_Procedure handler) {
    current_handler = handler;
}
Handler_Procedure Handler() {
    return current_handler;
}

std::string_view Failure_Text(std::span<char> scratch) {
    Text_Builder out(scratch);
    try {
        throw;
    } catch (const Failed& failure) {
        out.Add(failure.what());
    } catch (const std::exception& failure) {
        Add_Unhandled(&typeid(failure), failure.what(), out);
    } catch (...) {
        Add_Unhandled(abi::__cxa_current_exception_type(), nullptr, out);
    }
    return out.Text();
}

void Unhandled() {
    if (handling)
        System_Calls::exit(1);
    handling = true;
    try {
        std::string_view text = Failure_Text(text_area);
        if (current_handler != nullptr)
            current_handler(text);
    } catch (...) {
        // The handler failed in turn: nothing more can be reported.
    }
    System_Calls::exit(1);
}

} // namespace Vorn::Last_Chance
