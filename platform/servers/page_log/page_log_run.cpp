// The page-log module's main procedure: caps console 1, kernel cap 16, the store's page-log
// regions and mem's page-log memory, in init's order (only the console is used until the
// checkpoint writes through it). It publishes its six interfaces and serves for ever.
#include "library/kernel/system_calls.hpp"
#include "platform/servers/page_log/page_log.hpp"

namespace {

namespace Module = Vorn::Platform::Boot_Module;
namespace PL = Vorn::Platform::Page_Log;

Vorn::Server::Server_Context context;
// Larger than a boot module's own: a call of Max_Pages_A_Call pages lands in it whole.
alignas(16) std::uint8_t invoke_buffer[PL::Buffer_Size];

} // namespace

int main() {
    Module::Start();
    Vorn::System_Calls::Use_Buffer(invoke_buffer, sizeof invoke_buffer);
    static Module::Console console(Module::Given_Cap(1));
    static PL::Page_Log log(context, console);
    log.Serve();
    for (const auto id : {PL::M::Page_Log_Interface_1::Page_Log_Interface_1_Interface,
                          PL::M::Page_Log_Interface_2::Page_Log_Interface_2_Interface,
                          PL::M::Page_Log_Interface_3::Page_Log_Interface_3_Interface,
                          PL::M::Page_Log_Interface_4::Page_Log_Interface_4_Interface,
                          PL::M::Page_Log_Interface_5::Page_Log_Interface_5_Interface,
                          PL::M::Page_Log::Page_Log_Interface})
        Module::Publish(id);
    Vorn::Server::Start_Server(context);
}
