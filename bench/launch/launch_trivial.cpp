// The launch benchmark's program: nothing but its generated main procedure.
#include "bench/launch/bench_launch_trivial_main.hpp"

namespace Vorn::Bench::Launch_Trivial {

void Run() {}

} // namespace Vorn::Bench::Launch_Trivial
