// The clock tests' run of the probe against a clock server on the host's time, for any host
// fixture: the stand-in host, or a simulated machine whose time is fast.
#pragma once

#include "platform/servers/clock/tests/clock_probe.hpp"
#include "testing/standins/standin_host.hpp"

namespace Vorn::Platform::Clock_Probe {

template <typename Host> class Clock_Checks : public Host {
  protected:
    // The launched server passes every check of the probe's host-clock run and lives on.
    void Expect_Host_Clock_Served(const Testing::Standins::Launched& server) {
        ASSERT_TRUE(server.Success) << server.Failure;
        ASSERT_EQ(server.Results.size(), 3u);
        const auto earliest = Host_Realtime();
        const auto report =
            this->Run_Probe(VORN_CLOCK_PROBE,
                            {this->kernel.Create_Endpoint_Cap(), this->kernel.Create_Signal_Cap(),
                             server.Results[0], server.Results[1]},
                            Words_Of(Host_Clock, earliest, Host_Clock_Synchronised()));
        this->Expect_Passed(report, Host_Clock_Checks);
        EXPECT_TRUE(this->kernel.Alive(server.Process));
    }
};

} // namespace Vorn::Platform::Clock_Probe
