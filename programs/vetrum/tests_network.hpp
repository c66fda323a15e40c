// Tests.Network: the network echo, datagram, connection, resolver and http tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Network {

bool Network_Echo_Test();       // "Network echo test"
bool Network_Datagram_Test();   // "Network datagram test"
bool Network_Connection_Test(); // "Network connection test"
bool Network_Resolver_Test();   // "Network resolver test"
bool Network_Http_Test();       // "Network http test"

} // namespace Vorn::Tests::Network
