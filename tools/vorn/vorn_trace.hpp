// vorn --trace: every invocation of every Vorn process the command runs is printed on standard
// error, with the names of the interface ids and endpoint ids.
#pragma once

namespace Vorn::Vorn_Trace {

// Takes "--trace" out of the command line, before the command word or right after it
// ("vorn --trace run PROGRAM", "vorn run --trace PROGRAM"), and when it was there turns
// tracing on for every kernel the command makes. Returns the new argument count.
int Take_Option(int argc, char** argv);

} // namespace Vorn::Vorn_Trace
