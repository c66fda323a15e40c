// Ystrel's probe object and its order of events: launch answered, target asked, then serving.
#include "programs/ystrel/ystrel_server.hpp"

#include <string>

#include "library/interfaces/common/named_client.hpp"
#include "library/interfaces/common/named_server.hpp"
#include "library/server/server.hpp"

namespace Vorn::Ystrel_Server {

namespace {

namespace Named = Interfaces::Common::Named;

// Serves a single object whose answer to Name changes once: Start sets it to the number, and Serve
// replaces it with the target's own name when a target cap was given. Start comes first, because
// it stores the target and attaches the probe that Probe_Cap and Serve rely on. All state is
// file-level, so a process has one probe.
constexpr std::size_t Max_Name = 16;

Vorn::Server::Server_Context context;
std::string name_text;
Invocation::Cap target = 0;

class Probe_Object final : public Named::Server::Named_Interface {
  public:
    Invocation::Cap Named_Cap() override {
        return Named::Server::Cap_Of(context, *this, Named::Named_Interface);
    }
    std::string Name() override { return name_text; }
};

Probe_Object probe;

} // namespace

void Set_Name(std::string_view name) {
    // substr shortens the count to what is there, so a name below 16 characters is kept whole, and
    // an empty one gives an empty name.
    name_text = std::string(name.substr(0, Max_Name));
}

void Start(std::uint32_t number, Invocation::Cap target_cap) {
    Set_Name(std::to_string(number));
    target = target_cap;
    Named::Server::Attach(context, probe);
}

Invocation::Cap Probe_Cap() {
    return Named::Server::Interface_Cap_Of(context, probe);
}

void Serve() {
    if (target != 0) {
        // Asked before the server starts, because Start_Server does not come back; the first Name
        // request served already gets the target's answer.
        Named::Client::Named_Client asked(target);
        Set_Name(asked.Name());
    }
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Ystrel_Server
