// Tests.Directories: the directory test (a fresh directory server: files, subdirectories, the
// tree view, special files, renames, deletes and the calls that must be refused), the null
// directory test (Fennow's directory holds nothing and takes no change) and the version test
// (versions of a file reached through a directory).
#pragma once

namespace Vorn::Tests::Directories {

bool Directory_Test();      // "Directory test"
bool Null_Directory_Test(); // "Null directory test"
bool Version_Test();        // "Version test"

} // namespace Vorn::Tests::Directories
