// vorn_files: the files server's program. It opens its store (a host folder, or memory), hands
// its launcher the root's caps and serves until it is stopped.
#include "platform/servers/files/vorn_files_main.hpp"

#include <memory>

#include "library/interfaces/files/kinded_writable_directory.hpp"
#include "library/server/server.hpp"
#include "platform/servers/files/files_server.hpp"
#include "platform/servers/files/files_server_host_store.hpp"

namespace Vorn::Platform::Files {

namespace {

namespace KWD = Interfaces::Files::Kinded_Writable_Directory;

Vorn::Server::Server_Context context;
std::unique_ptr<Files_Server::Server> server;

} // namespace

void Run(Interfaces::Time::Clock::Client::Clock_Client& clock, std::string_view root,
         Invocation::Cap& writable_root, Invocation::Cap& read_only_root,
         Invocation::Cap& fixed_root, Invocation::Cap& named_directories) {
    Files_Server::Clock times(&clock);
    std::unique_ptr<Files_Server::Store::Store> store =
        root.empty() ? Files_Server::Store::Memory_Store(times.Now())
                     : Files_Server::Store::Host_Store(root);
    server = std::make_unique<Files_Server::Server>(context, std::move(store), times);
    writable_root = server->Root_Cap(KWD::Kinded_Writable_Directory_Interface);
    read_only_root = server->Root_Cap(KWD::Kinded_Directory_Interface);
    fixed_root = server->Root_Cap(KWD::Fixed_Directory_Interface);
    named_directories = server->Names_Cap();
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Platform::Files
