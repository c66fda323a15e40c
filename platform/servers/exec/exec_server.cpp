// exec's programs and its service.
#include "platform/servers/exec/exec_server.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "library/interfaces/caps/cap_set_client.hpp"
#include "library/interfaces/commands/exec.hpp"
#include "library/interfaces/modules/built_process_client.hpp"
#include "library/interfaces/modules/image_region_client.hpp"
#include "library/interfaces/modules/process_builder_2_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/launch.hpp"
#include "library/interfaces/processes/process_control_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Exec {

namespace {

namespace SC = System_Calls;
namespace M = Interfaces::Modules;
namespace Exec_I = Interfaces::Commands::Exec;
using Invocation::Invocation_Record;

// Keeps named executables in one region and starts processes from them. Install, behind both
// Launch and Update, reads an image from its stream, writes it to a run from Region_Pages and
// hands the run and the caps to a Program, which starts processes through the service's builder.
// Caps that a reply hands out wait in let_go until Before_Dispatch deletes them at the next call,
// since deleting them sooner would take them from the reply. Serve_Exec attaches the service and
// sets that hook before it publishes.
std::vector<Cap> let_go;

// Lets go of what the last reply gave away, and of the caps a call brings that its method does
// not take.
void Before_Dispatch(Invocation_Record& record) {
    for (const Cap cap : let_go)
        SC::Delete_Cap(cap);
    let_go.clear();
    const auto endpoint = record.Endpoint();
    // Launch and Update take two caps, the image and the cap set; Console takes its writer, and a
    // program's two launch methods take a bank. Those methods let go of their caps themselves. A
    // new method that takes a cap must be listed here, or the cap is dropped before the method
    // runs.
    const int kept = endpoint == Exec_I::Launch_Endpoint || endpoint == Exec_I::Update_Endpoint ? 2
                     : endpoint == Exec_I::Console_Endpoint ||
                             endpoint == Launch_I::Launch_Endpoint ||
                             endpoint == Launch_I::Launch_Command_Endpoint
                         ? 1
                         : 0;
    Server::Drop_Sent_Caps(record, kept);
}

// The start of an executable exec can keep: a 32-bit little-endian x86 executable. The rest is
// checked by the kernel when it starts one.
bool Looks_Executable(const std::vector<std::uint8_t>& image) {
    // The ELF magic, then three ones for 32-bit, little-endian and the format's version.
    constexpr std::array<std::uint8_t, 7> start{0x7F, 'E', 'L', 'F', 1, 1, 1};
    // A 32-bit ELF header is 52 bytes, so the size is tested before bytes 16 and 18 are read.
    // Those are the low bytes of the file type and the machine.
    return image.size() >= 52 && std::equal(start.begin(), start.end(), image.begin()) &&
           image[16] == 2 /* an executable */ && image[18] == 3 /* x86 */;
}

// The caps of the set (a Caps.Cap_Set; none without one), taken out of it now.
std::vector<Cap> Take_Caps(Interfaces::Caps::Cap_Set::Client::Cap_Set_Client& set) {
    std::vector<Cap> caps;
    if (set.Get_Interface() == 0)
        return caps;
    try {
        const std::int32_t length = set.Length();
        // Tested before a cap is fetched, so a refusal here has nothing to delete.
        if (length < 0 || static_cast<std::size_t>(length) > Max_Program_Caps)
            throw std::length_error("exec: a program starts with at most 60 caps");
        for (std::int32_t position = 1; position <= length; ++position)
            caps.push_back(set.Get_Cap(position));
    } catch (...) {
        // A fetch failed part way. The caps taken so far have no owner yet, so they are deleted
        // before the error goes on.
        for (const Cap cap : caps)
            SC::Delete_Cap(cap);
        throw;
    }
    return caps;
}

// A cap the caller sent, let go when the call is done.
struct Sent_Cap {
    Cap Value;
    ~Sent_Cap() { SC::Delete_Cap(Value); }
};

} // namespace

void Let_Go_After_Reply(Cap cap) {
    // Zero is no cap, as when Launch made no process, and is not queued.
    if (cap != 0)
        let_go.push_back(cap);
}

// Region pages ----------------------------------------------------------------------------------

std::uint64_t Region_Pages::Take(std::uint64_t count) {
    // First fit: the runs lie in page order, and the lowest one long enough is cut from its front.
    // With 2 free pages at 0 and 8 at 10, a take of 3 answers 10 and leaves 5 pages at 13.
    for (auto run = free_.begin(); run != free_.end(); ++run) {
        if (run->Count < count)
            continue;
        const std::uint64_t first = run->First;
        run->First += count;
        run->Count -= count;
        if (run->Count == 0)
            free_.erase(run);
        return first;
    }
    // No free run fits, so the pages come from past the end. The region's size is not looked at
    // here; a run beyond it shows when Install's write fails.
    const std::uint64_t first = end_;
    end_ += count;
    return first;
}

void Region_Pages::Give_Back(std::uint64_t first, std::uint64_t count) {
    // A program that has no image yet gives back no pages.
    if (count == 0)
        return;
    free_.push_back({first, count});
    std::sort(free_.begin(), free_.end(),
              [](const Run& a, const Run& b) { return a.First < b.First; });
    // Runs that meet become one.
    std::vector<Run> merged;
    // As the runs are sorted, each need be compared only with the one before it. With pages 0 to 3
    // and 8 to 9 free, giving back 4 to 7 leaves one run of ten pages.
    for (const Run& run : free_) {
        if (!merged.empty() && merged.back().First + merged.back().Count == run.First)
            merged.back().Count += run.Count;
        else
            merged.push_back(run);
    }
    free_ = std::move(merged);
}

// Programs ---------------------------------------------------------------------------------------

void Program::Replace(std::uint64_t first_page, std::uint64_t size, std::vector<Cap> caps) {
    // The old run and caps go first, while first_page_ and size_ still describe them.
    Let_Go();
    first_page_ = first_page;
    size_ = size;
    caps_ = std::move(caps);
    removed_ = false;
}

void Program::Let_Go() {
    // Rounded up just as Install does when it takes the run: 4097 bytes are two pages.
    exec_.Pages().Give_Back(first_page_, (size_ + Page_Size - 1) / Page_Size);
    for (const Cap cap : caps_)
        SC::Delete_Cap(cap);
    caps_.clear();
    // With size_ at 0 and no caps left, a second Let_Go gives back nothing, so no page is freed
    // twice.
    size_ = 0;
}

// The object stays in programs_, since callers may still hold its launch cap; removed_ makes
// Check_Kept refuse their calls and makes Kept pass it over.
void Program::Remove() {
    Let_Go();
    removed_ = true;
}

void Program::Check_Kept() const {
    if (removed_)
        throw std::logic_error("exec: the program " + name_ + " was removed");
}

Cap Program::Launch_Cap() {
    return Launch_I::Server::Cap_Of(exec_.Context(), *this, Launch_I::Launch_Interface);
}

Interfaces::Processes::Process_Control::Client::Process_Control_Client Program::Launch(Cap bank) {
    // Set up before the check, so that the caller's bank cap is let go even when the program was
    // removed.
    const Sent_Cap sent{bank};
    Check_Kept();
    auto built = exec_.Builder().Launch_Part(name_, Caps::Program_Region, first_page_, size_,
                                             bank != 0 ? bank : Caps::Bank);
    try {
        // Added in the order they had in the set; caps_ keeps them for the next launch.
        for (const Cap cap : caps_)
            built.Add_Cap(cap);
    } catch (...) {
        built.Close();
        exec_.Say("exec: cannot start " + name_ + "\n");
        throw;
    }
    Cap control = 0;
    try {
        control = built.Start();
    } catch (const Interfaces::Objects::Invocation_Error&) {
        // The kernel made no process (at the process limit, for one): the launch answers no
        // process, as a launcher does when no process can be made.
        exec_.Say("exec: cannot start " + name_ + "\n");
        control = 0;
    }
    built.Close();
    Let_Go_After_Reply(control);
    return Interfaces::Processes::Process_Control::Client::Process_Control_Client::To_Client(
        control);
}

// Adds none of caps_ to the process, unlike Launch: this process waits for a launch call to bring
// its caps. A failed start is thrown to the caller, where Launch would answer no process.
Cap Program::Launch_Command(Cap bank) {
    const Sent_Cap sent{bank};
    Check_Kept();
    auto built = exec_.Builder().Launch_Part(name_, Caps::Program_Region, first_page_, size_,
                                             bank != 0 ? bank : Caps::Bank);
    try {
        const M::Built_Process::Command_Start started = built.Start_Command();
        built.Close();
        Let_Go_After_Reply(started.Control);
        Let_Go_After_Reply(started.Launch);
        return started.Launch;
    } catch (...) {
        built.Close();
        exec_.Say("exec: cannot start " + name_ + "\n");
        throw;
    }
}

std::string Program::Metadata() {
    Check_Kept();
    return name_;
}

// The service -------------------------------------------------------------------------------------

Exec_Service::Exec_Service(Server::Server_Context& context, Cap console) : context_(context) {
    region_.Initialize(Caps::Program_Region);
    builder_.Initialize(Caps::Builder_2);
    Console(console);
}

void Exec_Service::Say(std::string_view text) {
    if (!console_)
        return;
    try {
        console_->Write({reinterpret_cast<const std::uint8_t*>(text.data()),
                         std::min<std::size_t>(text.size(), SC::Invoke_Buffer_Size)});
    } catch (const std::exception&) {
        // A console that fails once is dropped, so a dead one does not fail the call that had
        // something to report. Say is then silent until Console sets another.
        console_->Close();
        console_.reset();
    }
}

Cap Exec_Service::Lookup_Cap() {
    return Exec_I::Server::Cap_Of(context_, *this, Interfaces::Commands::Lookup::Lookup_Interface);
}

Cap Exec_Service::Exec_Cap() {
    return Exec_I::Server::Cap_Of(context_, *this, Exec_I::Exec_Interface);
}

// Null for an unknown name and for a removed one, so a removed name can be installed again as a
// new Program. The pointer stays good while programs are added, as a deque does not move its
// elements when it grows at the end.
Program* Exec_Service::Kept(std::string_view name) {
    for (Program& program : programs_)
        if (!program.Removed() && program.Name() == name)
            return &program;
    return nullptr;
}

Launch_I::Client::Launch_Client Exec_Service::Find(std::string_view name) {
    Program* program = Kept(name);
    if (program == nullptr)
        throw std::out_of_range("exec: no program " + std::string(name));
    // The reply copies the cap; exec keeps its own.
    return Launch_I::Client::Launch_Client::To_Client(program->Launch_Cap());
}

void Exec_Service::Remove(std::string_view name) {
    Program* program = Kept(name);
    if (program == nullptr)
        throw std::out_of_range("exec: no program " + std::string(name));
    program->Remove();
}

std::int32_t Exec_Service::Program_Count() {
    return static_cast<std::int32_t>(
        std::count_if(programs_.begin(), programs_.end(),
                      [](const Program& program) { return !program.Removed(); }));
}

Launch_I::Client::Launch_Client Exec_Service::Launch(std::string_view name, Cap image, Cap caps) {
    return Install(name, image, caps, false);
}

Launch_I::Client::Launch_Client Exec_Service::Update(std::string_view name, Cap image, Cap caps) {
    return Install(name, image, caps, true);
}

// Cap 0 leaves exec without a console, and Say then does nothing.
void Exec_Service::Console(Cap console) {
    if (console_)
        console_->Close();
    console_.reset();
    if (console != 0)
        console_ = std::make_unique<Interfaces::Streams::Writer::Client::Writer_Client>(console);
}

Launch_I::Client::Launch_Client Exec_Service::Install(std::string_view received_name, Cap image,
                                                      Cap caps, bool replace) {
    // The name lies in the invoke buffer, which the calls below fill anew.
    const std::string name(received_name.substr(0, Max_Name + 1));
    // The image's reader and the cap set are the clients' to close, whatever happens.
    Interfaces::Streams::Reader::Client::Reader_Client reader;
    reader.Initialize(image);
    Interfaces::Caps::Cap_Set::Client::Cap_Set_Client set;
    set.Initialize(caps);
    struct Closing {
        Interfaces::Streams::Reader::Client::Reader_Client& Reader;
        Interfaces::Caps::Cap_Set::Client::Cap_Set_Client& Set;
        ~Closing() {
            Reader.Close();
            Set.Close();
        }
    } closing{reader, set};

    // name holds up to one byte over the limit, enough to tell that it is too long: a name of 200
    // bytes is 65 here and refused, and the messages show its first 64.
    const std::string shown = name.substr(0, Max_Name);
    if (name.empty() || name.size() > Max_Name)
        throw std::invalid_argument("exec: a program's name is 1 to 64 bytes");
    Program* kept = Kept(name);
    if (kept != nullptr && !replace)
        throw std::invalid_argument("exec: a program " + shown + " is kept already");
    // Removed programs count too, as their objects stay in programs_. An update of a kept name
    // needs no new place.
    if (kept == nullptr && programs_.size() >= Max_Programs)
        throw std::length_error("exec: no room for another program");
    if (image == 0)
        throw std::invalid_argument("exec: no image for " + shown);

    // The image, read to its end, then written page by page into a run of the region.
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> piece(Read_Size);
    for (;;) {
        const std::uint64_t count = reader.Read(piece);
        if (count == 0)
            break;
        // Checked before the copy, which would otherwise read past the end of piece.
        if (count > piece.size())
            throw std::runtime_error("exec: the image stream answered more than it was asked");
        // Tested before the insert, so bytes does not grow past the limit; an image of exactly
        // Max_Image bytes passes.
        if (bytes.size() + count > Max_Image) {
            Say("exec: the image of " + shown + " is longer than 64 MiB\n");
            throw std::length_error("exec: the image of " + shown + " is longer than 64 MiB");
        }
        bytes.insert(bytes.end(), piece.begin(),
                     piece.begin() + static_cast<std::ptrdiff_t>(count));
    }
    if (!Looks_Executable(bytes)) {
        Say("exec: " + shown + " is not an executable\n");
        throw std::invalid_argument("exec: " + shown + " is not an executable");
    }
    // An image of 70000 bytes takes 18 pages, written below in two calls: 65536 bytes at page 0
    // and 4464 at page 16.
    const std::uint64_t count = (bytes.size() + Page_Size - 1) / Page_Size;
    // In an update the old image still holds its pages here, so both need room at once; in return,
    // a failure below leaves the old program as it was.
    const std::uint64_t first = pages_.Take(count);
    try {
        // Up to Read_Size bytes (16 pages) a call.
        const std::uint64_t region_first = region_.First_Page();
        for (std::uint64_t page = 0; page < count; page += Read_Size / Page_Size) {
            const std::size_t at = static_cast<std::size_t>(page * Page_Size);
            const std::size_t length = std::min<std::size_t>(Read_Size, bytes.size() - at);
            // first counts from the start of the region, and Program stores it so for Launch_Part;
            // only the write adds the region's own first page.
            region_.Write_Pages(region_first + first + page,
                                std::span<const std::uint8_t>(bytes.data() + at, length));
        }
    } catch (...) {
        pages_.Give_Back(first, count);
        Say("exec: the program region has no room for " + shown + "\n");
        throw;
    }
    std::vector<Cap> program_caps;
    try {
        // Taken once the image is in place, so the refusals above have no program caps to delete.
        program_caps = Take_Caps(set);
    } catch (...) {
        pages_.Give_Back(first, count);
        throw;
    }
    Program& program = kept != nullptr ? *kept : programs_.emplace_back(*this, name);
    program.Replace(first, bytes.size(), std::move(program_caps));
    // An updated program keeps its object and is attached already, which is why caps given out
    // earlier reach the new image.
    if (kept == nullptr)
        Launch_I::Server::Attach(context_, program);
    // The reply copies the cap; exec keeps its own.
    return Launch_I::Client::Launch_Client::To_Client(program.Launch_Cap());
}

void Serve_Exec(Server::Server_Context& context, Exec_Service& exec) {
    Exec_I::Server::Attach(context, exec);
    Server::Set_Receive_Hook(context, Before_Dispatch);
    // Declared, so that a process cap fetches it by id; published, for the process's control.
    Invocation_Record record;
    SC::Initialize_Send(record, Caps::Create_Endpoint);
    SC::Send_Word_64(record, Exec_I::Exec_Interface);
    SC::Invoke_Capability(record);
    Server::Publish_Interface(exec.Exec_Cap());
}

} // namespace Vorn::Platform::Exec
