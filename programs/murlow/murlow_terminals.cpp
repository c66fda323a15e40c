// The terminal interface's one out-of-line member.
#include "programs/murlow/murlow_terminals.hpp"

namespace Murlow_Terminals {

Terminal::~Terminal() = default;

} // namespace Murlow_Terminals
