// Tests.Configuration: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_configuration.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Configuration {

bool Configuration_Test() {
    Output::Put("Configuration test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Configuration
