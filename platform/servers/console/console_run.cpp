// The console module's main procedure: its caps from init, the text page mapped at its own
// address, the log opened, then console 1 and console 3 served for ever.
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <vector>

#include "library/kernel/system_calls.hpp"
#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/console/console_module.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Console = Vorn::Platform::Console;

constexpr std::uintptr_t Text_Page_Address = 0xB8000;

Vorn::Server::Server_Context context;

// Invoking the device page cap with nothing maps the page at its own physical address.
std::optional<Console::Text_Page> Map_Text_Page(Vorn::Invocation::Cap page) {
    if (page == 0)
        return std::nullopt;
    Vorn::Invocation::Invocation_Record record;
    SC::Initialize_Send(record, page);
    SC::Invoke_Capability(record);
    if (Vorn::Invocation::Failed(record))
        return std::nullopt;
    auto* words = reinterpret_cast<std::uint16_t*>(Text_Page_Address);
    return Console::Text_Page(
        std::span<std::uint16_t, Console::Text_Page::Cells>(words, Console::Text_Page::Cells));
}

} // namespace

int main() {
    try {
        const auto caps = Vorn::Platform::Boot_Module::Start_With_Caps(Console::Module_Caps);
        const std::string path = Console::Log_Path();
        const int log =
            path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        static Console::Output output(context, Map_Text_Page(caps[Console::Caps::Text_Page]),
                                      caps[Console::Caps::Crt_Ports], log);
        Console::Serve_Output(context, output);
        Vorn::Server::Start_Server(context);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "console: %s\n", error.what());
        return 1;
    }
}
