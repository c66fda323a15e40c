// The install-media module's main procedure: caps console 1 and the install-media disk (ata's
// index 1), in init's order. It publishes the media's root and serves for ever.
#include "platform/servers/boot_module/block_sectors.hpp"
#include "platform/servers/install_media/install_media.hpp"

namespace {

namespace Module = Vorn::Platform::Boot_Module;
namespace IM = Vorn::Platform::Install_Media;

Vorn::Server::Server_Context context;

} // namespace

int main() {
    Module::Start();
    static Module::Console console(Module::Given_Cap(1));
    static Vorn::Platform::Block_Sectors::Block_Sectors disk(Module::Given_Cap(2));
    if (!disk.Open())
        console.Put_Line("install media: the install-media disk cannot be read: " + disk.Problem());
    static IM::Media media(context, disk, console);
    media.Open();
    Module::Publish(Vorn::Interfaces::Modules::Install_Media::Install_Media_Interface);
    Vorn::Server::Start_Server(context);
}
