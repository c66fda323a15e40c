// A Vorn program on the host kernel: its heap lies in the heap window and grows through the
// heap object; its standard output arrives a line at a time, its standard error at once; a free
// of an address that is not a block ends it through the last-chance handler with status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/host_kernel.hpp"

using namespace Vorn::Host_Kernel;

TEST(Runtime_On_The_Host_Kernel, HeapStreamsAndTheLastChanceReply) {
    Kernel kernel;
    std::string error;
    Process_Options options;
    options.Name = "runtime-probe";
    options.Executable = VORN_RUNTIME_PROBE;
    Process_Id probe = kernel.Create_Process(options, error);
    ASSERT_NE(probe, 0u) << error;

    std::vector<std::string> output;
    std::vector<std::string> errors;
    auto sink = [&](std::vector<std::string>& into) {
        return [&kernel, &into](Received& call) {
            into.emplace_back(call.Buffer.begin(), call.Buffer.end());
            kernel.Host_Reply(call.Reply, {});
        };
    };
    Host_Cap out = kernel.Create_Host_Endpoint(0x5354'444F'5554ull, 0, sink(output));
    Host_Cap err = kernel.Create_Host_Endpoint(0x5354'4445'5252ull, 0, sink(errors));

    bool replied = false;
    Received reply;
    Message launch;
    launch.Caps = {out, err};
    launch.Has_Buffer = true;
    launch.Writable = true;
    launch.Buffer.assign(4096, 0);
    kernel.Host_Call(kernel.Launch_Cap(probe), launch, [&](Received& r) {
        reply = r;
        replied = true;
    });
    bool ended = false;
    Process_End end;
    kernel.On_End = [&](const Process_End& e) {
        end = e;
        ended = true;
    };
    ASSERT_TRUE(kernel.Run_Until([&] { return replied && ended; }, 20000));

    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0], "partial heap base 0x40000000, top above base yes, 5000 words, sound\n");
    EXPECT_EQ(errors, (std::vector<std::string>{"to error"}));

    const std::string text =
        "unhandled exception Vorn::Program_Error: free of an address that is not a heap block";
    ASSERT_GE(reply.Words.size(), 2u);
    EXPECT_EQ(reply.Words[0], 1u);
    EXPECT_EQ(reply.Words[1], text.size());
    ASSERT_GE(reply.Buffer.size(), text.size());
    EXPECT_EQ(std::string(reply.Buffer.begin(), reply.Buffer.begin() + text.size()), text);
    EXPECT_EQ(end.Reason, End_Reason::EXITED);
    EXPECT_EQ(end.Status, 1);
}
