// Tests.Server: the server framework's instance map, with 3000 instances of two endpoints.
#pragma once

namespace Vorn::Tests::Server {

bool Server_Instance_Test(); // "Server instance test"

} // namespace Vorn::Tests::Server
