// vorn --trace: the option and the kernel's trace settings.
#include "tools/vorn/vorn_trace.hpp"

#include <cstdio>
#include <string_view>

#include "library/interfaces/names.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace Vorn::Vorn_Trace {

int Take_Option(int argc, char** argv) {
    bool found = false;
    for (int i = 1; i < argc && i <= 2; ++i) {
        if (std::string_view(argv[i]) != "--trace")
            continue;
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        argv[argc] = nullptr;
        found = true;
        break;
    }
    if (!found)
        return argc;
    Host_Kernel::Trace_Settings settings;
    settings.Sink = [](std::string_view line) {
        std::fprintf(stderr, "vorn trace: %.*s\n", static_cast<int>(line.size()), line.data());
    };
    settings.Names = [](Invocation::Endpoint_Id id) { return Interfaces::Names::Name_Of(id); };
    Host_Kernel::Set_Default_Trace(std::move(settings));
    return argc;
}

} // namespace Vorn::Vorn_Trace
