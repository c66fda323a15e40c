// The host side of the tests of the boot modules that use the machine's devices: a host kernel
// serving a simulated PC, on which a test starts a boot module as init does (the create-endpoint
// cap as cap 1, a cap set's Get_Cap as cap 2, its caps made by the boot_caps program from a
// script, device caps included), fetches what the module publishes by id and index, and runs
// probe programs that drive it through the generated clients.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/machine/machine.hpp"
#include "testing/standins/standin_host.hpp"

namespace Vorn::Platform::Boot_Caps {

using Host_Kernel::Host_Cap;
using Host_Kernel::Process_Id;

class Machine_Host : public Testing::Standins::Standin_Host {
  protected:
    explicit Machine_Host(Machine::Machine_Options options = {})
        : machine(Start_Options(std::move(options))) {
        std::string error;
        started = machine.Start(error);
        EXPECT_TRUE(started) << error;
        kernel.Attach_Machine(machine);
        // VORN_TEST_TRACE=1 shows every invocation, as vorn --trace does.
        if (std::getenv("VORN_TEST_TRACE") != nullptr)
            kernel.Trace.Sink = [](std::string_view line) { std::cerr << line << "\n"; };
    }

    // The module's caps, made by the cap-set program from the script's lines (see
    // boot_caps.cpp); given caps are the script's "cap 6", "cap 7", ...
    Host_Cap Cap_Set(const std::string& script, const std::vector<Host_Cap>& given = {}) {
        Host_Kernel::Process_Options options;
        options.Name = "cap set";
        options.Executable = VORN_BOOT_CAPS;
        std::string error;
        const Process_Id process = kernel.Create_Process(options, error);
        EXPECT_NE(process, 0u) << error;
        Host_Kernel::Message launch;
        launch.Caps = {kernel.Create_Endpoint_Cap(), kernel.Device_Kernel_Cap(21),
                       kernel.Device_Kernel_Cap(23), kernel.Device_Kernel_Cap(25),
                       kernel.Device_Kernel_Cap(22)};
        launch.Caps.insert(launch.Caps.end(), given.begin(), given.end());
        launch.Has_Buffer = true;
        launch.Buffer.assign(script.begin(), script.end());
        const auto reply = Call(kernel.Launch_Cap(process), std::move(launch));
        EXPECT_FALSE(reply.Is_Error);
        EXPECT_EQ(reply.Caps.size(), 1u);
        return reply.Caps.empty() ? 0 : reply.Caps[0];
    }

    // Starts the module as init's process creation does: cap 1 the create-endpoint cap, cap 2
    // the set's Get_Cap.
    Process_Id Start_Module(const std::string& name, const std::string& executable,
                            Host_Cap cap_set) {
        Host_Kernel::Process_Options options;
        options.Name = name;
        options.Executable = executable;
        options.Initial_Caps = {kernel.Create_Endpoint_Cap(), cap_set};
        std::string error;
        const Process_Id process = kernel.Create_Process(options, error);
        EXPECT_NE(process, 0u) << error;
        return process;
    }

    // What the module published under the id at the index, as init fetches it: waits until the
    // module has declared it (it may still be starting); 0 when it never does.
    Host_Cap Published(Process_Id module, std::uint64_t id, Invocation::Word index = 0) {
        Host_Cap cap = 0;
        kernel.Run_Until(
            [&] {
                cap = kernel.Endpoint_Cap(module, id, index);
                return cap != 0 || !kernel.Alive(module);
            },
            Testing::Standins::Time_Limit_Ms);
        if (cap == 0)
            ADD_FAILURE() << "nothing published under " << std::hex << id << std::dec << " at "
                          << index << (kernel.Alive(module) ? "" : "; the module ended")
                          << Reports();
        return cap;
    }

    // What the kernel reported, one report a line.
    std::string Reports() const {
        std::string text;
        for (const std::string& report : reports)
            text += "\n" + report;
        return text;
    }

    Machine::Pc machine;
    bool started = false;

  private:
    static Machine::Machine_Options Start_Options(Machine::Machine_Options options) {
        options.Fast_Time = true;
        return options;
    }
};

} // namespace Vorn::Platform::Boot_Caps
