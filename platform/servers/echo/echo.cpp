// Echo: its text, and a line feed when asked, to standard output.
#include "platform/servers/echo/echo_main.hpp"

#include <string>

#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/last_chance.hpp"

namespace Vorn::Platform::Echo {

namespace Stdio = Crtl::Stdio;

void Run(bool new_line, std::string_view text) {
    std::string line(text);
    if (new_line)
        line += '\n';
    if (Stdio::fwrite(line.data(), 1, line.size(), Stdio::Standard_Output_Stream) != line.size() ||
        Stdio::fflush(Stdio::Standard_Output_Stream) != 0)
        throw Last_Chance::Failed("echo: cannot write to standard output");
}

} // namespace Vorn::Platform::Echo
