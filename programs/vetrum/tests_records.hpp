// Tests.Records: the records test, of record files: a file of the records kind written as a
// typed list of directory-listing records, read back through Records.Sequence (its record type,
// rows, fields, typed values and raw rows) and changed through a Records.Sequence_Version.
#pragma once

namespace Vorn::Tests::Records {

bool Records_Test(); // "Records test"

} // namespace Vorn::Tests::Records
