// Tests.Configuration: the configuration test, of the library's layered settings over two
// settings trees served by directory servers: overrides win leaf by leaf, a branch in one layer
// hides no leaf of another, a null tree is no layer, the typed getters read and refuse as they
// should, missing keys give defaults, branches list their children once, a long leaf reads as a
// stream, and clearing the settings leaves nothing.
#pragma once

namespace Vorn::Tests::Configuration {

bool Configuration_Test(); // "Configuration test"

} // namespace Vorn::Tests::Configuration
