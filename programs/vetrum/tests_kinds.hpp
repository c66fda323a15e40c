// Tests.Kinds: the kind test, of kinded directories: a directory server given a kinds table makes
// files of the kinds it holds, reports each entry's kind, refuses other kinds and hands the
// table on to its subdirectories; one without a table still makes plain text files.
#pragma once

namespace Vorn::Tests::Kinds {

bool Kind_Test(); // "Kind test"

} // namespace Vorn::Tests::Kinds
