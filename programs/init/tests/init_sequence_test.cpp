// Init's boot sequences against the model kernel and modules.
#include <gtest/gtest.h>

#include "programs/init/tests/model_world.hpp"

namespace {

using namespace Vorn::Init_Model;

TEST(Init_Boot, Placeholder) {
    World world({});
    world.Restore_Sends({[](World&) { return Restore_Call{{1}}; }});
    EXPECT_EQ(world.Boot(), Ending::EXITED);
    std::printf("%s", world.Transcript.c_str());
}

} // namespace
