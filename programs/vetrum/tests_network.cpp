// Tests.Network: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_network.hpp"

#include "library/kernel/system_calls.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Network {

bool Network_Echo_Test() {
    Output::Put("Network echo test");
    if (Registry::Status_Cap() == 0 || Registry::Remote_Hosts_Cap() == 0) {
        Output::Put(" (skipped: no network)");
        return true;
    }
    return Output::Not_Built();
}

bool Network_Datagram_Test() {
    Output::Put("Network datagram test");
    if (Registry::Status_Cap() == 0 || Registry::Remote_Hosts_Cap() == 0) {
        Output::Put(" (skipped: no network)");
        return true;
    }
    if (Registry::Timer_Cap() == 0) {
        Output::Put(" (skipped: no timer)");
        return true;
    }
    if (System_Calls::Create_Signal_Capability() == 0) {
        Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    return Output::Not_Built();
}

bool Network_Connection_Test() {
    Output::Put("Network connection test");
    if (Registry::Status_Cap() == 0 || Registry::Remote_Hosts_Cap() == 0) {
        Output::Put(" (skipped: no network)");
        return true;
    }
    return Output::Not_Built();
}

bool Network_Resolver_Test() {
    Output::Put("Network resolver test");
    if (Registry::Status_Cap() == 0 || Registry::Remote_Hosts_Cap() == 0) {
        Output::Put(" (skipped: no network)");
        return true;
    }
    if (Registry::Resolver_Cap() == 0) {
        Output::Put(" (skipped: no resolver)");
        return true;
    }
    return Output::Not_Built();
}

bool Network_Http_Test() {
    Output::Put("Network http test");
    if (Registry::Status_Cap() == 0 || Registry::Remote_Hosts_Cap() == 0) {
        Output::Put(" (skipped: no network)");
        return true;
    }
    if (Registry::HTTP_Cap() == 0) {
        Output::Put(" (skipped: no http)");
        return true;
    }
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Network
