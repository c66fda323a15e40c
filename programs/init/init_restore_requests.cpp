// Restore's requests: the exec and command-registry starts, launches on restore's behalf, file
// copies, hand-overs and the two exec tests.
#include "programs/init/init_restore_requests.hpp"

#include <algorithm>
#include <cstring>

#include "library/interfaces/commands/exec.hpp"
#include "library/interfaces/commands/registry.hpp"
#include "library/interfaces/modules/built_process_client.hpp"
#include "library/interfaces/modules/image_region_client.hpp"
#include "library/interfaces/modules/process_builder_client.hpp"
#include "library/interfaces/modules/region_maker_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/process_control.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/init/init_boot_modules.hpp"
#include "programs/init/init_cap_requests.hpp"
#include "programs/init/init_library.hpp"

namespace Vorn::Init::Restore_Requests {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
namespace M = Vorn::Interfaces::Modules;
namespace Region_Client = M::Image_Region::Client;
namespace Maker_Client = M::Region_Maker::Client;
namespace Builder_Client = M::Process_Builder::Client;
namespace Process_Client = M::Built_Process::Client;
namespace Reader_Client = Vorn::Interfaces::Streams::Reader::Client;
namespace Launch_Client = Vorn::Interfaces::Processes::Launch::Client;
using Inv::Error_Kind;
using Inv::Invocation_Flag;

namespace {

constexpr std::size_t Page_Size = 4096;
// 4 GiB, or 1,048,576 pages of 4096 bytes. This is one more than a 32-bit value can hold, so the
// constant has to stay 64 bits wide.
constexpr std::uint64_t Program_Region_Size = 0x1'0000'0000;
// Shared by the interface fetch and by the registry's lookup poll. A registry that answers on the
// fourth fetch and never shows its second method costs three waits plus four, seven in all.
constexpr int Interface_Tries = 4;
constexpr Cap Exec_Kernel_Cap = 17;
// Cuts the name only in the failure line; the launcher is sent the whole text.
constexpr std::size_t Shown_Name = 64;
constexpr std::string_view Registry_Text = "command";
// What init takes from exec and the command registry: the three method caps of the started
// process's control, whose first (Published_Interface) answers the program's own interface;
// of exec's, its launch, console and update methods, of the registry's, its find, its second
// method (Add, restore's for action 1) and the method that answers the commands cap.
namespace Control = Vorn::Interfaces::Processes::Process_Control;
namespace Exec_I = Vorn::Interfaces::Commands::Exec;
namespace Registry_I = Vorn::Interfaces::Commands::Registry;
constexpr std::size_t Exec_Methods = Control::Process_Control_Method_Count;
constexpr std::size_t Exec_Service_Methods = Exec_I::Exec_Method_Count;
constexpr std::size_t Exec_Launch_Method = Exec_I::Launch_Slot;
constexpr std::size_t Exec_Console_Method = Exec_I::Console_Slot;
constexpr std::size_t Exec_Update_Method = Exec_I::Update_Slot;
constexpr std::size_t Registry_Methods = Control::Process_Control_Method_Count;
constexpr std::size_t Registry_Service_Methods = Registry_I::Registry_Method_Count;
constexpr std::size_t Registry_Find_Method = Registry_I::Find_Slot;
constexpr std::size_t Registry_Second_Method = Registry_I::Add_Slot;
constexpr std::size_t Registry_Commands_Method = Registry_I::Commands_Slot;
// The positions the boot's protocol fixes: the fourth to sixth of exec's six methods, the first,
// second and fourth of the registry's four.
static_assert(Exec_Methods == 3 && Exec_Service_Methods == 6 && Exec_Launch_Method == 3 &&
              Exec_Console_Method == 4 && Exec_Update_Method == 5);
static_assert(Registry_Service_Methods == 4 && Registry_Find_Method == 0 &&
              Registry_Second_Method == 1 && Registry_Commands_Method == 3);
// The step of the exec copy test after which it passes.
constexpr Word Last_Copy_Step = 5;
// The test bank of the forward test: a limit and a size.
constexpr std::uint64_t Test_Bank_Limit = 1024;
constexpr Word Test_Bank_Size = 16;

// State that outlives a single call of the loop. Reset replaces it as a whole, so the bank source
// is made again by the next request after a reset.
struct Loop_State {
    Handed_Over Kept{};
    bool Bank_Source_Made = false;
};
Loop_State state{};

// A cap that was not sent reads as 0, so callers handle "absent" and "sent as null" in the same
// way.
Cap Call_Cap(const Call& call, int index) {
    return index < call.Cap_Count ? call.Caps[static_cast<std::size_t>(index)] : Cap{0};
}

// The image: pieces of up to a page from the stream, each written as the next page of the
// region from its first page on, zero-padded. Writing stops at the last page of the region the
// announced size asked for, even when the stream goes on.
void Copy_Image(Cap stream, Region_Client::Image_Region_Client& region, std::uint64_t size) {
    // Rounds up to whole pages: 4096 bytes give 1 page, 4097 give 2, and 0 gives none, in which
    // case nothing is read.
    const std::uint64_t pages = (size + Page_Size - 1) / Page_Size;
    const std::uint64_t first = Region_Client::First_Page(region);
    if (Region_Client::Last_Call_Failed())
        return;
    Reader_Client::Reader_Client reader{};
    Reader_Client::Initialize(reader, stream);
    const std::span<std::uint8_t> page = Page_Buffer();
    for (std::uint64_t written = 0; written < pages; ++written) {
        // A short read still uses up a whole page. With a 4096-byte buffer, a read of 100 bytes is
        // followed by 3996 zeros and the next read lands on the next page, so the image stays
        // contiguous only while reads before the last one are full.
        const std::uint64_t count = Reader_Client::Read(reader, page);
        // The end of the stream and a failed read both stop the copy quietly; the remaining pages
        // are not written and the caller is not told.
        if (Reader_Client::Last_Call_Failed() || count == 0)
            break;
        // The buffer is reused for each page, so without the fill the tail of a short page would
        // carry bytes of the page before it.
        std::fill(page.begin() + static_cast<std::ptrdiff_t>(count), page.end(), std::uint8_t{0});
        Region_Client::Write_Page(region, first + written, page);
    }
    Reader_Client::Close(reader);
}

// The regions of a start: the image region of the announced size, filled from the stream, and
// the program's own region.
struct Start_Regions {
    Region_Client::Image_Region_Client Image{};
    Region_Client::Image_Region_Client Program{};
};

// Word 0 of the call is the image size in bytes and its second cap is the stream. The caller owns
// both regions and closes them after the launch.
Start_Regions Make_Start_Regions(const Call& call) {
    Start_Regions regions;
    Maker_Client::Region_Maker_Client maker{};
    Maker_Client::Initialize(maker, Cap_Requests::Bank_Source_Regions());
    regions.Image = Maker_Client::Create(maker, call.Word_0);
    regions.Program = Maker_Client::Create(maker, Program_Region_Size);
    maker.Interface = 0; // the bank source's region maker stays
    Maker_Client::Close(maker);
    // The copy finishes before the regions are returned, so the builder is never handed a
    // half-filled image by the starts.
    Copy_Image(Call_Cap(call, 1), regions.Image, call.Word_0);
    return regions;
}

// Invokes the builder for a new process of the image, gives it the caps and starts it.
Cap Launch_Image(Cap builder, std::string_view name, Cap image_region, Cap bank,
                 std::span<const Cap> caps) {
    Builder_Client::Process_Builder_Client client{};
    const std::array<Cap, 1> method{builder};
    // The builder cap itself is the client's single method. The client is not closed here, and the
    // same cap serves both the exec start and the registry start.
    Builder_Client::Initialize_From_Method_Caps(client, method);
    Process_Client::Built_Process_Client process =
        Builder_Client::Launch_Image(client, name, image_region, bank);
    // A launch that reports success but yields no interface counts as a failure too.
    if (Builder_Client::Last_Call_Failed() || process.Interface == 0) {
        Process_Client::Close(process);
        return 0;
    }
    // The caps go in one by one in the order of the span, and all of them before Start.
    for (const Cap cap : caps)
        Process_Client::Add_Cap(process, cap);
    const Cap started = Process_Client::Start(process);
    // Read before Close, since the status belongs to the last client call and Close is another
    // one.
    const bool failed = Process_Client::Last_Call_Failed();
    Process_Client::Close(process);
    return failed ? Cap{0} : started;
}

// Invokes the cap with nothing for caps, up to four times with waits after each failure.
bool Fetch_Caps_With_Retries(Cap cap, std::span<Cap> out) {
    // A wait also follows the last failure, so giving up takes four waits.
    for (int attempt = 0; attempt < Interface_Tries; ++attempt) {
        Invocation_Record record;
        SC::Initialize_Send(record, cap);
        SC::Receive_Caps(record, static_cast<int>(out.size()));
        SC::Invoke_Capability(record);
        // An invocation that succeeds but brings no cap, or a null first cap, is tried again like
        // a failed one.
        if (!Inv::Failed(record) && Inv::Sent_Cap_Count(record) > 0 && record.Caps[0] != 0) {
            // Clears entries the answer does not fill. When all tries fail, the output is left
            // untouched, which is why callers pass arrays that start at zero.
            std::fill(out.begin(), out.end(), Cap{0});
            SC::Copy_Received_Caps(record, 0, out);
            return true;
        }
        Sleep(Short_Wait);
    }
    return false;
}

void Delete_All(std::span<const Cap> caps) {
    for (const Cap cap : caps)
        SC::Delete_Cap(cap);
}

// Restore's first call with caps ends here. Exec is built from the streamed image, then its
// interface is followed step by step until its launch, console and update caps can be kept for
// later requests.
void Start_Exec(const Call& call) {
    const Boot_Modules::Interfaces& modules = Boot_Modules::Kept();
    Start_Regions regions = Make_Start_Regions(call);
    Cap_Requests::Granted granted;
    // The requested caps are answered as privileged and go into the set before the fixed ones
    // below, so the fixed caps come after however many were requested.
    Cap_Requests::Answer_Cap_Request(Call_Cap(call, 0), granted, true);
    for (const Cap cap : {modules.Console_1, modules.Builder, regions.Program.Interface,
                          Cap_Requests::Bank_Source(), modules.Builder_2, Exec_Kernel_Cap})
        granted.Add(cap);
    const Cap exec =
        Launch_Image(modules.Builder, "exec", regions.Image.Interface, Cap_Requests::Bank_Source(),
                     std::span<const Cap>(granted.Caps.data(), granted.Count));
    // The launch is over, whether it worked or not, so init gives up its hold on both regions
    // here.
    Region_Client::Close(regions.Image);
    Region_Client::Close(regions.Program);

    std::array<Cap, Exec_Methods> methods{};
    std::array<Cap, 3> services{};
    std::array<Cap, Exec_Service_Methods> programs{};
    bool found = false;
    if (exec != 0) {
        // Three levels are walked: the started process gives its control methods, the first of
        // these answers the services, and the first service gives exec's six methods.
        SC::Get_Interface_Caps(exec, methods);
        if (Fetch_Caps_With_Retries(methods[0], services)) {
            SC::Get_Interface_Caps(services[0], programs);
            // Only the launch cap decides success; a missing console or update cap is stored as 0
            // and noticed by the code that needs it.
            found = programs[Exec_Launch_Method] != 0;
        }
    }
    if (!found) {
        Put_Default("unable to find exec interface\n");
        // Nothing is stored on this path, so after a Reset the three exec caps stay 0 and the exec
        // tests report that there is no Update cap.
        Delete_All(programs);
        return;
    }
    state.Kept.Exec_Launch = programs[Exec_Launch_Method];
    state.Kept.Exec_Console = programs[Exec_Console_Method];
    state.Kept.Exec_Update = programs[Exec_Update_Method];
}

// Follows the same path as the start of exec, but does not return early when the interface is
// missing: whatever was found is stored, and a line is printed for each thing that is not there.
void Start_Command_Registry(const Call& call) {
    const Boot_Modules::Interfaces& modules = Boot_Modules::Kept();
    Start_Regions regions = Make_Start_Regions(call);
    Cap_Requests::Granted granted;
    Cap_Requests::Answer_Cap_Request(Call_Cap(call, 0), granted, true);
    // The registry gets four fixed caps; exec also gets the second builder and the kernel cap.
    for (const Cap cap : {modules.Console_1, modules.Builder, regions.Program.Interface,
                          Cap_Requests::Bank_Source()})
        granted.Add(cap);
    const Cap registry = Launch_Image(modules.Builder, "command", regions.Image.Interface,
                                      Cap_Requests::Bank_Source(),
                                      std::span<const Cap>(granted.Caps.data(), granted.Count));
    Region_Client::Close(regions.Image);
    Region_Client::Close(regions.Program);
    // Set even when the launch failed, so the registry is started at most once per Reset. A later
    // call with the text "command" is then handled by its action code.
    state.Kept.Registry_Started = true;

    std::array<Cap, Registry_Methods> methods{};
    std::array<Cap, 3> services{};
    std::array<Cap, Registry_Service_Methods> lookup{};
    bool found = false;
    if (registry != 0) {
        SC::Get_Interface_Caps(registry, methods);
        if (Fetch_Caps_With_Retries(methods[0], services)) {
            // The service can answer before its second method is available, so the methods are
            // asked for again until that slot is filled. Each pass overwrites the one before.
            for (int attempt = 0; attempt < Interface_Tries; ++attempt) {
                SC::Get_Interface_Caps(services[0], lookup);
                if (lookup[Registry_Second_Method] != 0) {
                    found = true;
                    break;
                }
                Sleep(Short_Wait);
            }
        }
    }
    if (!found)
        Put_Default("unable to find command interface\n");
    // These hold the result of the last pass. The find cap can therefore be usable even though the
    // line above said the interface was not found.
    state.Kept.Find = lookup[Registry_Find_Method];
    state.Kept.Registry_Second = lookup[Registry_Second_Method];
    if (state.Kept.Find == 0)
        Put_Default("find cap was null\n");
    // The slot is a method that answers the commands cap, so it is invoked once here and its
    // result is kept, not the method.
    if (lookup[Registry_Commands_Method] != 0)
        state.Kept.Commands = Invoke_For_Cap(lookup[Registry_Commands_Method]);
    if (state.Kept.Commands == 0)
        Put_Default("commands cap was null\n");
}

// Sends the launcher (exec's launch cap, or its update cap) the name and two caps; the cap it
// answers, or 0.
Cap Call_Launcher(Cap launcher, std::string_view name, Cap first, Cap second) {
    // Shared by launches and updates, which differ only in the launcher cap and in the meaning of
    // the first cap: restore's second cap for a launch, the new image for an update.
    Invocation_Record record;
    SC::Initialize_Send(record, launcher);
    SC::Send_Text(record, name);
    SC::Send_Cap(record, first);
    // Sent even when it is 0, so the launcher gets two caps in the same order with or without a
    // cap set.
    SC::Send_Cap(record, second);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

// Gathers the answers to restore's cap requests and the extra caps into one set, and passes that
// set as the launcher's second cap.
Cap Launch_Requested(Cap launcher, Cap requests, Cap first_cap, std::string_view name,
                     bool privileged, std::span<const Cap> extra) {
    Cap_Requests::Granted granted;
    Cap_Requests::Answer_Cap_Request(requests, granted, privileged);
    for (const Cap cap : extra)
        granted.Add(cap);
    // With nothing granted no set is made and 0 is sent in its place.
    const Cap set = granted.Count != 0
                        ? Make_Cap_Set(std::span<const Cap>(granted.Caps.data(), granted.Count))
                        : Cap{0};
    const Cap launched = Call_Launcher(launcher, name, first_cap, set);
    // Init's own cap to the set goes only after the launcher has answered; deleting it earlier
    // would leave nothing to send.
    SC::Delete_Cap(set);
    return launched;
}

// The image cap stays with the caller; only the set made here is deleted.
Cap Update_Command(Cap update, Cap image, std::string_view name, std::span<const Cap> caps) {
    const Cap set = caps.empty() ? Cap{0} : Make_Cap_Set(caps);
    const Cap updated = Call_Launcher(update, name, image, set);
    SC::Delete_Cap(set);
    return updated;
}

// The caps go out in list order, zeros included, and an empty list gives a bare answer. A call
// without a reply cap gets nothing.
void Reply_With(const Call& call, std::initializer_list<Cap> caps) {
    if (call.Reply_Cap == 0)
        return;
    Invocation_Record reply;
    SC::Initialize_Reply(reply, call.Reply_Cap);
    for (const Cap cap : caps)
        SC::Send_Cap(reply, cap);
    SC::Invoke_Capability(reply);
}

void Reply_Error(const Call& call, Error_Kind error) {
    if (call.Reply_Cap == 0)
        return;
    Invocation_Record reply;
    SC::Initialize_Reply(reply, call.Reply_Cap);
    SC::Send_Error(reply, error);
    SC::Invoke_Capability(reply);
}

// The call's first cap carries the cap requests, the second goes to the launcher as it is, and the
// third and fourth are extra caps for the program. Word 1 is the action and word 2 the flags: 0xA0
// asks for a privileged launch that happens only with a framebuffer.
void Handle_Launch(const Call& call) {
    const bool with_framebuffer = Cap_Requests::Framebuffer_Present();
    // A program that does not fit the machine is skipped with an empty answer, not an error, so
    // restore can go on. With both flags set (0x280) one of the tests always holds and nothing is
    // launched.
    if (((call.Word_2 & Launch_Flags::Only_With_Framebuffer) != 0 && !with_framebuffer) ||
        ((call.Word_2 & Launch_Flags::Only_Without_Framebuffer) != 0 && with_framebuffer))
        return Reply_With(call, {});

    std::array<Cap, 2> extra{};
    std::size_t extras = 0;
    // A non-null fourth cap brings the third along even if that one is 0, which keeps their order.
    // Otherwise the third is added alone, and only when it is not null.
    if (call.Cap_Count == 4 && call.Caps[3] != 0) {
        extra = {call.Caps[2], call.Caps[3]};
        extras = 2;
    } else if (Call_Cap(call, 2) != 0) {
        extra[0] = call.Caps[2];
        extras = 1;
    }
    const std::string_view name = call.Text();
    const Cap launched = Launch_Requested(
        state.Kept.Exec_Launch, Call_Cap(call, 0), Call_Cap(call, 1), name,
        (call.Word_2 & Launch_Flags::Privileged) != 0, std::span<const Cap>(extra.data(), extras));
    // The wait follows failed launches as well.
    Sleep(Poll_Wait);
    if (launched == 0) {
        Put_Line({"init: cannot install ", name.substr(0, Shown_Name), "\n"});
        return Reply_Error(call, Error_Kind::REQUEST_ERROR);
    }
    if (call.Word_1 == Actions::Launch) {
        std::array<Cap, 3> methods{};
        SC::Get_Interface_Caps(launched, methods);
        // The answer must go out before the method caps are deleted, because it sends the first of
        // them. Afterwards init holds none of the three.
        Reply_With(call, {methods[0]});
        Delete_All(methods);
        return;
    }
    if (call.Word_1 == Actions::Launch_Command) {
        // The forward test later launches through this very cap, so it has to stay alive after the
        // answer.
        if (name == "Calden")
            state.Kept.Calden_Launch = launched;
        // Restore receives the registry's Add method together with the launch cap, so it can
        // register the command itself.
        return Reply_With(call, {state.Kept.Registry_Second, launched});
    }
    Put_Default("init: bad action");
    Reply_With(call, {});
}

// Each call runs one step, numbered by word 2, that updates the same command "copy_test" with a
// new image. The verdict spans the calls through the kept failure flag.
void Exec_Copy_Test(const Call& call) {
    const Cap image = Call_Cap(call, 0);
    if (state.Kept.Exec_Update == 0) {
        Put_Default("init: exec copy test: FAIL: no Update cap\n");
        state.Kept.Copy_Test_Failed = true;
        return;
    }
    if (image == 0) {
        Put_Default("init: exec copy test: FAIL: nothing from restore\n");
        state.Kept.Copy_Test_Failed = true;
        return;
    }
    const Word step = call.Word_2;
    const Cap updated = Update_Command(state.Kept.Exec_Update, image, "copy_test", {});
    SC::Delete_Cap(image);
    if (updated == 0) {
        // Shows only the last decimal digit: step 3 prints "3" and step 13 would print "3" as
        // well.
        const char digit[1] = {static_cast<char>('0' + step % 10)};
        Put_Line({"init: exec copy test: FAIL: update ", std::string_view(digit, 1), " failed\n"});
        state.Kept.Copy_Test_Failed = true;
        return;
    }
    SC::Delete_Cap(updated);
    // One failed step is enough to withhold the PASS line, even if step 5 itself works; only Reset
    // clears the flag.
    if (step == Last_Copy_Step && !state.Kept.Copy_Test_Failed)
        Put_Default("init: exec copy test: PASS\n");
}

// Updates "Calden" through exec and then launches it with the cap kept from its first launch. It
// depends on an earlier Launch_Command request for that name.
void Exec_Forward_Test(const Call& call) {
    const Cap image = Call_Cap(call, 0);
    if (state.Kept.Exec_Update == 0)
        return Put_Default("init: exec forward test: FAIL: no Update cap\n");
    if (image == 0 || state.Kept.Calden_Launch == 0)
        return Put_Default("init: exec forward test: FAIL: nothing from restore\n");
    const std::array<Cap, 1> console{Boot_Modules::Kept().Console_1};
    const Cap updated = Update_Command(state.Kept.Exec_Update, image, "Calden", console);
    if (updated == 0)
        return Put_Default("init: exec forward test: FAIL: Update failed\n");
    SC::Delete_Cap(updated);
    const Cap bank = Cap_Requests::Create_Bank(Test_Bank_Limit, Test_Bank_Size);
    if (bank == 0)
        return Put_Default("init: exec forward test: FAIL: no test bank\n");
    // The launch cap kept from before the update must reach the new image.
    Launch_Client::Launch_Client launch{};
    Launch_Client::Initialize(launch, state.Kept.Calden_Launch);
    const Cap launched = Launch_Client::Launch_Command(launch, bank);
    // Taken before Close and the deletion, so the verdict reflects the launch call alone.
    const bool failed = Launch_Client::Last_Call_Failed() || launched == 0;
    launch.Interface = 0; // the kept launch cap stays
    Launch_Client::Close(launch);
    SC::Delete_Cap(launched);
    if (failed)
        return Put_Default(
            "init: exec forward test: FAIL: the launch through the old cap failed\n");
    Put_Default("init: exec forward test: PASS\n");
}

// Caps the call did not carry are stored as 0: a Network call with one cap sets the remote hosts
// and clears the network status.
void Hand_Over(const Call& call) {
    Handed_Over& kept = state.Kept;
    const Cap first = Call_Cap(call, 0);
    switch (call.Word_1) {
    case Actions::Resolver:
        kept.Resolver = first;
        return;
    case Actions::Network:
        kept.Remote_Hosts = first;
        kept.Network_Status = Call_Cap(call, 1);
        return;
    case Actions::Cap_Set_Server:
        kept.Cap_Set_Server = first;
        return;
    case Actions::Screen:
        kept.Screen = first;
        return;
    case Actions::Clock:
        kept.Clock_Admin = first;
        kept.Clock = Call_Cap(call, 1);
        return;
    case Actions::Console: {
        // The new console's Writer: its Write becomes init's output, and the console module and
        // exec forward to it.
        const Cap output = SC::Get_Interface_Cap(first, 0);
        Boot_Modules::Set_Console(first, output);
        Set_Default_Stream(output);
        // Exec's console cap is 0 when its start found no interface; a missing target is skipped
        // and the other one is still told.
        for (const Cap target : {Boot_Modules::Kept().Console_3, kept.Exec_Console}) {
            if (target == 0)
                continue;
            Invocation_Record record;
            SC::Initialize_Send(record, target);
            SC::Send_Cap(record, first);
            SC::Invoke_Capability(record);
        }
        return;
    }
    case Actions::Console_Lock:
        kept.Console_Lock = first;
        kept.Input_Stream = Call_Cap(call, 1);
        kept.Console = Call_Cap(call, 2);
        kept.Sessions = Call_Cap(call, 3);
        Put_Default(kept.Input_Stream != 0 ? "received input stream cap\n"
                                           : "did not receive input stream cap\n");
        return;
    default:
        return;
    }
}

// The order of the tests decides the meaning of a call: the first one with caps starts exec
// whatever its words say, then the text "command" starts the registry once, and only after that
// does word 1 count.
void Handle_Request(const Call& call, bool first_with_caps) {
    if (first_with_caps) {
        Start_Exec(call);
        return Reply_With(call, {});
    }
    if (!state.Kept.Registry_Started && call.Text() == Registry_Text) {
        Start_Command_Registry(call);
        return Reply_With(call, {});
    }
    switch (call.Word_1) {
    case Actions::Copy_File:
        if (!Library::Copy_File(call))
            return Reply_Error(call, Error_Kind::REQUEST_ERROR);
        return Reply_With(call, {});
    case Actions::Copy_Test:
        Exec_Copy_Test(call);
        return Reply_With(call, {});
    case Actions::Forward_Test:
        Exec_Forward_Test(call);
        return Reply_With(call, {});
    case Actions::Resolver:
    case Actions::Network:
    case Actions::Cap_Set_Server:
    case Actions::Screen:
    case Actions::Clock:
    case Actions::Console:
    case Actions::Console_Lock:
        Hand_Over(call);
        return Reply_With(call, {});
    default:
        // Launch and Launch_Command have no case of their own and are handled here, as is any code
        // not listed above.
        return Handle_Launch(call);
    }
}

} // namespace

void Reset() {
    state = Loop_State{};
}

// Returns a reference to the live state, so caps handed over later show up through a reference
// taken earlier.
const Handed_Over& Kept() {
    return state.Kept;
}

void Forget_Clock_Admin() {
    SC::Delete_Cap(state.Kept.Clock_Admin);
    // Cleared so that the number of a deleted cap is not used again.
    state.Kept.Clock_Admin = 0;
}

// A failed receive returns a call with Received false and everything else at its default, which
// ends the serving loop.
Call Receive_Call() {
    Call call;
    Invocation_Record record;
    SC::Initialize_Receive(record, Boot_Modules::Request_Endpoint().Receive);
    SC::Receive_Words(record, static_cast<int>(Max_Call_Words));
    SC::Receive_Caps(record, Inv::Max_Caps);
    SC::Receive_Buffer(record, Max_Call_Buffer);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record))
        return call;
    call.Received = true;
    // The sender's counts are cut to what a Call can hold: a record announcing 8 words is stored
    // as 3.
    call.Word_Count = std::min(Inv::Sent_Word_Count(record), static_cast<int>(Max_Call_Words));
    call.Has_Words = call.Word_Count > 0;
    call.Word_0 = SC::Get_Word_32(record, 0);
    // A word that was not sent reads as 0, and 0 in word 1 is the Launch action. Word 0 is read
    // regardless, so Has_Words tells whether it was really sent.
    call.Word_1 = call.Word_Count > 1 ? SC::Get_Word_32(record, 1) : 0;
    call.Word_2 = call.Word_Count > 2 ? SC::Get_Word_32(record, 2) : 0;
    call.Cap_Count = std::min(Inv::Sent_Cap_Count(record), Inv::Max_Caps);
    for (int i = 0; i < call.Cap_Count; ++i)
        call.Caps[static_cast<std::size_t>(i)] = record.Caps[static_cast<std::size_t>(i)];
    call.Has_Buffer = Inv::Has_Flag(record, Invocation_Flag::SEND_BUFFER);
    // The text is copied into the call, so Text() stays valid while handling the request makes
    // further invocations.
    call.Buffer_Length = call.Has_Buffer ? SC::Copy_Storage_Array(record, call.Buffer) : 0;
    call.Reply_Cap = record.Reply_Cap;
    return call;
}

void Reply_Empty(Cap reply_cap) {
    if (reply_cap == 0)
        return;
    Invocation_Record reply;
    SC::Initialize_Reply(reply, reply_cap);
    SC::Invoke_Capability(reply);
}

// Handles requests one at a time and answers each before receiving the next. The call it returns
// has not been answered; its reply cap is left to the caller.
Call Serve_Restore(bool install_driver) {
    bool first_with_caps = true;
    for (;;) {
        Call call = Receive_Call();
        if (!call.Received || !install_driver || call.Cap_Count == 0)
            return call;
        // Both starts draw on the bank source, so it must exist before the first request is
        // handled. The flag is kept outside the loop so that a second run does not make another.
        if (!state.Bank_Source_Made) {
            Cap_Requests::Make_Bank_Source();
            state.Bank_Source_Made = true;
        }
        Handle_Request(call, first_with_caps);
        first_with_caps = false;
    }
}

// The set comes from the cap set source; its own methods are then fetched, and the first of them
// appends one cap per invocation. The caller owns the returned set and deletes it.
Cap Make_Cap_Set(std::span<const Cap> caps) {
    const Cap set = Invoke_For_Cap(Boot_Modules::Kept().Cap_Set_Source);
    if (set == 0)
        return 0;
    Invocation_Record record;
    SC::Initialize_Send(record, set);
    SC::Receive_Caps(record, Inv::Max_Caps);
    SC::Invoke_Capability(record);
    std::array<Cap, 4> methods{};
    if (!Inv::Failed(record))
        SC::Copy_Received_Caps(record, 0, methods);
    for (const Cap cap : caps) {
        Invocation_Record append;
        SC::Initialize_Send(append, methods[0]);
        SC::Send_Cap(append, cap);
        SC::Invoke_Capability(append);
    }
    // Removes only the method caps; the set itself lives on in the returned cap.
    Delete_All(methods);
    return set;
}

} // namespace Vorn::Init::Restore_Requests
