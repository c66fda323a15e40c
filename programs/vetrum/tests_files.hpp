// Tests.Files: the file, writer, untouched buffer and cap stream tests, and the file helpers the
// later file tests share. Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Files {

bool File_Test();             // "File test"
bool Writer_Test();           // "Writer test"
bool Untouched_Buffer_Test(); // "Untouched buffer test"
bool Cap_Stream_Test();       // "Cap stream test"

} // namespace Vorn::Tests::Files
