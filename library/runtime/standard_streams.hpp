// The caps behind the process's standard input, output and error, and the 4096-byte area that
// is the process's invoke buffer. A launched program is given the caps by its launch call; a
// program started without one fetches them from cap 2 the first time a getter runs.
#pragma once

#include "library/kernel/invocation.hpp"

namespace Vorn::Standard_Streams {

using Invocation::Cap;

constexpr std::size_t Invoke_Buffer_Size = 4096;

// The setters; 0 means no stream. The first setter to run registers the invoke buffer.
void Set(Cap input, Cap output, Cap error);
void Set_Standard_Input(Cap cap);
void Set_Standard_Output(Cap cap);
void Set_Standard_Error(Cap cap);

// The caps (0 when none). When nothing was set yet they are loaded from cap 2 first.
Cap Standard_Input();
Cap Standard_Output();
Cap Standard_Error();

} // namespace Vorn::Standard_Streams
