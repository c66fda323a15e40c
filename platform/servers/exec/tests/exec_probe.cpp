// The probe of exec's and the command registry's test. It plays init's part and then a user's:
// it starts exec and the command registry from their images through the process builder, as
// init starts them, installs programs in exec from image streams (Glemmer, which publishes
// itself, and Fennow, which takes a launch call), keeps Fennow in the registry and launches it
// found by name with a manifest in parts of four caps, and drives the refusals of all three.
//
// Its launch call brings: the create-endpoint cap, the builder's Launch_Image and its second
// interface, the store's bank, region maker and images (1 exec, 2 the command registry, 3
// Glemmer, 4 Fennow, 5 a file that is no executable), Corvash's Create, kernel caps 17 and 27.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "library/interfaces/caps/cap_set_client.hpp"
#include "library/interfaces/caps/constructor_client.hpp"
#include "library/interfaces/commands/exec_client.hpp"
#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/commands/registry_client.hpp"
#include "library/interfaces/modules/built_process_client.hpp"
#include "library/interfaces/modules/image_region_client.hpp"
#include "library/interfaces/modules/process_builder_2_client.hpp"
#include "library/interfaces/modules/process_builder_client.hpp"
#include "library/interfaces/modules/region_maker_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/process_control_client.hpp"
#include "library/interfaces/screens/surface_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/server/server.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
namespace M = Vorn::Interfaces::Modules;
namespace I = Vorn::Interfaces;
using namespace Vorn::Testing::Standin_Probe;

// Checks the process builder, exec and the command registry by calling them as their users do, in
// one fixed sequence. main puts the caps of its launch call into given, where the helpers find
// them by position. Each Check runs a lambda that answers pass or fail and puts what it saw in its
// argument. Later checks lean on earlier ones: exec_cap, registry_cap and fennow_program are made
// once and used further on, and the expected program counts hold only in this order. A client is
// set to 0, not closed, where the cap it holds is still needed.
Vorn::Server::Server_Context context;
std::vector<Cap> given;
// A place past the end of the launch call answers 0, no cap, so a short call shows as failed
// checks and not as a read past the vector.
Cap Given(std::size_t i) {
    return i < given.size() ? given[i] : Cap{0};
}
// Positions in given, so the order must stay that of the caps in the launch call.
enum Caps : std::size_t {
    Create_Endpoint,
    Builder,
    Builder_2,
    Bank,
    Maker,
    Images,
    Corvash,
    Kernel_17,
    Derive,
};
// The numbers are sent to the store as they stand, so they must match its own, which start at 1.
enum Image : Word { Exec_Image = 1, Registry_Image, Glemmer_Image, Fennow_Image, Junk_Image };

// The image N of the store, as an Image_Region cap.
Cap Image_Region(Image n) {
    // The image's number goes as the one word of the call and one cap is taken back; an answer
    // without a cap becomes 0.
    const Raw_Answer answer = Raw_Call(Given(Images), {n}, 1);
    return answer.Caps.empty() ? Cap{0} : answer.Caps[0];
}

// A reader over image N's bytes: the kernel region beneath it, read from its start.
Cap Image_Stream(Image n) {
    M::Image_Region::Client::Image_Region_Client region(Image_Region(n));
    auto kernel = region.Storage_Region();
    auto reader = kernel.Read();
    // The reader's cap is the result, so the reader is emptied and not closed, while the two
    // regions it was reached through are closed.
    const Cap cap = reader.Get_Interface();
    reader.Initialize(0);
    kernel.Close();
    region.Close();
    return cap;
}

// A cap set of Corvash's holding the caps.
Cap Cap_Set(std::initializer_list<Cap> caps) {
    I::Caps::Constructor::Client::Constructor_Client corvash;
    // Only Create is called, so the client is made from that one method cap.
    const std::array<Cap, 1> create{Given(Corvash)};
    corvash.Initialize_From_Method_Caps(create);
    const Cap set = corvash.Create();
    corvash.Initialize(0);
    I::Caps::Cap_Set::Client::Cap_Set_Client client(set);
    // exec takes the caps out by position, so the order of appending is the order in which the
    // program gets them.
    for (const Cap cap : caps)
        client.Append(cap);
    const Cap kept = client.Get_Interface();
    client.Initialize(0);
    return kept;
}

// Waits a millisecond, as a program waits: a receive that nothing answers within the time.
void Pause() {
    Vorn::Server::Receive_Message_Within(context, 1'000'000);
}

// The published interface asked for once, as restore asks a program it had started: the kernel
// answers when the program has published, first waits in a receive, or has ended.
Cap Published_Once(Cap control) {
    std::array<Cap, 1> method{};
    // Only the first method cap of the control is asked for, the one that answers the published
    // interface.
    SC::Get_Interface_Caps(control, method);
    Inv::Invocation_Record record;
    SC::Initialize_Send(record, method[0]);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    // Deleted before the answer is looked at, so a failed call leaves no method cap behind.
    SC::Delete_Cap(method[0]);
    // A failed call and an answer without a cap both come out as 0.
    return !Inv::Failed(record) && Inv::Sent_Cap_Count(record) > 0 ? record.Caps[0] : 0;
}

// What the process publishes once it has, asked as init asks a started program; 0 when it
// does not within the tries.
Cap Published(Cap control) {
    // 5000 tries with a millisecond's pause after each come to about five seconds, the bound for a
    // program that does not publish.
    for (int attempt = 0; attempt < 5000; ++attempt) {
        if (const Cap published = Published_Once(control); published != 0)
            return published;
        Pause();
    }
    return 0;
}

// Starts a program from its image as init starts exec and the command registry: Launch_Image,
// the caps one by one, the start, and what the process then publishes.
Cap Start_From_Image(std::string_view name, Image image, std::initializer_list<Cap> caps) {
    M::Process_Builder::Client::Process_Builder_Client builder;
    const std::array<Cap, 1> launch_image{Given(Builder)};
    builder.Initialize_From_Method_Caps(launch_image);
    auto built = builder.Launch_Image(name, Image_Region(image), Given(Bank));
    builder.Initialize(0);
    // A cap's place in the list decides its number in the new process, so a 0 is added like the
    // others to hold the place of a cap that is not given.
    for (const Cap cap : caps)
        built.Add_Cap(cap);
    const Cap control = built.Start();
    built.Close();
    return Published(control);
}

// Begins as a failure: Status is 1 until a reply has been read, so a caller can test for 0 alone.
// Reason is filled only when the status read is not 0.
struct Launch_Reply {
    bool Error = false;
    Word Status = 1;
    std::vector<Cap> Caps;
    std::string Reason;
};

// A launch call as init makes one: the manifest's lines, the caps in parts of four.
Launch_Reply Call_To_Launch(Cap launch, std::string_view manifest, const std::vector<Cap>& caps,
                            int result_caps) {
    // One buffer serves all calls and both directions: it takes the launch data out and brings a
    // refusal's reason back. It is cleared each time, so that nothing of an earlier call is left
    // behind the new manifest.
    static std::array<std::uint8_t, 4096> data{};
    data.fill(0);
    // The launch data: the manifest as item 1 (its length, its bytes, zeros to 4 bytes).
    const auto length = static_cast<std::uint32_t>(manifest.size());
    // The manifest must fit in the 4092 bytes after its length. Fennow_Manifest is 44 bytes: the
    // length word holds 44, the text lies in bytes 4 to 47, and zeros follow.
    std::memcpy(data.data(), &length, 4);
    std::memcpy(data.data() + 4, manifest.data(), manifest.size());
    Inv::Invocation_Record record;
    SC::Initialize_Send(record, launch);
    SC::Send_Buffer(record, static_cast<Word>(data.size()), data.data(), true);
    SC::Send_Caps(record, caps);
    SC::Receive_Words(record, 2);
    SC::Receive_Caps(record, result_caps);
    SC::Invoke_Capability(record);
    Launch_Reply reply;
    reply.Error = Inv::Failed(record);
    // An error reply has no words or caps to read, so the fields keep their first values.
    if (reply.Error)
        return reply;
    reply.Status = SC::Get_Word_32(record, 0);
    for (int i = 0; i < Inv::Sent_Cap_Count(record); ++i)
        reply.Caps.push_back(record.Caps[static_cast<std::size_t>(i)]);
    if (reply.Status != 0) {
        // The second word is the length of the reason, which lies at the start of data, over the
        // manifest. The cut at 512 keeps the read inside the buffer whatever length the reply
        // gives.
        const Word said = std::min<Word>(SC::Get_Word_32(record, 1), 512);
        reply.Reason.assign(reinterpret_cast<const char*>(data.data()), said);
    }
    return reply;
}

// From here on the plain name Image means this function, which hides the enum above; the
// enumerators can still be used by name.
std::string Image(const Launch_Reply& reply) {
    return reply.Error ? "an error reply"
                       : "status " + std::to_string(reply.Status) + ", " +
                             std::to_string(reply.Caps.size()) + " caps, '" + reply.Reason + "'";
}

// Fennow's launch: its two roles.
constexpr std::string_view Fennow_Manifest = "c Caps.Create_Endpoint\nc Time.Clock_Service\n";

// Takes the cap over and closes it. The read has room for 16 bytes, so an answer of 0 is the
// stream's doing and not the buffer's.
bool Null_Stream_Reads_Nothing(Cap stream) {
    I::Streams::Stream::Client::Stream_Client client(stream);
    std::array<std::uint8_t, 16> bytes{};
    const bool empty = client.Read(bytes) == 0;
    client.Close();
    return empty;
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    // Filled before the first use of Given, which would answer 0 for each cap until then.
    given = call.Caps;
    SC::Use_Capabilities(Given(Create_Endpoint), 0, 0, 0);

    // The process builder's refusals ------------------------------------------------------------
    M::Process_Builder::Client::Process_Builder_Client builder;
    const std::array<Cap, 1> launch_image{Given(Builder)};
    builder.Initialize_From_Method_Caps(launch_image);
    M::Process_Builder_2::Client::Process_Builder_2_Client builder_2(Given(Builder_2));
    struct Refusal {
        const char* What;
        std::function<void()> Call;
    };
    // One byte more than the 64 that exec's Max_Name allows; the builder and the registry are
    // tried with it.
    const std::string long_name(65, 'n');
    // Each call here has to throw. One that goes through closes what it made, and the loop below
    // then reads "none" and fails the check.
    const Refusal builder_refusals[] = {
        {"a process with no name",
         [&] { builder.Launch_Image("", Image_Region(Fennow_Image), Given(Bank)).Close(); }},
        {"a name of 65 bytes",
         [&] { builder.Launch_Image(long_name, Image_Region(Fennow_Image), Given(Bank)).Close(); }},
        {"an image that is no executable",
         [&] { builder.Launch_Image("junk", Image_Region(Junk_Image), Given(Bank)).Close(); }},
        {"no image region", [&] { builder.Launch_Image("none", 0, Given(Bank)).Close(); }},
        {"an image region shorter than its size",
         [&] {
             // The part starts at page 0 and claims 1 GiB, far more than the region of Fennow's
             // image holds.
             builder_2.Launch_Part("short", Image_Region(Fennow_Image), 0, 0x4000'0000, Given(Bank))
                 .Close();
         }},
        {"a part past the region",
         [&] {
             // Only one page long, but it starts at page 0x10000, which is 256 MiB into the
             // region.
             builder_2.Launch_Part("past", Image_Region(Fennow_Image), 0x10000, 4096, Given(Bank))
                 .Close();
         }},
        {"a part of no bytes",
         [&] {
             builder_2.Launch_Part("empty", Image_Region(Fennow_Image), 0, 0, Given(Bank)).Close();
         }},
    };
    for (const Refusal& refusal : builder_refusals)
        Check(std::string("the builder refuses ") + refusal.What, [&](std::string& what) {
            what = Failure(refusal.Call);
            return what != "none";
        });
    Check("a built process starts once, and takes no caps after", [&](std::string& what) {
        auto built = builder.Launch_Image("Fennow", Image_Region(Fennow_Image), Given(Bank));
        const auto started = built.Start_Command();
        // Start_Command has already started the process, so the other way to start it must fail
        // too, as must a cap that comes too late to be passed on.
        const std::string again = Failure([&] { built.Start(); });
        const std::string add = Failure([&] { built.Add_Cap(Given(Create_Endpoint)); });
        what = "start again: " + again + "; add: " + add;
        // The process waits for its launch call: it is given one, so that it runs and ends.
        const Launch_Reply reply =
            Call_To_Launch(started.Launch, Fennow_Manifest, {Given(Create_Endpoint), 0}, 2);
        built.Close();
        return again != "none" && add != "none" && reply.Status == 0;
    });

    // exec, started as init starts it -----------------------------------------------------------
    M::Region_Maker::Client::Region_Maker_Client maker(Given(Maker));
    // Room for four images of exec's largest size, 64 MiB each. The registry gets a single page.
    auto exec_region = maker.Create(256 * 1024 * 1024);
    auto registry_region = maker.Create(4096);
    Cap exec_cap = 0;
    Check("exec starts from its image and publishes itself", [&](std::string& what) {
        // These become caps 2 to 8 of the new process and must keep the order of exec's Caps
        // constants: the 0 is its console at 3, and the region has to land at 5.
        exec_cap = Start_From_Image("exec", Exec_Image,
                                    {Given(Create_Endpoint), 0, Given(Builder),
                                     exec_region.Get_Interface(), Given(Bank), Given(Builder_2),
                                     Given(Kernel_17)});
        what = "published " + std::to_string(exec_cap);
        return exec_cap != 0;
    });
    I::Commands::Exec::Client::Exec_Client exec(exec_cap);

    Cap glemmer_surface = 0;
    Check("a program that publishes itself starts with the caps of its set",
          [&](std::string& what) {
              // Two different launches: exec's installs the image under a name, and the one on the
              // program it answers starts a process, with 0 for exec's own bank.
              auto program = exec.Launch("Glemmer", Image_Stream(Glemmer_Image),
                                         Cap_Set({Given(Create_Endpoint)}));
              auto control = program.Launch(0);
              // Asked once, without the tries of Published: the kernel holds its answer until
              // Glemmer has published, so a 0 here is a failure and not a matter of time.
              glemmer_surface = Published_Once(control.Get_Interface());
              control.Close();
              program.Close();
              if (glemmer_surface == 0) {
                  what = "nothing published";
                  return false;
              }
              I::Screens::Surface::Client::Surface_Client surface(glemmer_surface);
              const auto size = surface.Get_Size();
              surface.Initialize(0);
              what = std::to_string(size.Width) + " x " + std::to_string(size.Height);
              return size.Width == 320 && size.Height == 200;
          });

    Cap fennow_program = 0;
    Check("a program is installed from its stream", [&](std::string& what) {
        // Installed without a cap set, since Fennow gets its caps from a launch call.
        auto program = exec.Launch("Fennow", Image_Stream(Fennow_Image), 0);
        // Kept beyond this check: the registry is given it, and the update check later launches
        // through it.
        fennow_program = program.Get_Interface();
        program.Initialize(0);
        const std::string metadata = [&] {
            I::Processes::Launch::Client::Launch_Client client(fennow_program);
            const std::string text = client.Metadata();
            client.Initialize(0);
            return text;
        }();
        what = "metadata '" + metadata + "', " + std::to_string(exec.Program_Count()) + " programs";
        // Two, because Glemmer was installed before, and closing its client let go of a cap
        // without removing the program.
        return metadata == "Fennow" && exec.Program_Count() == 2;
    });

    // The command registry, started as init starts it ------------------------------------------
    Cap registry_cap = 0;
    Check("the command registry starts from its image and publishes itself",
          [&](std::string& what) {
              // The first five places are those of exec's list, again without a console.
              registry_cap = Start_From_Image("command", Registry_Image,
                                              {Given(Create_Endpoint), 0, Given(Builder),
                                               registry_region.Get_Interface(), Given(Bank)});
              what = "published " + std::to_string(registry_cap);
              return registry_cap != 0;
          });
    I::Commands::Registry::Client::Registry_Client registry(registry_cap);
    Check("the registry keeps exec's program under its name", [&](std::string&) {
        // A refused Add throws, so coming back from it is the pass.
        registry.Add("Fennow", fennow_program);
        return true;
    });

    // Finds Fennow through the lookup it is given, has a process started that waits, and makes the
    // launch call on the cap that came back, which works after command is closed. As it takes a
    // Lookup_Object, the registry, its commands cap and a derived cap all go the same way. Four
    // result caps are allowed, so more than the two expected would show.
    const auto launch_by_name = [&](I::Commands::Lookup::Lookup_Object& finder,
                                    std::string_view manifest, const std::vector<Cap>& caps) {
        auto command = finder.Find("Fennow");
        const Cap launch = command.Launch_Command(0);
        command.Close();
        return Call_To_Launch(launch, manifest, caps, 4);
    };
    Check("a program found by name takes its launch call", [&](std::string& what) {
        const Launch_Reply reply =
            launch_by_name(registry, Fennow_Manifest, {Given(Create_Endpoint), 0});
        what = Image(reply);
        // The count is tested first, so Caps[0] is read only when it is there.
        return reply.Status == 0 && reply.Caps.size() == 2 &&
               Null_Stream_Reads_Nothing(reply.Caps[0]);
    });
    Check("a launch call of six caps comes in parts of four", [&](std::string& what) {
        // Line n of the manifest goes with cap n. The clock's 0 is thus the fifth cap and comes in
        // the second part, so the two roles Fennow knows are split over both parts, and a launch
        // that read only the first four would miss one.
        const Launch_Reply reply = launch_by_name(
            registry,
            "c Caps.Create_Endpoint\nc Extra_1\nc Extra_2\nc Extra_3\nc Time.Clock_Service\nc "
            "Extra_4\n",
            {Given(Create_Endpoint), Given(Bank), Given(Bank), Given(Bank), 0, Given(Bank)});
        what = Image(reply);
        return reply.Status == 0 && reply.Caps.size() == 2;
    });
    Check("a manifest line that does not parse refuses the launch with its reason",
          [&](std::string& what) {
              const Launch_Reply reply = launch_by_name(
                  registry, "c Caps.Create_Endpoint\nno kind\n", {Given(Create_Endpoint)});
              what = Image(reply);
              // An error reply also leaves Status at 1, so Error is tested apart: the launch must
              // be answered, with a status and a reason, and not merely fail.
              return !reply.Error && reply.Status != 0 && !reply.Reason.empty();
          });
    Check("the commands cap finds what the registry keeps", [&](std::string& what) {
        // The same launch as through the registry itself, but through the separate lookup that
        // Commands answers.
        auto finder = registry.Commands();
        const Launch_Reply reply =
            launch_by_name(finder, Fennow_Manifest, {Given(Create_Endpoint), 0});
        finder.Close();
        what = Image(reply);
        return reply.Status == 0;
    });
    Check("the registry finds a name whatever the case of its letters", [&](std::string& what) {
        for (const std::string_view name : {"fennow", "FENNOW", "fEnNoW"}) {
            auto command = registry.Find(name);
            const bool found = command.Get_Interface() != 0;
            command.Close();
            if (!found) {
                what = std::string(name) + " not found";
                return false;
            }
        }
        // A near miss must still fail, or a lookup that answered any name at all would pass the
        // loop above.
        what = Failure([&] { registry.Find("fennox").Close(); });
        return what != "none";
    });
    Check("a find cap derived from it works", [&](std::string& what) {
        auto finder = registry.Commands();
        Inv::Invocation_Record record;
        // The kernel cap is sent the find cap and answers one derived from it. finder is closed
        // before the child is used, so the child has to work without the client it came from.
        SC::Initialize_Send(record, Given(Derive));
        SC::Send_Cap(record, finder.Get_Interface());
        SC::Receive_Caps(record, 1);
        SC::Invoke_Capability(record);
        finder.Close();
        if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1) {
            what = "no derived cap";
            return false;
        }
        I::Commands::Lookup::Client::Lookup_Client child(record.Caps[0]);
        const Launch_Reply reply =
            launch_by_name(child, Fennow_Manifest, {Given(Create_Endpoint), 0});
        child.Close();
        what = Image(reply);
        return reply.Status == 0;
    });
    // Names of 0 and 65 bytes try both ends of the length rule on Add, while Find and Remove are
    // tried with a name that was not added.
    const Refusal registry_refusals[] = {
        {"an unknown name", [&] { registry.Find("Nimbrel").Close(); }},
        {"a name of no bytes", [&] { registry.Add("", fennow_program); }},
        {"a name of 65 bytes", [&] { registry.Add(long_name, fennow_program); }},
        {"the removal of an unknown name", [&] { registry.Remove("Nimbrel"); }},
    };
    for (const Refusal& refusal : registry_refusals)
        Check(std::string("the registry refuses ") + refusal.What, [&](std::string& what) {
            what = Failure(refusal.Call);
            return what != "none";
        });

    // exec's updates, removals and refusals ----------------------------------------------------
    Check("a program's cap reaches its new image after an update", [&](std::string& what) {
        // exec puts the new image into the Program that is kept already, so fennow_program, given
        // out at the first install, must start the new image without being fetched again.
        auto updated = exec.Update("Fennow", Image_Stream(Fennow_Image), 0);
        const bool same = updated.Get_Interface() != 0;
        updated.Close();
        I::Processes::Launch::Client::Launch_Client old(fennow_program);
        const Cap launch = old.Launch_Command(0);
        old.Initialize(0);
        const Launch_Reply reply =
            Call_To_Launch(launch, Fennow_Manifest, {Given(Create_Endpoint), 0}, 2);
        what = Image(reply);
        return same && reply.Status == 0;
    });
    Check("an update of a name not kept installs it", [&](std::string& what) {
        // Update takes a new name as well as a kept one, where Launch refuses a kept one.
        // copy_test is the third program, beside Glemmer and Fennow.
        auto copy = exec.Update("copy_test", Image_Stream(Fennow_Image), 0);
        copy.Close();
        what = std::to_string(exec.Program_Count()) + " programs";
        return exec.Program_Count() == 3;
    });
    Check("a program started without a launch call that serves without publishing is "
          "answered with no interface once it waits",
          [&](std::string& what) {
              auto found = exec.Find("Fennow");
              // Launch, not Launch_Command: no launch call follows, and Fennow has no caps either,
              // as it was installed without a set.
              auto control = found.Launch(0);
              // Asked once on purpose. Published would end in the same 0 after all its tries, and
              // would not show that the kernel answers as soon as the program waits.
              const Cap published = Published_Once(control.Get_Interface());
              control.Close();
              found.Close();
              what = "published " + std::to_string(published);
              return published == 0;
          });
    Check("a program launched in the launcher's own bank starts there, and the bank lives on",
          [&](std::string& what) {
              auto found = exec.Find("Fennow");
              // exec hands this bank to the builder in place of its own, then deletes the cap it
              // was sent.
              auto control = found.Launch(Vorn::System_Calls::Own_Bank::Cap());
              const bool started = control.Get_Interface() != 0;
              // The answer is not used. The call holds the probe here until the program has
              // published, waits or has ended, before its control is closed.
              Published_Once(control.Get_Interface());
              control.Close();
              found.Close();
              // A bank taken for the store's would have been destroyed, and this probe with it.
              what = started ? "started" : "not started";
              return started && exec.Program_Count() > 0;
          });
    Check("a removed program is found no more, and its cap refuses", [&](std::string& what) {
        // Fetched before the removal, so it still leads to the Program, which exec keeps marked as
        // removed: the launch fails in Check_Kept, while the new Find fails because the name is
        // passed over. Fennow and copy_test are the two left.
        auto found = exec.Find("Glemmer");
        exec.Remove("Glemmer");
        const std::string find = Failure([&] { exec.Find("Glemmer").Close(); });
        const std::string launch = Failure([&] { found.Launch(0).Close(); });
        found.Close();
        what = "find: " + find + "; launch: " + launch;
        return find != "none" && launch != "none" && exec.Program_Count() == 2;
    });
    // The installs stop at different steps: a kept name, an empty name and a missing image before
    // a byte is read, and the junk image once its stream has been read to the end. None of them
    // gets as far as taking region pages or adding a program.
    const Refusal exec_refusals[] = {
        {"a name kept already",
         [&] { exec.Launch("Fennow", Image_Stream(Fennow_Image), 0).Close(); }},
        {"an image that is no executable",
         [&] { exec.Launch("junk", Image_Stream(Junk_Image), 0).Close(); }},
        {"a program with no name", [&] { exec.Launch("", Image_Stream(Fennow_Image), 0).Close(); }},
        {"a program with no image", [&] { exec.Launch("nothing", 0, 0).Close(); }},
        {"the removal of an unknown name", [&] { exec.Remove("Nimbrel"); }},
    };
    for (const Refusal& refusal : exec_refusals)
        Check(std::string("exec refuses ") + refusal.What, [&](std::string& what) {
            what = Failure(refusal.Call);
            return what != "none";
        });
    Check("exec still serves after the refusals", [&](std::string& what) {
        // The count must still be the two that the removal left; a refused install that kept its
        // program after all would show here.
        what = std::to_string(exec.Program_Count()) + " programs";
        return exec.Program_Count() == 2;
    });
    Finish(call);
}
