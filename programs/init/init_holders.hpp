// The holder programs a test install starts, each keeping one kind of resource across the
// checkpoint and restart that end the install, and the self-test program Vetrum. Each start
// answers whether the program started (its reply carries words and exit status 0); init asks
// no cap of them and keeps none.
#pragma once

#include "programs/init/init.hpp"

namespace Vorn::Init::Holders {

// Kelvane's pages and Tolvern's marker live in banks of their own.
bool Launch_Kelvane();
bool Launch_Tolvern();
// Sorvane gets a parent derived from the commands cap and a child derived from it.
bool Launch_Sorvane();
// Quellin needs the cap set server, Drovan the timer.
bool Launch_Quellin();
bool Launch_Drovan();
bool Launch_Vetrum();

} // namespace Vorn::Init::Holders
