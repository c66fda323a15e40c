// The screen interface's one out-of-line member, so that its table lives in one place.
#include "programs/murlow/z_machine_io_screen.hpp"

namespace Vorn::Z_Machine::Io {

Screen::~Screen() = default;

} // namespace Vorn::Z_Machine::Io
