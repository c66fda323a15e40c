// The test registry's launcher cache on the loopback kernel, with a command lookup the test
// serves: a name is looked up once and kept, names that differ in case are two, and with 32
// kept a new name is refused without a lookup.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/interfaces/commands/lookup.hpp"
#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/processes/launch.hpp"
#include "library/kernel/errors.hpp"
#include "programs/vetrum/tests_registry.hpp"
#include "testing/loopback/loopback_kernel.hpp"

namespace {

namespace Loopback = Vorn::Testing::Loopback;
namespace Registry = Vorn::Tests::Registry;
namespace Lookup_Ids = Vorn::Interfaces::Commands::Lookup;
namespace Launch_Ids = Vorn::Interfaces::Processes::Launch;

const Loopback::Interface Launch_Shape{
    "Processes.Launch",
    {Launch_Ids::Launch_Method_Endpoints.begin(), Launch_Ids::Launch_Method_Endpoints.end()},
    {}};
const Loopback::Interface Lookup_Shape{
    "Commands.Lookup",
    {Lookup_Ids::Lookup_Method_Endpoints.begin(), Lookup_Ids::Lookup_Method_Endpoints.end()},
    {}};

struct Launcher final : Loopback::Object {
    Loopback::Answer Handle(const Loopback::Call&) override { return Loopback::Answer::Refused(); }
};

// Answers every Find with a new launcher, and keeps the names asked for.
struct Lookup final : Loopback::Object {
    Loopback::Answer Handle(const Loopback::Call& call) override {
        Found.push_back(call.Text());
        return Loopback::Answer::Of_Cap(
            Loopback::Serve(std::make_shared<Launcher>(), Launch_Shape));
    }
    std::vector<std::string> Found;
};

TEST(Vetrum_Registry, KeepsThirtyTwoLaunchersAndRefusesTheThirtyThird) {
    Loopback::Reset();
    const auto lookup = std::make_shared<Lookup>();
    Vorn::Interfaces::Commands::Lookup::Client::Lookup_Client client(
        Loopback::Serve(lookup, Lookup_Shape));
    Registry::Set_Command_Lookup(client);

    auto& file = Registry::Launcher("file");
    EXPECT_EQ(&Registry::Launcher("file"), &file);
    EXPECT_EQ(Registry::Launcher_Cap("file"), file.Get_Interface());
    EXPECT_NE(&Registry::Launcher("File"), &file);
    EXPECT_EQ(lookup->Found, (std::vector<std::string>{"file", "File"}));

    for (int n = 3; n <= 32; ++n)
        Registry::Launcher("command " + std::to_string(n));
    EXPECT_EQ(Registry::Launcher_Count(), 32);
    EXPECT_EQ(&Registry::Launcher("file"), &file);
    EXPECT_EQ(lookup->Found.size(), 32u);
    try {
        Registry::Launcher("command 33");
        ADD_FAILURE() << "a 33rd launcher was kept";
    } catch (const Vorn::Range_Error& e) {
        EXPECT_STREQ(e.what(), "vetrum: no room to keep the launcher of command 33");
    }
    EXPECT_EQ(lookup->Found.size(), 32u);
    EXPECT_EQ(Registry::Launcher_Count(), 32);
    EXPECT_EQ(std::string(Registry::Cached_Name(2).Name.data(), Registry::Cached_Name(2).Length),
              "File");
}

} // namespace
