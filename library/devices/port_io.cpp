// Port input through an I/O port range cap.
#include "library/devices/port_io.hpp"
