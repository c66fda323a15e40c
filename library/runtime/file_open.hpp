// Vorn.File_Open: opening a file stream of the stream layer by name for the run time's file
// types, with the stream layer's error numbers turned into the run time's file errors.
#pragma once

#include <string>
#include <string_view>

#include "library/runtime/file_streams.hpp"

namespace Vorn::File_Open {

// "'name'", the form every file error quotes a name in.
std::string Quoted(std::string_view name);

// Opens the file in the stream layer's mode ("r", "w", "a", "r+"); an empty name asks for a
// temporary file. Name_Error for a file that is not there or a name that names none, Use_Error
// for an opening that is not allowed or failed.
File_Streams::Stream Open(std::string_view name, std::string_view mode);

// Raises the file error that the errno value of a failed operation on the named file stands
// for, with the operation's text ("can't be opened").
[[noreturn]] void Raise(std::string_view name, int errno_value, std::string_view operation);

// Closes the stream, committing what was written when commit is set; Use_Error when the commit
// did not happen.
void Close(File_Streams::Stream stream, std::string_view name, bool commit);

} // namespace Vorn::File_Open
