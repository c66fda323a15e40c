// The process builder's builders and built processes.
#include "platform/servers/process_builder/process_builder_module.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/interfaces/modules/image_region_client.hpp"
#include "library/interfaces/modules/process_builder.hpp"
#include "library/interfaces/modules/process_builder_2.hpp"
#include "library/interfaces/modules/store_bank_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/servers/boot_module/boot_module.hpp"

namespace Vorn::Platform::Process_Builder {

namespace {

namespace SC = System_Calls;
namespace M = Interfaces::Modules;
using Invocation::Invocation_Record;

// The kernel's image processes (kernel cap 11) and their words.
constexpr Word Add_Caps = 1;
constexpr Word Start_With_Caps = 2;
constexpr Word Start_For_Launch = 3;
constexpr std::size_t Max_Name = 64;

std::vector<Cap> let_go;

void Before_Dispatch(Invocation_Record& record) {
    for (const Cap cap : let_go)
        SC::Delete_Cap(cap);
    let_go.clear();
    // Only Add_Cap, Launch_Image and Launch_Part take caps.
    const auto endpoint = record.Endpoint();
    const int kept = endpoint == Built_I::Add_Cap_Endpoint ? 1
                     : endpoint == M::Process_Builder::Launch_Image_Endpoint ||
                             endpoint == M::Process_Builder_2::Launch_Part_Endpoint
                         ? 2
                         : 0;
    Server::Drop_Sent_Caps(record, kept);
}

// A call of the kernel's image process; the caps the answer brings, or a refusal.
std::vector<Cap> Call_Image_Process(Cap image_process, Word what, Cap item, int caps_wanted) {
    Invocation_Record record;
    SC::Initialize_Send(record, image_process);
    SC::Send_Word(record, what);
    if (what == Add_Caps)
        SC::Send_Cap(record, item);
    if (caps_wanted > 0)
        SC::Receive_Caps(record, caps_wanted);
    SC::Invoke_Capability(record);
    if (Invocation::Failed(record))
        throw std::runtime_error("process_builder: the kernel refused the image process");
    std::vector<Cap> caps(record.Caps.begin(),
                          record.Caps.begin() + std::min(Invocation::Sent_Cap_Count(record), 4));
    return caps;
}

// The cap a client holds, taken from it (the client no longer deletes it).
template <typename Client> Cap Take(Client& client) {
    const Cap cap = client.Get_Interface();
    client.Initialize(0);
    return cap;
}

} // namespace

void Let_Go_After_Reply(Cap cap) {
    if (cap != 0)
        let_go.push_back(cap);
}

// Built processes -------------------------------------------------------------------------------

Cap Built::Built_Process_Cap() {
    return Built_I::Server::Cap_Of(context_, *this, Built_I::Built_Process_Interface);
}

Cap Built::Take_Image_Process() {
    if (image_process_ == 0)
        throw std::logic_error("process_builder: the process has been started");
    const Cap cap = image_process_;
    image_process_ = 0;
    return cap;
}

void Built::Add_Cap(Cap item) {
    if (image_process_ == 0) {
        SC::Delete_Cap(item);
        throw std::logic_error("process_builder: the process has been started");
    }
    // The kernel keeps its own copy; the module's goes.
    try {
        Call_Image_Process(image_process_, Add_Caps, item, 0);
    } catch (...) {
        SC::Delete_Cap(item);
        throw;
    }
    SC::Delete_Cap(item);
}

Cap Built::Start() {
    const Cap image_process = Take_Image_Process();
    std::vector<Cap> caps;
    try {
        caps = Call_Image_Process(image_process, Start_With_Caps, 0, 1);
    } catch (...) {
        SC::Delete_Cap(image_process);
        throw;
    }
    SC::Delete_Cap(image_process);
    if (caps.empty() || caps[0] == 0)
        throw std::runtime_error("process_builder: the kernel gave no process");
    Let_Go_After_Reply(caps[0]);
    return caps[0];
}

Built_I::Command_Start Built::Start_Command() {
    const Cap image_process = Take_Image_Process();
    std::vector<Cap> caps;
    try {
        caps = Call_Image_Process(image_process, Start_For_Launch, 0, 2);
    } catch (...) {
        SC::Delete_Cap(image_process);
        throw;
    }
    SC::Delete_Cap(image_process);
    if (caps.size() < 2)
        throw std::runtime_error("process_builder: the kernel gave no process");
    Let_Go_After_Reply(caps[0]);
    Let_Go_After_Reply(caps[1]);
    return {caps[0], caps[1]};
}

// The builder ---------------------------------------------------------------------------------

Cap Builder::Process_Builder_Cap() {
    return M::Process_Builder::Server::Cap_Of(context_, *this,
                                              M::Process_Builder::Process_Builder_Interface);
}

Cap Builder::Process_Builder_2_Cap() {
    return M::Process_Builder_2::Server::Cap_Of(context_, *this,
                                                M::Process_Builder_2::Process_Builder_2_Interface);
}

Built_I::Client::Built_Process_Client Builder::Launch_Image(std::string_view name, Cap image,
                                                            Cap bank) {
    return Launch(name, image, 0, 0, bank);
}

Built_I::Client::Built_Process_Client Builder::Launch_Part(std::string_view name, Cap image,
                                                           std::uint64_t first_page,
                                                           std::uint64_t size, Cap bank) {
    if (size == 0) {
        SC::Delete_Cap(image);
        SC::Delete_Cap(bank);
        throw std::invalid_argument("process_builder: an image of no bytes");
    }
    return Launch(name, image, first_page, size, bank);
}

Built_I::Client::Built_Process_Client Builder::Launch(std::string_view received_name, Cap image,
                                                      std::uint64_t first_page, std::uint64_t size,
                                                      Cap bank) {
    // The name lies in the invoke buffer, which the calls below fill anew.
    const std::string name(received_name.substr(0, Max_Name + 1));
    // The caps the call brought are the module's to let go, whatever happens.
    M::Image_Region::Client::Image_Region_Client region_client(image);
    M::Store_Bank::Client::Store_Bank_Client bank_client(bank);
    struct Closing {
        M::Image_Region::Client::Image_Region_Client& Region;
        M::Store_Bank::Client::Store_Bank_Client& Bank;
        ~Closing() {
            Region.Close();
            Bank.Close();
        }
    } closing{region_client, bank_client};

    if (name.empty() || name.size() > Max_Name)
        throw std::invalid_argument("process_builder: a process's name is 1 to 64 bytes");
    if (first_page > 0xFFFF'FFFFu)
        throw std::invalid_argument("process_builder: the image's first page is past any region");
    if (std::count_if(built_.begin(), built_.end(), [](const Built& b) { return b.Waiting(); }) >=
        static_cast<std::ptrdiff_t>(Max_Waiting))
        throw std::length_error("process_builder: too many processes wait to be started");
    if (image == 0)
        throw std::invalid_argument("process_builder: no image region");

    // The kernel's region and bank beneath the store's, as caps of the module's own.
    const Cap kernel_region = [&] {
        auto beneath = region_client.Storage_Region();
        return Take(beneath);
    }();
    Word heap_limit = 0;
    if (caps_.Builder_Memory != 0) {
        try {
            heap_limit = memory_.Heap_Limit();
        } catch (const std::exception&) {
            heap_limit = 0; // the kernel's default
        }
    }
    const auto make = [&](Cap in_bank) {
        Invocation_Record made;
        SC::Initialize_Send(made, caps_.Image_Processes);
        SC::Send_Word(made, static_cast<Word>(first_page));
        SC::Send_Word_64(made, size);
        SC::Send_Word(made, heap_limit);
        SC::Send_Cap(made, kernel_region);
        SC::Send_Cap(made, in_bank);
        SC::Send_Text(made, name);
        SC::Receive_Caps(made, 1);
        SC::Invoke_Capability(made);
        return made;
    };
    const auto failed = [](const Invocation_Record& made) {
        return Invocation::Failed(made) || Invocation::Sent_Cap_Count(made) < 1;
    };
    // The process goes into the bank given: a kernel bank (a launcher's own) as it is, a bank of
    // the store's (init's bank source) through the kernel bank beneath it. The kernel tells them
    // apart, refusing a process in what is no kernel bank; only then is the bank asked for the
    // one beneath, so that a kernel bank's own methods are never called in that one's place.
    Invocation_Record record = make(bank != 0 ? bank : caps_.Bank);
    if (bank != 0 && failed(record)) {
        Cap kernel_bank = 0;
        try {
            auto beneath = bank_client.Kernel_Bank();
            kernel_bank = Take(beneath);
        } catch (...) {
            SC::Delete_Cap(kernel_region);
            throw;
        }
        record = make(kernel_bank);
        SC::Delete_Cap(kernel_bank);
    }
    SC::Delete_Cap(kernel_region);
    if (failed(record))
        throw std::runtime_error("process_builder: the kernel made no process of the image " +
                                 std::string(name));
    Built& built = built_.emplace_back(context_, record.Caps[0]);
    Built_I::Server::Attach(context_, built);
    // The reply copies the cap; the module keeps its own for the built process's calls.
    return Built_I::Client::Built_Process_Client::To_Client(built.Built_Process_Cap());
}

void Serve_Builder(Server::Server_Context& context, Builder& builder) {
    M::Process_Builder::Server::Attach(context, builder);
    M::Process_Builder_2::Server::Attach(context, builder);
    Server::Set_Receive_Hook(context, Before_Dispatch);
    Boot_Module::Publish(M::Process_Builder::Launch_Image_Endpoint);
    Boot_Module::Publish(M::Process_Builder_2::Process_Builder_2_Interface);
}

} // namespace Vorn::Platform::Process_Builder
