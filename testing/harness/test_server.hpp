// The frame of every test server: it receives its launch call from the host side of the test,
// logs every call it receives, offers the caps of its objects through the harness endpoint and
// then serves in the framework's receive loop. The family's server units and the server's own
// state are the test's; this is only what all of them share.
#pragma once

#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Testing::Harness {

using Invocation::Cap;

// Receives the launch call (the create-endpoint and create-signal caps), sets up the invoke
// buffer and the primitive caps, and puts the call log and the harness endpoint into the
// context. Call it first, before any server unit makes endpoints.
void Start_Test_Server(Server::Server_Context& context);

// Adds a cap to the objects the client can fetch, numbered from 0 in the order offered. The
// server keeps the cap; the client gets a copy each time it asks.
void Offer(Cap cap);

// Answers the launch call with the harness endpoint's cap and serves for ever.
[[noreturn]] void Serve(Server::Server_Context& context);

} // namespace Vorn::Testing::Harness
