// Tests.Direct: the direct record file test, of the library's typed access to record files
// (Vorn.Records.Direct) over a record file of a kinded directory: an empty file, versions with
// appended, replaced and deleted rows, commit and rollback, a row longer than the first read,
// and the refusal of a file of another record type and of bytes that are not a record list.
#pragma once

namespace Vorn::Tests::Direct {

bool Direct_Test(); // "Direct test"

} // namespace Vorn::Tests::Direct
