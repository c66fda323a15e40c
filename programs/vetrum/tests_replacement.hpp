// Tests.Replacement: the deferral, replacement and replace tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Replacement {

bool Deferral_Test();          // "Deferral test"
bool Replacement_Test();       // "Replacement test"
bool Replace_Process_Test();   // "Replace process test"
bool Replace_File_Test();      // "Replace file test"
bool Replace_Directory_Test(); // "Replace directory test"
bool Replace_Auth_Test();      // "Replace auth test"
bool Replace_Kinds_Test();     // "Replace kinds test"
bool Replace_User_Test();      // "Replace user test"

} // namespace Vorn::Tests::Replacement
