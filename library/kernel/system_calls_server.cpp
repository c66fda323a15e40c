#include "library/kernel/system_calls_server.hpp"
