// Tests.Network: the network echo, datagram, connection, resolver and http tests, against the
// test network 10.0.2.0/24 (gateway 10.0.2.2, name server 10.0.2.3, fixture host 10.0.2.100).
#pragma once

#include <string>
#include <string_view>

#include "library/interfaces/files/scheme_client.hpp"
#include "library/interfaces/network/remote_hosts_client.hpp"

namespace Vorn::Tests::Network {

bool Network_Echo_Test();       // "Network echo test"
bool Network_Datagram_Test();   // "Network datagram test"
bool Network_Connection_Test(); // "Network connection test"
bool Network_Resolver_Test();   // "Network resolver test"
bool Network_Http_Test();       // "Network http test"

// True when the network can be tested; false once it has written why it cannot (no network
// roles, or no local address after waiting; the wait is made once for the whole run).
bool Network_Ready();

// Whether Get_Host of the address is refused; a host it gave is dropped.
bool Refuses(Interfaces::Network::Remote_Hosts::Remote_Hosts_Object& hosts,
             std::string_view address);

// The address the registry's resolver gives the name; empty when it is refused.
std::string Address_Of(std::string_view name);

// Reads the document of the URL whole, in chunks of at most 1024 bytes; false when a call was
// refused (the text keeps what was read so far).
bool Read_All(Interfaces::Files::Scheme::Scheme_Object& scheme, std::string_view url,
              std::string& text);

// Whether Get_Readable of the URL succeeds; the object it gave is dropped.
bool Resolves(Interfaces::Files::Scheme::Scheme_Object& scheme, std::string_view url);

} // namespace Vorn::Tests::Network
