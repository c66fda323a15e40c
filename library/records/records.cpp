// The out-of-line parts of the record-type error.
#include "library/records/records.hpp"

namespace Vorn::Records {

Type_Error::Type_Error(const std::string& message) : std::runtime_error(message) {}

Type_Error::~Type_Error() = default;

} // namespace Vorn::Records
