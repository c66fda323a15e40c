// Rindle's probe object.
#include "programs/rindle/probe_server.hpp"

#include <string>

#include "library/interfaces/common/named_server.hpp"
#include "library/server/server.hpp"

namespace Vorn::Probe_Server {

namespace {

namespace Named = Interfaces::Common::Named;

// Named_Cap and Start must use this same context, since the probe's cap is looked up where it was
// attached.
Vorn::Server::Server_Context context;

class Probe_Object final : public Named::Server::Named_Interface {
  public:
    Invocation::Cap Named_Cap() override {
        return Named::Server::Cap_Of(context, *this, Named::Named_Interface);
    }
    std::string Name() override { return "probe"; }
};

Probe_Object probe;

} // namespace

void Start() {
    // Has to come before Start_Server, which does not return: a probe attached after it would not
    // be published.
    Named::Server::Attach_And_Publish(context, probe);
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Probe_Server
