// Fuzz target: configuration text. The bytes are read as a leaf, and the line as a key and as
// each typed form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "library/configuration/configuration_text.hpp"
#include "library/lists/lists.hpp"

using namespace Vorn::Configuration_Text;

// Feeds arbitrary bytes through the leaf, key and typed-form functions. Refusals by the documented
// error types are expected and swallowed, so a run fails on a crash, another exception or a valid
// key that does not survive being split and rejoined.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line;
    try {
        line = Leaf_Line(std::span<const std::uint8_t>(data, size));
    } catch (const Format_Error&) {
        // Bytes refused as a leaf are still used whole, so the later functions also meet line
        // breaks and overlong text.
        line.assign(reinterpret_cast<const char*>(data), size);
    }
    // Name_Count and Name demand a valid key and raise otherwise, an exception that is not caught
    // here.
    if (Is_Valid_Key(line)) {
        const int count = Name_Count(line);
        std::string joined;
        for (int index = 1; index <= count; ++index)
            joined += (index > 1 ? "/" : "") + std::string(Name(line, index));
        if (joined != line)
            std::abort();
    }
    try {
        (void)To_Boolean(line);
    } catch (const Format_Error&) {
    }
    try {
        (void)To_Position(line, "centre tile fill");
    } catch (const Format_Error&) {
    }
    try {
        (void)To_Colour(line);
    } catch (const Format_Error&) {
    }
    try {
        (void)To_Integer(line);
    } catch (const Format_Error&) {
    } catch (const Vorn::Lists::Format_Error&) {
    }
    return 0;
}
