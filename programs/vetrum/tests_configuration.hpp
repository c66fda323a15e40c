// Tests.Configuration: the configuration test.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Configuration {

bool Configuration_Test(); // "Configuration test"

} // namespace Vorn::Tests::Configuration
