// The failures of the stream adapters.
#include "library/runtime/streams.hpp"

#include <string>

#include "library/kernel/errors.hpp"
#include "library/runtime/file_errors.hpp"

namespace Vorn::Streams {

// Called after the reader has answered: 51 bytes for 50 asked reads "the reader gave 51 bytes for
// 50".
void Over_Delivered(std::uint64_t asked, std::uint64_t given) {
    throw Range_Error("the reader gave " + std::to_string(given) + " bytes for " +
                      std::to_string(asked));
}

// Defined here so that streams.hpp, a header of templates, needs no include of file_errors.hpp.
void Refuse_Write() {
    throw File_Errors::Mode_Error("a reader cannot be written");
}

void Refuse_Read() {
    throw File_Errors::Mode_Error("a writer cannot be read");
}

} // namespace Vorn::Streams
