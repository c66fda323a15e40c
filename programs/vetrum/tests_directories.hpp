// Tests.Directories: the directory, null directory and version tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Directories {

bool Directory_Test();      // "Directory test"
bool Null_Directory_Test(); // "Null directory test"
bool Version_Test();        // "Version test"

} // namespace Vorn::Tests::Directories
