// Fuzzes the keyboard driver's decoder with arbitrary bytes from the controller: every word it
// gives must be a key the consoles take (a code of the key type, modifiers 0 to 7, bits 27-31
// clear).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "library/console/keys.hpp"
#include "platform/servers/keyboard/keyboard_scan_codes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Vorn::Keyboard_Driver::Scan_Codes::Decoder decoder;
    for (std::size_t i = 0; i < size; ++i) {
        const auto word = decoder.Put(data[i]);
        if (!word)
            continue;
        if ((*word >> 27) != 0 || !Vorn::Keys::Valid(Vorn::Keys::From_Word(*word)))
            std::abort();
    }
    return 0;
}
