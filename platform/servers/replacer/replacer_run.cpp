// The program's side of the Replacer stand-in: the generated main binds the launch call, Run
// serves the front end over the kernel's Replacer (kernel cap 32), and Serve answers calls until
// the process ends.
#include "platform/servers/replacer/replacer_main.hpp"

#include "library/server/server.hpp"
#include "platform/servers/replacer/replacer_front.hpp"

namespace Vorn::Platform::Replacer {

namespace {

Vorn::Server::Server_Context context;

} // namespace

void Run(Interfaces::Processes::Replacer::Client::Replacer_Client& Kernel_Replacer,
         Invocation::Cap& Replacer) {
    Replacer_Front::Serve(context, Kernel_Replacer.Get_Interface());
    Replacer = Replacer_Front::Interface_Cap();
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Platform::Replacer
