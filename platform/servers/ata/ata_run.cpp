// ata's main procedure: the machine's hd0 at index 0 and its install media, when it has one,
// at index 1, then serve for ever. The machine folder and the install media come from vorn boot
// (VORN_MACHINE, VORN_INSTALL_MEDIA). Caps, in init's order: console 1, the PCI interface, the
// two interrupts, the five IDE port ranges, the timer's wait, the three bus-master ranges and
// the DMA pages; only the console is used.
#include <cstdlib>
#include <memory>
#include <string>

#include "library/kernel/system_calls.hpp"
#include "platform/servers/ata/ata.hpp"
#include "platform/servers/boot_module/boot_module.hpp"

namespace {

namespace Ata = Vorn::Platform::Ata;
namespace Module = Vorn::Platform::Boot_Module;

Vorn::Server::Server_Context context;
// Larger than a boot module's own: a transfer of Max_Transfer bytes lands in it whole.
alignas(16) std::uint8_t invoke_buffer[Ata::Buffer_Size];

std::unique_ptr<Ata::Image_Disk> Serve_Image(const std::string& name, const std::string& path,
                                             Ata::Access access, Module::Console& console) {
    const Ata::Opened opened = Ata::Open_Image(path, access);
    if (opened.Fd < 0) {
        console.Put_Line("ata: no " + name + ": " + opened.Problem);
        return nullptr;
    }
    return std::make_unique<Ata::Image_Disk>(context, name, opened.Fd, opened.Blocks, access);
}

} // namespace

int main() {
    Module::Start();
    Vorn::System_Calls::Use_Buffer(invoke_buffer, sizeof invoke_buffer);
    Module::Console console(Module::Given_Cap(1));
    const char* machine = std::getenv("VORN_MACHINE");
    const char* media = std::getenv("VORN_INSTALL_MEDIA");

    // Identifier 1 is the install media's, so that index 1 reaches it and nothing else; index
    // 0 reaches the first disk served, hd0.
    const Vorn::Server::Identifier media_identifier = Vorn::Server::New_Identifier();
    auto hd0 = Serve_Image("hd0", std::string(machine != nullptr ? machine : ".") + "/hd0.img",
                           Ata::Access::READ_WRITE, console);
    if (hd0)
        Ata::Disk_Server::Attach(context, *hd0);
    std::unique_ptr<Ata::Image_Disk> install;
    if (media != nullptr && *media != '\0') {
        install = Serve_Image("the install media", media, Ata::Access::READ_ONLY, console);
        if (install)
            Ata::Disk_Server::Attach(context, *install, media_identifier);
    }
    Module::Publish(Vorn::Interfaces::Modules::Disk::Disk_Interface);
    Vorn::Server::Start_Server(context);
}
