#include "library/kernel/system_calls_own_bank.hpp"
