#include "library/kernel/system_calls_client.hpp"
