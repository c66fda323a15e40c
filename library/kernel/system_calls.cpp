#include "library/kernel/system_calls.hpp"
