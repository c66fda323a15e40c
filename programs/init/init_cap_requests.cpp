// The cap-request service and the device caps it and the boot-module launches make.
#include "programs/init/init_cap_requests.hpp"

#include <array>

#include "library/interfaces/modules/pci_client.hpp"
#include "library/interfaces/modules/store_bank_client.hpp"
#include "library/interfaces/modules/store_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/init/init_boot_modules.hpp"
#include "programs/init/init_request_lists.hpp"

namespace Vorn::Init::Cap_Requests {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
namespace Lists = Request_Lists;
namespace Pci_Client = Vorn::Interfaces::Modules::Pci::Client;
namespace Device_Client = Vorn::Interfaces::Modules::Pci_Device::Client;
namespace Reader_Client = Vorn::Interfaces::Streams::Reader::Client;
namespace Store_Client = Vorn::Interfaces::Modules::Store::Client;
namespace Bank_Client = Vorn::Interfaces::Modules::Store_Bank::Client;

namespace {

// New_Owner counts up before it answers, so the first list run gets 1001. Owner 0 lies well below
// these numbers and stands for init itself in Allowed.
constexpr std::int32_t First_Owner = 1000;
constexpr std::uint32_t Bar_Count = 6;
constexpr std::uint32_t Last_Legacy_Line = 15;
constexpr std::uint32_t First_Vector = 32;

// All that the service remembers between calls. Ports, vectors and pages share one allowance
// table, while PCI devices have claims of their own, so holding a device does not by itself give
// its ports or its interrupt. The two bank caps are set together by Make_Bank_Source, and 0 means
// there is no source yet.
struct Service_State {
    Allowances::Allowance_Table Allowances{};
    Allowances::Pci_Claims Claims{};
    std::int32_t Last_Owner = First_Owner;
    bool Framebuffer_Read = false;
    Allowances::Framebuffer Framebuffer{};
    Cap Bank_Source = 0;
    Cap Bank_Source_Regions = 0;
};
Service_State state{};

// Whether the owner's grant may be made: init's own (owner 0) is neither checked nor recorded.
bool Allowed(Grant_Kind kind, std::int32_t owner, std::uint32_t first, std::uint32_t last) {
    return owner == 0 || Request_Allowed(kind, owner, first, last);
}

// The boot tag is asked for once and the result kept. The flag is set before the attempt, so a
// missing tag or a failed call is remembered too, and later callers get the empty framebuffer
// without another call.
const Allowances::Framebuffer& Framebuffer() {
    if (state.Framebuffer_Read)
        return state.Framebuffer;
    state.Framebuffer_Read = true;
    const Cap tag = Get_Boot_Tag(Framebuffer_Tag);
    if (tag == 0)
        return state.Framebuffer;
    Invocation_Record record;
    SC::Initialize_Send(record, tag);
    SC::Receive_Words(record, 1);
    SC::Receive_Buffer(record, Allowances::Framebuffer_Tag_Size);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record))
        return state.Framebuffer;
    std::array<std::uint8_t, Allowances::Framebuffer_Tag_Size> bytes{};
    const std::size_t received = SC::Copy_Storage_Array(record, bytes);
    // Only the bytes that arrived are passed on, so a short reply reaches the decoder with its
    // true length and not padded with zeros.
    state.Framebuffer = Allowances::Read_Framebuffer_Tag(
        Inv::Has_Flag(record, Inv::Invocation_Flag::SEND_WORDS), SC::Get_Word_32(record, 0),
        std::span<const std::uint8_t>(bytes.data(), received));
    return state.Framebuffer;
}

// The run of one list: its owner and the PCI device it claimed.
struct List_Run {
    std::int32_t Owner = 0;
    bool Privileged = false;
    bool Claimed = false;
    Pci_Device Device{};
};

// Turns one permitted request into a cap, or 0 when it is refused. Some kinds make a new cap,
// others return one that init holds for good, such as Create_Endpoint or the timer, so a cap in
// the granted list is not necessarily one made for that program alone.
Cap Grant(const Lists::Request& request, List_Run& run) {
    using Lists::Request_Kind;
    const auto& n = request.Numbers;
    const Word width = static_cast<Word>(request.Width);
    const std::int32_t owner = run.Owner;
    switch (request.Kind) {
    case Request_Kind::CREATE_ENDPOINT:
        return Kernel_Caps::Create_Endpoint;
    case Request_Kind::CREATE_SIGNAL:
        return Kernel_Caps::Create_Signal;
    case Request_Kind::RESCIND_ENDPOINT:
        return Kernel_Caps::Rescind;
    case Request_Kind::GET_TICKS:
        return Kernel_Caps::Ticks;
    case Request_Kind::TIMER:
        return Boot_Modules::Kept().Timer;
    case Request_Kind::REGISTER_INTERRUPT:
        return Create_Interrupt(owner, n[0]);
    case Request_Kind::DEVICE_PAGE:
        return Create_Device_Page(owner, n[0]);
    case Request_Kind::DEVICE_PAGES:
        return Create_Device_Pages(owner, n[0], n[1]);
    case Request_Kind::FRAMEBUFFER:
        return Create_Framebuffer_Pages(owner);
    // A single port goes through the same check as a range, with its number as both first and
    // last: port 96 is asked for as 96 to 96.
    case Request_Kind::PORT_IN:
        return Create_Port_Range(owner, Access::In, width, n[0], n[0]);
    case Request_Kind::PORT_IN_RANGE:
        return Create_Port_Range(owner, Access::In_Range, width, n[0], n[1]);
    case Request_Kind::PORT_OUT:
        return Create_Port_Range(owner, Access::Out, width, n[0], n[0]);
    case Request_Kind::PORT_OUT_RANGE:
        return Create_Port_Range(owner, Access::Out_Range, width, n[0], n[1]);
    case Request_Kind::PCI_DEVICE: {
        Pci_Device device{};
        // The claim fills a local client, so a refused claim leaves the device of an earlier line
        // in place for the lines that follow.
        const Cap cap = Claim_Pci_Device(owner, Boot_Modules::Kept().Pci, n[0], n[1], n[2], device);
        if (cap == 0)
            return 0;
        // A second successful claim replaces the first, and later PCI port and interrupt lines
        // then refer to the newer device. The older client's methods are closed here because
        // nothing else still points to them.
        if (run.Claimed)
            Device_Client::Close(run.Device);
        // The interface cap goes to the program; the run keeps the methods.
        run.Device = device;
        run.Device.Interface = 0;
        run.Claimed = true;
        return cap;
    }
    case Request_Kind::PCI_INTERRUPT:
        return Create_Pci_Interrupt(owner, run.Device);
    case Request_Kind::PCI_PORT_IN:
        return Create_Pci_Port_Range(owner, run.Device, n[0], Access::In_Range, width);
    case Request_Kind::PCI_PORT_OUT:
        return Create_Pci_Port_Range(owner, run.Device, n[0], Access::Out_Range, width);
    case Request_Kind::BANK:
        return Create_Bank(n[0], n[1]);
    case Request_Kind::BOOT_TAG:
        return Get_Boot_Tag(n[0]);
    case Request_Kind::REFUSED:
        return 0;
    }
    // A kind outside the listed ones ends here and is refused.
    return 0;
}

void Refuse(std::string_view shown) {
    std::array<char, 1200> message{};
    Put_Default(Lists::Refusal_Message(shown, message));
}

} // namespace

// Slots 0 to Count - 1 are the filled ones. On false the cap is still the caller's to deal with.
bool Granted::Add(Cap cap) {
    if (Count == Caps.size())
        return false;
    Caps[Count++] = cap;
    return true;
}

// Owner numbers start again at 1001, the framebuffer is read afresh at its next use, and
// Make_Bank_Source builds again. Earlier grants are forgotten and no longer stand in the way of
// overlapping ones, so this belongs before the first grant.
void Reset() {
    state = Service_State{};
}

std::int32_t New_Owner() {
    return ++state.Last_Owner;
}

// Works in two phases: the whole list is read and its stream closed, then the lines are decided in
// order under one new owner number. The requests cap goes with the reader when that is closed.
void Answer_Cap_Request(Cap requests, Granted& granted, bool privileged) {
    List_Run run;
    run.Owner = New_Owner();
    run.Privileged = privileged;

    // The list: pieces of up to 256 bytes until a read fails or gives nothing; past the first
    // 1024 bytes nothing is kept, so reading stops there (a stream that never ends ends here).
    Lists::List_Text text;
    Reader_Client::Reader_Client reader{};
    Reader_Client::Initialize(reader, requests);
    const std::span<std::uint8_t> piece = Page_Buffer().subspan(0, Lists::Read_Size);
    while (text.Text().size() < Lists::Max_Text) {
        const std::uint64_t count = Reader_Client::Read(reader, piece);
        if (Reader_Client::Last_Call_Failed() || count == 0)
            break;
        text.Append(piece.subspan(0, static_cast<std::size_t>(count)));
    }
    Reader_Client::Close(reader);
    // An empty list grants nothing and reports nothing, though it has used up an owner number.
    if (text.Empty())
        return;

    // The lines are decided on a copy: the page buffer is reused by the calls below.
    const Lists::List_Text list = text;
    Lists::Line_Reader lines(list.Text());
    Lists::Line line;
    while (lines.Next(line)) {
        const Lists::Request& request = line.Decided;
        Cap cap = 0;
        // Judged line by line, so order in the list matters: a request marked as needing a PCI
        // device is refused above the line that claims one and can pass below it.
        const bool permitted = request.Kind != Lists::Request_Kind::REFUSED &&
                               (!request.Privileged || run.Privileged) &&
                               (!request.Needs_Pci_Device || run.Claimed);
        // Room is checked before Grant, because Grant may record an allowance or a claim and make
        // a cap that would then have no slot. With 24 held, a further line is refused without
        // touching the tables.
        if (permitted && granted.Count < Max_Granted)
            cap = Grant(request, run);
        // A refusal is reported and the next line is still tried, so one bad line does not cost
        // the program its other caps.
        if (cap == 0 || !granted.Add(cap))
            Refuse(line.Shown);
    }
    // The interface was cleared in the run's client when the cap was granted, so closing it leaves
    // the program's device cap alone.
    if (run.Claimed)
        Device_Client::Close(run.Device);
}

// Both ends of the run are inclusive. Unlike Allowed, owner 0 gets no exemption here.
bool Request_Allowed(Grant_Kind kind, std::int32_t owner, std::uint32_t first, std::uint32_t last) {
    return state.Allowances.Request_Allowed(kind, owner, first, last);
}

// A reversed range is turned away before the table sees it, and the table is asked before the
// kernel, so no cap is made for ports the owner may not have.
Cap Create_Port_Range(std::int32_t owner, Word access, Port_Width width, std::uint32_t first,
                      std::uint32_t last) {
    if (last < first || !Allowed(Grant_Kind::PORTS, owner, first, last))
        return 0;
    return Invoke_For_Cap(Kernel_Caps::Port_Range, {access, width, first, last});
}

Cap Create_Interrupt(std::int32_t owner, std::uint32_t vector) {
    if (!Allowed(Grant_Kind::INTERRUPTS, owner, vector, vector))
        return 0;
    return Invoke_For_Cap(Kernel_Caps::Interrupt, {vector});
}

Cap Create_Device_Page(std::int32_t owner, std::uint32_t page) {
    if (!Allowed(Grant_Kind::PAGES, owner, page, page))
        return 0;
    return Invoke_For_Cap(Kernel_Caps::Device_Page, {page});
}

// A count of 0 needs its own test, since count - 1 would wrap to 0xFFFFFFFF and page 0 would then
// pass the second one. Page 0xFFFFFFFF with a count of 1 is accepted; with 2 it is not.
Cap Create_Device_Pages(std::int32_t owner, std::uint32_t first_page, std::uint32_t count) {
    // A run that would wrap past the last page number is no run.
    if (count == 0 || first_page > 0xFFFFFFFF - (count - 1))
        return 0;
    // The table takes the last page and the kernel the count: 2 pages from 156 are checked as 156
    // to 157.
    if (!Allowed(Grant_Kind::PAGES, owner, first_page, first_page + (count - 1)))
        return 0;
    return Invoke_For_Cap(Kernel_Caps::Device_Page_Run, {first_page, count});
}

// The caller names no pages: the run comes from the boot tag, so a program can ask for the
// framebuffer but not choose where it lies.
Cap Create_Framebuffer_Pages(std::int32_t owner) {
    const Allowances::Run pages = Allowances::Framebuffer_Pages(Framebuffer());
    if (!pages.Valid || !Allowed(Grant_Kind::PAGES, owner, pages.First, pages.Last()))
        return 0;
    return Invoke_For_Cap(Kernel_Caps::Framebuffer_Pages, {pages.First, pages.Count});
}

bool Framebuffer_Present() {
    return Allowances::Framebuffer_Present(Framebuffer());
}

// On success the caller gets an open client and must close it; on failure the client is left
// blank.
bool Find_Pci_Device(Cap pci, std::uint32_t vendor, std::uint32_t device_id, std::uint32_t index,
                     Pci_Device& device) {
    device = Pci_Device{};
    if (pci == 0)
        return false;
    Pci_Client::Pci_Client client{};
    Pci_Client::Initialize(client, pci);
    device = Pci_Client::Find(client, vendor, device_id, index);
    const bool found = !Pci_Client::Last_Call_Failed() && device.Interface != 0;
    // The PCI cap is init's to keep: only the method cap fetched here goes.
    client.Interface = 0;
    Pci_Client::Close(client);
    if (!found) {
        // Closed before it is blanked, so that whatever the failed search left in the client is
        // let go.
        Device_Client::Close(device);
        device = Pci_Device{};
    }
    return found;
}

// The claim is recorded only after the device is found, so asking for an absent one blocks nobody.
// The returned cap is the same one as device.Interface: closing the client as it stands gives up
// the cap too, which is why Grant clears that field first.
Cap Claim_Pci_Device(std::int32_t owner, Cap pci, std::uint32_t vendor, std::uint32_t device_id,
                     std::uint32_t index, Pci_Device& device) {
    device = Pci_Device{};
    if (!state.Claims.May_Claim(vendor, device_id, index, owner))
        return 0;
    if (!Find_Pci_Device(pci, vendor, device_id, index, device))
        return 0;
    state.Claims.Record(vendor, device_id, index, owner);
    return device.Interface;
}

// Grants the whole run of the BAR, never a part: a run of 16 ports from 0xC000 is checked and made
// as 0xC000 to 0xC00F. The ports are entered under the same kind as plain port requests, so the
// two cannot be granted past each other.
Cap Create_Pci_Port_Range(std::int32_t owner, Pci_Device& device, std::uint32_t bar, Word access,
                          Port_Width width) {
    if (bar >= Bar_Count)
        return 0;
    const auto range = Device_Client::Bar(device, bar);
    if (Device_Client::Last_Call_Failed())
        return 0;
    const Allowances::Run ports = Allowances::Bar_Ports(range.Is_Io, range.Base, range.Size);
    if (!ports.Valid || !Allowed(Grant_Kind::PORTS, owner, ports.First, ports.Last()))
        return 0;
    return Invoke_For_Cap(Kernel_Caps::Port_Range, {access, width, ports.First, ports.Last()});
}

// A line above 15 is refused, including 255, which PCI uses for no connection. The rest goes
// through Create_Interrupt, so a plain request for the same vector meets the same allowance.
Cap Create_Pci_Interrupt(std::int32_t owner, Pci_Device& device) {
    const Word line = Device_Client::Interrupt_Line(device);
    if (Device_Client::Last_Call_Failed() || line > Last_Legacy_Line)
        return 0;
    return Create_Interrupt(owner, line + First_Vector);
}

// May be called repeatedly: once a source exists it does nothing, and after a failure the source
// is still 0, so the next call tries again.
void Make_Bank_Source() {
    if (state.Bank_Source != 0)
        return;
    const Cap store = Boot_Modules::Kept().Store_Banks;
    if (store == 0)
        return;
    Store_Client::Store_Client banks{};
    Store_Client::Initialize(banks, store);
    const auto root = Store_Client::Get_Bank(banks);
    const bool have_root = !Store_Client::Last_Call_Failed() && root.Bank != 0;
    banks.Interface = 0; // the store's interface stays init's
    Store_Client::Close(banks);
    if (!have_root)
        return;
    Bank_Client::Store_Bank_Client bank{};
    Bank_Client::Initialize(bank, root.Bank);
    const auto child = Bank_Client::Create_Child(bank, 0, 0);
    const bool made = !Bank_Client::Last_Call_Failed() && child.Bank != 0;
    // The interface is left set here, so the root bank's cap goes with the client. Only the child
    // made from it is kept.
    Bank_Client::Close(bank);
    SC::Delete_Cap(root.Regions);
    if (!made) {
        SC::Delete_Cap(child.Bank);
        SC::Delete_Cap(child.Regions);
        return;
    }
    state.Bank_Source = child.Bank;
    state.Bank_Source_Regions = child.Regions;
}

// The cap stays in the service's state for later Create_Bank calls, so a caller may pass it on but
// must not delete it.
Cap Bank_Source() {
    return state.Bank_Source;
}

Cap Bank_Source_Regions() {
    return state.Bank_Source_Regions;
}

// The caller owns the returned bank and deletes its cap once it has been handed on.
Cap Create_Bank(std::uint64_t limit, Word size) {
    if (state.Bank_Source == 0 || limit == 0 || size == 0)
        return 0;
    Bank_Client::Store_Bank_Client source{};
    Bank_Client::Initialize(source, state.Bank_Source);
    const auto child = Bank_Client::Create_Child(source, limit, size);
    const bool made = !Bank_Client::Last_Call_Failed() && child.Bank != 0;
    source.Interface = 0; // the source stays
    Bank_Client::Close(source);
    // The child's region maker is dropped on success as well, since only the bank is returned.
    SC::Delete_Cap(child.Regions);
    if (!made) {
        SC::Delete_Cap(child.Bank);
        return 0;
    }
    return child.Bank;
}

// A bank of 0 gives 0, so the result of a failed Create_Bank can be passed straight in. The
// returned cap is separate from the store's bank, and the caller deletes both.
Cap Kernel_Bank_Of(Cap store_bank) {
    if (store_bank == 0)
        return 0;
    Bank_Client::Store_Bank_Client bank{};
    Bank_Client::Initialize(bank, store_bank);
    const auto beneath = Bank_Client::Kernel_Bank(bank);
    const Cap cap = Bank_Client::Last_Call_Failed() ? 0 : beneath.Interface;
    bank.Interface = 0; // the store's bank stays the caller's
    Bank_Client::Close(bank);
    return cap;
}

} // namespace Vorn::Init::Cap_Requests
