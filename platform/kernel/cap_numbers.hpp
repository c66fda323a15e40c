// The numbers of a process's cap table: a new cap takes the lowest free number. The search
// starts at the lowest number that may be free and steps over a run of numbers known to be taken
// in one go, so that a table whose low numbers churn below thousands of held caps (a server's
// reply caps under the caps it keeps) does not walk the held ones on every new cap.
#pragma once

#include <vector>

#include "library/kernel/invocation.hpp"
#include "platform/kernel/objects.hpp"

namespace Vorn::Host_Kernel {

class Cap_Numbers {
  public:
    using Cap = Invocation::Cap;

    // The lowest free number of the table (its size when every number is taken). Number 0 is
    // never given.
    Cap Lowest_Free(const std::vector<Node_Ref>& table) const;
    // The number found by Lowest_Free now holds a cap: every number from the first that may
    // be free up to it is taken.
    void Taken(Cap cap);
    // The number's cap is gone.
    void Freed(Cap cap);
    // A table filled anew (numbers given without Taken): the search starts at 1 again.
    void Reset() { *this = Cap_Numbers{}; }

  private:
    // Every number below first_free is taken.
    Cap first_free_ = 1;
    // Every number of [run_from, run_to) is taken (no run when they are equal); numbers freed
    // inside it shorten it. Numbers past the table's end do not count.
    Cap run_from_ = 0, run_to_ = 0;
};

} // namespace Vorn::Host_Kernel
