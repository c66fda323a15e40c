// exec, the command registry and the process builder on the host kernel: the builder started as
// init starts it (with the kernel's image processes, kernel cap 11), exec and the registry
// started by it from their images, and programs installed in exec from image streams, kept in
// the registry and launched by name; every refusal along the way. The probe plays init's part.
#include "library/interfaces/caps/constructor.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/modules/process_builder.hpp"
#include "library/interfaces/modules/process_builder_2.hpp"
#include "platform/servers/boot_caps/machine_host.hpp"

namespace {

using Vorn::Platform::Boot_Caps::Machine_Host;
namespace M = Vorn::Interfaces::Modules;

using Exec_And_Registry = Machine_Host;

// Brings up a process builder, an image store and a cap constructor as separate processes on the
// host kernel, gathers the caps they hand out, and passes these to a probe process that does the
// detailed checking. The order matters, because the probe's cap list is made of what the earlier
// steps published or replied. A step that yields no cap ends the test at its ASSERT, so the probe
// does not start with a zero in its list. The test then holds the probe's report against the
// expected check names and looks whether the builder and the store outlived the refusals.
TEST_F(Exec_And_Registry, StartProgramsFromImagesAndFindThemByName) {
    ASSERT_TRUE(started);
    // The builder's caps, as init gives them: the rescind cap, console 1, mem's builder memory,
    // kernel caps 11 and 17.
    const auto builder =
        Start_Module("process_builder", VORN_PROCESS_BUILDER,
                     Cap_Set("cap 6\nnone\nnone\ncap 7\ncap 8\n",
                             {kernel.Rescind_Cap(), kernel.Kernel_Cap(11), kernel.Kernel_Cap(17)}));
    // The set above has five entries for the five caps named: console 1 and the builder memory are
    // none here, and the numbers 6, 7 and 8 stand, in that order, for the three caps given beside
    // the text. Both interfaces taken below come from this one builder process.
    const auto launch_image = Published(builder, M::Process_Builder::Launch_Image_Endpoint);
    const auto builder_2 = Published(builder, M::Process_Builder_2::Process_Builder_2_Interface);
    ASSERT_NE(launch_image, 0u);
    ASSERT_NE(builder_2, 0u);

    // The store's part: a bank, its regions, and the images.
    Vorn::Host_Kernel::Process_Options store_options;
    store_options.Name = "store";
    store_options.Executable = VORN_TEST_STORE;
    std::string error;
    const auto store = kernel.Create_Process(store_options, error);
    ASSERT_NE(store, 0u) << error;
    Vorn::Host_Kernel::Message store_launch;
    // The store gets its endpoint cap and its bank in the launch call, unlike corvash below, which
    // starts with its caps already in place and is sent no call.
    store_launch.Caps = {kernel.Create_Endpoint_Cap(), kernel.New_Bank()};
    // One path to a line, the last line ended too, and no zero byte after it, since the buffer is
    // filled from begin to end of the string.
    const std::string images = std::string(VORN_EXEC) + "\n" + VORN_COMMAND + "\n" + VORN_GLEMMER +
                               "\n" + VORN_FENNOW + "\n" + VORN_JUNK + "\n";
    store_launch.Has_Buffer = true;
    store_launch.Buffer.assign(images.begin(), images.end());
    // The message is moved away here, so store_launch must not be used again. The reply has to
    // bring exactly three caps, which go to the probe as they came.
    const auto stored = Call(kernel.Launch_Cap(store), std::move(store_launch));
    ASSERT_EQ(stored.Caps.size(), 3u);

    // Corvash, for the cap sets init hands exec.
    Vorn::Host_Kernel::Process_Options corvash_options;
    corvash_options.Name = "corvash";
    corvash_options.Executable = VORN_CORVASH;
    corvash_options.Initial_Caps = {kernel.Create_Endpoint_Cap(), kernel.Exit_Cap()};
    const auto corvash = kernel.Create_Process(corvash_options, error);
    ASSERT_NE(corvash, 0u) << error;
    const auto create = Published(corvash, Vorn::Interfaces::Caps::Constructor::Create_Endpoint);
    ASSERT_NE(create, 0u);

    // The caps are told apart by position: counting from 0, the endpoint cap is 0, the builder's
    // two are 1 and 2, the store's three are 3 to 5, the constructor's is 6, and kernel caps 17
    // and 27 are 7 and 8. A cap put in the middle shifts those after it, so the probe must change
    // with this list.
    const auto report =
        Run_Probe(VORN_EXEC_PROBE, {kernel.Create_Endpoint_Cap(), launch_image, builder_2,
                                    stored.Caps[0], stored.Caps[1], stored.Caps[2], create,
                                    kernel.Kernel_Cap(17), kernel.Kernel_Cap(27)});
    // Two of the names run over two literals that the language joins into one. A comma lost
    // between two names would join them the same way without an error.
    Expect_Passed(report, {"the builder refuses a process with no name",
                           "the builder refuses a name of 65 bytes",
                           "the builder refuses an image that is no executable",
                           "the builder refuses no image region",
                           "the builder refuses an image region shorter than its size",
                           "the builder refuses a part past the region",
                           "the builder refuses a part of no bytes",
                           "a built process starts once, and takes no caps after",
                           "exec starts from its image and publishes itself",
                           "a program that publishes itself starts with the caps of its set",
                           "a program is installed from its stream",
                           "the command registry starts from its image and publishes itself",
                           "the registry keeps exec's program under its name",
                           "a program found by name takes its launch call",
                           "a launch call of six caps comes in parts of four",
                           "a manifest line that does not parse refuses the launch with its reason",
                           "the commands cap finds what the registry keeps",
                           "the registry finds a name whatever the case of its letters",
                           "a find cap derived from it works",
                           "the registry refuses an unknown name",
                           "the registry refuses a name of no bytes",
                           "the registry refuses a name of 65 bytes",
                           "the registry refuses the removal of an unknown name",
                           "a program's cap reaches its new image after an update",
                           "an update of a name not kept installs it",
                           "a program started without a launch call that serves without "
                           "publishing is answered with no interface once it waits",
                           "a program launched in the launcher's own bank starts there, and "
                           "the bank lives on",
                           "a removed program is found no more, and its cap refuses",
                           "exec refuses a name kept already",
                           "exec refuses an image that is no executable",
                           "exec refuses a program with no name",
                           "exec refuses a program with no image",
                           "exec refuses the removal of an unknown name",
                           "exec still serves after the refusals"});
    // EXPECT and not ASSERT, so that the store is still looked at when the builder has died.
    EXPECT_TRUE(kernel.Alive(builder)) << Reports();
    EXPECT_TRUE(kernel.Alive(store));
}

} // namespace
