// The firing order a probe checks its timers by: known deadlines decide it, signals that came
// together in one message do not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/standins/standin_probe.hpp"

namespace {

using Vorn::Testing::Standin_Probe::Firing_Order;

struct Seen {
    int Signal;
    std::uint64_t Time, Message;
};

struct Case {
    std::string Name;
    std::vector<Seen> Signals;
    bool Ok;
};

class Firing_Order_Cases : public testing::TestWithParam<Case> {};

// Signal 1 is due in [100, 110], 2 in [200, 210], 3 in [105, 205]: it may come before or after
// either of the others.
TEST_P(Firing_Order_Cases, OnlyAKnownLaterDeadlineInAnEarlierMessageIsOutOfOrder) {
    Firing_Order order;
    order.Set(1, 100, 110);
    order.Set(2, 200, 210);
    order.Set(3, 105, 205);
    bool ok = true;
    for (const Seen& seen : GetParam().Signals)
        ok = order.Seen(seen.Signal, seen.Time, seen.Message) && ok;
    EXPECT_EQ(ok, GetParam().Ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Firing_Order_Cases,
    testing::Values(
        Case{"InOrder", {{1, 110, 1}, {3, 150, 2}, {2, 210, 3}}, true},
        Case{"TheUndecidedOneEitherSide", {{1, 110, 1}, {2, 210, 2}, {3, 215, 3}}, true},
        Case{"TheLaterFirstInAnEarlierMessage", {{2, 210, 1}, {1, 220, 2}}, false},
        Case{"TheLaterFirstInOneMessage", {{2, 300, 1}, {1, 300, 1}, {3, 300, 1}}, true},
        Case{"AfterAMessageOfBoth", {{2, 300, 1}, {3, 300, 1}, {1, 310, 2}}, false},
        Case{"Early", {{1, 99, 1}}, false}, Case{"NeverSet", {{4, 500, 1}}, false}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.Name; });

} // namespace
