// Record lists: the out-of-line parts of the list exception.
#include "library/lists/lists.hpp"

namespace Vorn::Lists {

Format_Error::Format_Error(const std::string& message) : std::runtime_error(message) {}

Format_Error::~Format_Error() = default;

} // namespace Vorn::Lists
