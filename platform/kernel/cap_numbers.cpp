// The lowest free number of a cap table (cap_numbers.hpp).
#include "platform/kernel/cap_numbers.hpp"

#include <algorithm>

namespace Vorn::Host_Kernel {

Cap_Numbers::Cap Cap_Numbers::Lowest_Free(const std::vector<Node_Ref>& table) const {
    Cap cap = first_free_;
    const bool run_holds = run_from_ < run_to_ && run_to_ <= table.size();
    while (cap < table.size() && table[cap]) {
        if (run_holds && cap >= run_from_ && cap < run_to_)
            cap = run_to_;
        else
            ++cap;
    }
    return cap;
}

void Cap_Numbers::Taken(Cap cap) {
    // [first_free_, cap] is taken now; it joins the run when the two touch.
    const Cap from = std::min(first_free_, cap);
    const Cap to = cap + 1;
    if (run_from_ < run_to_ && run_from_ <= to && from <= run_to_) {
        run_from_ = std::min(run_from_, from);
        run_to_ = std::max(run_to_, to);
    } else {
        run_from_ = from;
        run_to_ = to;
    }
    first_free_ = to;
}

void Cap_Numbers::Freed(Cap cap) {
    first_free_ = std::min(first_free_, cap);
    if (cap < run_from_ || cap >= run_to_)
        return;
    // The longer side of the freed number stays known.
    if (cap - run_from_ >= run_to_ - (cap + 1))
        run_to_ = cap;
    else
        run_from_ = cap + 1;
}

} // namespace Vorn::Host_Kernel
