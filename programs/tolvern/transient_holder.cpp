// Tolvern's holder.
#include "programs/tolvern/transient_holder.hpp"

#include <array>
#include <cstdint>

#include "library/interfaces/processes/restorable_server.hpp"
#include "library/server/server.hpp"
#include "programs/holder_output/holder_output.hpp"

namespace Vorn::Transient_Holder {

namespace {

namespace Restorable = Interfaces::Processes::Restorable;
using Holder_Output::Put_Line;

// The marker, each byte exclusive-ored with 16#5B# + 7 * its place, so that the image holds no
// plain copy of it for a search of the disk to find.
constexpr std::array<std::uint8_t, 25> Scrambled = {
    0x2F, 0x0D, 0x05, 0x06, 0x12, 0x0C, 0xEB, 0xA1, 0xE7, 0xE8, 0xC0, 0xC6, 0xDC,
    0xDF, 0xD8, 0xAA, 0xBF, 0xFF, 0xB4, 0x81, 0x95, 0x85, 0x90, 0x8E, 0x22};

Vorn::Server::Server_Context context;
// Aligned to 4096 so that the 16 * 4096 = 65536 bytes cover exactly 16 whole pages and share none
// with other data.
alignas(4096) std::uint8_t marker_pages[Marker_Pages * 4096];

class Holder_Object final : public Restorable::Server::Restorable_Interface {
  public:
    Invocation::Cap Restorable_Cap() override {
        return Restorable::Server::Cap_Of(context, *this, Restorable::Restorable_Interface);
    }
    // Being called at all is the failure, so nothing is checked first.
    void Restored() override { Put_Line("tolvern: FAIL: restored, but it is transient"); }
};

Holder_Object holder;

} // namespace

// Applying the same exclusive-or again undoes it. The cast keeps the key to one byte: at place 24
// it is 91 + 168 = 259, which becomes 3.
std::string Marker() {
    std::string marker(Scrambled.size(), ' ');
    for (std::size_t i = 0; i < Scrambled.size(); ++i)
        marker[i] = static_cast<char>(Scrambled[i] ^ static_cast<std::uint8_t>(0x5B + 7 * i));
    return marker;
}

void Hold() {
    const std::string marker = Marker();
    // Copies follow each other without regard to page bounds. 65536 is 2621 * 25 + 11, so the last
    // copy stops after 11 characters.
    for (std::size_t i = 0; i < sizeof marker_pages; ++i)
        marker_pages[i] = static_cast<std::uint8_t>(marker[i % marker.size()]);
    Restorable::Server::Attach(context, holder);
    Put_Line("tolvern: holding its marker in " + std::to_string(Marker_Pages) + " pages");
}

// Serves the context that Hold attached holder to, so Hold comes first.
void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Transient_Holder
