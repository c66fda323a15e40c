// The terminal interface's one out-of-line member.
#include "programs/murlow/murlow_terminals.hpp"

namespace Vorn::Murlow_Terminals {

Terminal::~Terminal() = default;

} // namespace Vorn::Murlow_Terminals
