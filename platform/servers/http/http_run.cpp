// The http stand-in's program: the generated main binds the reader program's launcher, Run makes
// the service, Serve answers calls.
#include "platform/servers/http/http_main.hpp"

#include <memory>

#include "platform/servers/http/http_server.hpp"

namespace Vorn::Platform::Http {

namespace {

Vorn::Server::Server_Context context;
std::unique_ptr<Server> server;

} // namespace

void Run(Interfaces::Processes::Launch::Client::Launch_Client& reader_launch,
         Invocation::Cap& http) {
    server = std::make_unique<Server>(context, reader_launch.Get_Interface());
    http = server->Http_Cap();
}

void Serve() {
    server->Serve();
}

} // namespace Vorn::Platform::Http
