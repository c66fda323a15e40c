// Pipe, echo, stage and render on the host kernel, started by a probe through launchers of the
// kernel's, as the self tests start them.
#include "testing/standins/standin_host.hpp"

namespace {

using Vorn::Testing::Standins::Standin_Host;

using Pipeline_Standins = Standin_Host;

TEST_F(Pipeline_Standins, PipesStagesEchoAndRenderDoWhatTheSelfTestsCheck) {
    const auto report = Run_Probe(
        VORN_PIPELINE_PROBE,
        {kernel.Launcher_Cap("pipe", VORN_PIPE, ""), kernel.Launcher_Cap("echo", VORN_ECHO, ""),
         kernel.Launcher_Cap("stage", VORN_STAGE, ""),
         kernel.Launcher_Cap("render", VORN_RENDER, ""), kernel.Create_Endpoint_Cap()});
    Expect_Passed(report,
                  {"a pipe gives what was written, in order and in pieces",
                   "a write to a pipe nobody reads is refused",
                   "a stage runs echo into a pipe and releases it when echo is done",
                   "render writes a listing as lines, as a table, and other bytes as they are"});
}

} // namespace
