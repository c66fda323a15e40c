// The program's side of the dungeon map: the generated main binds the launch call and calls Run,
// which writes the body's text to standard output. The map is made whole before anything is
// written, so a failure writes nothing.
#include "programs/skerrin/skerrin_main.hpp"

#include <string>

#include "library/kernel/errors.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/last_chance.hpp"
#include "programs/skerrin/skerrin.hpp"

namespace Vorn::Core::Games::Skerrin {

namespace Stdio = Crtl::Stdio;

void Run(std::uint32_t Seed, bool Rooms, bool Seen, bool Monsters) {
    std::string text;
    try {
        text = Map_Text({Seed, Rooms, Seen, Monsters});
    } catch (const Program_Error& failure) {
        // "grotten: no level that meets the rules" goes to the launcher as it is.
        throw Last_Chance::Failed(failure.what());
    }
    if (Stdio::fwrite(text.data(), 1, text.size(), Stdio::Standard_Output_Stream) != text.size() ||
        Stdio::fflush(Stdio::Standard_Output_Stream) != 0)
        throw Last_Chance::Failed("skerrin: cannot write the map to standard output");
}

} // namespace Vorn::Core::Games::Skerrin
