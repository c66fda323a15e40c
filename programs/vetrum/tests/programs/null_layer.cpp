// A defect for Vetrum's configuration test to find: settings that take a null tree as a layer.
// Linked into a test-only Vetrum with --wrap in place of the library's Vorn::Configuration::Add.
#include "library/configuration/configuration.hpp"

// The names are the ones the linker's --wrap gives the wrapped function and the real one.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void
__real__ZN4Vorn13Configuration3AddERNS0_8SettingsEj(Vorn::Configuration::Settings& settings,
                                                    Vorn::Invocation::Cap tree);

extern "C" void
__wrap__ZN4Vorn13Configuration3AddERNS0_8SettingsEj(Vorn::Configuration::Settings& settings,
                                                    Vorn::Invocation::Cap tree) {
    if (tree == 0) {
        ++settings.Layer_Count;
        return;
    }
    __real__ZN4Vorn13Configuration3AddERNS0_8SettingsEj(settings, tree);
}
// NOLINTEND(bugprone-reserved-identifier)
