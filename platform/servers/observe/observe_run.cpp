// The observe server: the system's statistics, and observers of the processes in a bank's
// scope, from the kernel's process readings, mem's memory observer and the store's observer.
// Every answer reads the kernel's tables afresh, so an observer sees processes come and go.
#include "platform/servers/observe/observe_main.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "library/interfaces/processes/observer_server.hpp"
#include "library/interfaces/processes/observing_server.hpp"
#include "library/interfaces/processes/system_statistics_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "platform/servers/observe/observe_tables.hpp"

namespace Vorn::Core::Observe {

namespace {

namespace P = Interfaces::Processes;
namespace M = Interfaces::Modules;
namespace SC = System_Calls;
namespace T = Observe_Tables;
using Invocation::Cap;
using Invocation::Word;

// Observers kept at most; past it Observer is refused.
constexpr std::size_t Max_Observers = 1024;
// Pieces of a table read at most: 256 pieces of 64 processes (the tables are far smaller).
constexpr int Max_Pieces = 256;
constexpr Word Process_Table = 0, Bank_Table = 1;

Vorn::Server::Server_Context context;
Cap readings = 0;
M::Memory_Observer::Client::Memory_Observer_Client* memory = nullptr;
M::Store_Observer::Client::Store_Observer_Client* store = nullptr;

[[noreturn]] void Refuse(const std::string& reason) {
    throw std::runtime_error("observe: " + reason);
}

struct Totals {
    std::uint64_t Ticks = 0;
    std::uint32_t Limit = 0;
};

// One of the kernel's tables, read whole piece by piece into the buffer's bytes.
std::vector<std::uint8_t> Read_Table(Word which, Totals& totals) {
    static std::array<std::uint8_t, 4096> piece{};
    std::vector<std::uint8_t> bytes;
    if (readings == 0)
        Refuse("there are no process readings");
    Word index = 0;
    for (int pieces = 0; pieces < Max_Pieces; ++pieces) {
        Invocation::Invocation_Record record;
        SC::Initialize_Send(record, readings);
        SC::Send_Word(record, index);
        SC::Send_Word(record, which);
        SC::Send_Buffer(record, static_cast<Word>(piece.size()), piece.data(), true);
        SC::Receive_Words(record, 5);
        SC::Invoke_Capability(record);
        if (Invocation::Failed(record))
            Refuse("the process readings failed");
        const Word count = SC::Get_Word_32(record, 0);
        const std::size_t size = which == Bank_Table ? T::Bank_Record_Size : T::Process_Record_Size;
        const std::size_t length = std::min<std::size_t>(
            {std::size_t{count} * size, piece.size(), Invocation::Sent_Buffer_Length(record)});
        bytes.insert(bytes.end(), piece.begin(),
                     piece.begin() + static_cast<std::ptrdiff_t>(length));
        totals.Ticks = SC::Get_Word_64(record, 2);
        totals.Limit = SC::Get_Word_32(record, 4);
        const Word next = SC::Get_Word_32(record, 1);
        if (next == 0 || next <= index || count == 0)
            break;
        index = next;
    }
    return bytes;
}

std::vector<T::Process_Record> Processes(Totals& totals) {
    std::vector<T::Process_Record> table;
    T::Read_Processes(Read_Table(Process_Table, totals), table);
    return table;
}

T::Bank_Parents Banks() {
    Totals totals;
    T::Bank_Parents banks;
    T::Read_Banks(Read_Table(Bank_Table, totals), banks);
    return banks;
}

bool Has(const M::Memory_Observer::Client::Memory_Observer_Client* client) {
    return client != nullptr && client->Get_Interface() != 0;
}
bool Has(const M::Store_Observer::Client::Store_Observer_Client* client) {
    return client != nullptr && client->Get_Interface() != 0;
}

// An observer of the processes in one bank's scope.
class Observer_Object final : public P::Observer::Server::Observer_Interface {
  public:
    explicit Observer_Object(std::uint64_t token) : token_(token) {}

    Cap Resource_Cap() override {
        return P::Observer::Server::Cap_Of(context, *this,
                                           Interfaces::Common::Resource::Resource_Interface);
    }
    Cap Observer_Cap() override {
        return P::Observer::Server::Cap_Of(context, *this, P::Observer::Observer_Interface);
    }
    void Release() override { released_ = true; }

    // After 0 the first process of the scope; after a process the next; 0 at the end.
    std::uint64_t Next_Process(std::uint64_t process) override {
        const std::vector<T::Process_Record> scope = Scope();
        if (process == 0)
            return scope.empty() ? 0 : scope.front().Object_Id;
        const auto at = std::find_if(scope.begin(), scope.end(), [&](const T::Process_Record& p) {
            return p.Object_Id == process;
        });
        if (at == scope.end())
            Refuse("the process is not in the observer's scope");
        return std::next(at) == scope.end() ? 0 : std::next(at)->Object_Id;
    }
    std::string Process_Name(std::uint64_t process) override {
        const T::Process_Record p = Find(process);
        return p.Name.empty() ? "?" : p.Name;
    }
    P::Observer::Process_State Get_State(std::uint64_t process) override {
        return {Find(process).State, 0, 0, 0};
    }
    // The ticks it was charged, and its page faults.
    P::Observer::Process_Counts Get_Times(std::uint64_t process) override {
        const T::Process_Record p = Find(process);
        return {p.Ticks, p.Page_Faults};
    }
    // The caps it invoked (each a message to the kernel or a server).
    P::Observer::Process_Counts Get_Messages(std::uint64_t process) override {
        return {Find(process).Invocations, 0};
    }
    // The pages it has mapped (mem's count), and its page faults.
    P::Observer::Process_Counts Get_Pages(std::uint64_t process) override {
        const T::Process_Record p = Find(process);
        return {Has(memory) ? memory->Pages(p.Object_Id) : 0, p.Page_Faults};
    }
    // Whether it has a bank, and how many banks lie between it and the observer's bank.
    P::Observer::Process_Banks Get_Banks(std::uint64_t process) override {
        const T::Process_Record p = Find(process);
        if (p.Bank_Token == 0)
            return {0, 0};
        const T::Bank_Parents banks = Banks();
        Word depth = 0;
        for (std::uint64_t bank = p.Bank_Token; bank != token_ && depth <= banks.size();) {
            const auto up = banks.find(bank);
            if (up == banks.end())
                break;
            bank = up->second;
            ++depth;
        }
        return {1, depth};
    }

  private:
    std::vector<T::Process_Record> Scope() {
        if (released_)
            Refuse("the observer is released");
        const T::Bank_Parents banks = Banks();
        if (!banks.contains(token_))
            Refuse("the observer's bank is destroyed");
        Totals totals;
        return T::Scope_Of(Processes(totals), token_, banks);
    }
    T::Process_Record Find(std::uint64_t process) {
        for (const T::Process_Record& p : Scope())
            if (p.Object_Id == process)
                return p;
        Refuse("the process is not in the observer's scope");
    }

    std::uint64_t token_;
    bool released_ = false;
};

std::vector<std::unique_ptr<Observer_Object>> observers;

class Observing_Object final : public P::Observing::Server::Observing_Interface {
  public:
    Cap Observing_Cap() override {
        return P::Observing::Server::Cap_Of(context, *this, P::Observing::Observing_Interface);
    }
    // An observer of the bank with that token; a token no live bank has is refused.
    Cap Observer(std::uint64_t token) override {
        if (token == 0 || !Banks().contains(token))
            Refuse("no bank has that token");
        if (observers.size() >= Max_Observers)
            Refuse("too many observers are held");
        Observer_Object& observer =
            *observers.emplace_back(std::make_unique<Observer_Object>(token));
        P::Observer::Server::Attach(context, observer);
        return P::Observer::Server::Interface_Cap_Of(context, observer);
    }
};

class Statistics_Object final : public P::System_Statistics::Server::System_Statistics_Interface {
  public:
    Cap System_Statistics_Cap() override {
        return P::System_Statistics::Server::Cap_Of(
            context, *this, P::System_Statistics::System_Statistics_Interface);
    }
    // The clock's ticks and the idle ones; neither ever goes back (the idle ticks are what no
    // process was charged, and the processes' CPU time may run ahead of the clock for a while).
    P::System_Statistics::System_Times Get_Times() override {
        Totals totals;
        const std::vector<T::Process_Record> table = Processes(totals);
        std::uint64_t idle = 0;
        for (const T::Process_Record& p : table)
            if (p.Bank_Token == 0)
                idle = p.Ticks;
        ticks_ = std::max(ticks_, totals.Ticks);
        idle_ = std::min(std::max(idle_, idle), ticks_);
        return {ticks_, idle_};
    }
    // The processes (idle among them), those running, and the limit (none: the most a word
    // holds).
    P::System_Statistics::Process_Totals Get_Processes() override {
        Totals totals;
        const std::vector<T::Process_Record> table = Processes(totals);
        const auto ready =
            std::count_if(table.begin(), table.end(),
                          [](const T::Process_Record& p) { return p.State == T::Running; });
        return {static_cast<Word>(table.size()), static_cast<Word>(ready),
                totals.Limit == 0 ? 0xFFFF'FFFFu : totals.Limit};
    }
    P::System_Statistics::Memory_Pages Get_Memory() override {
        if (!Has(memory))
            return {};
        const auto pages = memory->Physical_Memory();
        return {pages.All, pages.Free, pages.Dirty};
    }
    // The root bank's pages and regions.
    P::System_Statistics::Storage_Counts Get_Storage() override {
        if (!Has(store))
            return {};
        const auto root = store->Root_Bank();
        return {root.Pages, root.Regions};
    }
    // The store's reads and writes.
    P::System_Statistics::Storage_Counts Get_Storage_Transfers() override {
        if (!Has(store))
            return {};
        const auto root = store->Root_Bank();
        return {root.Reads, root.Writes};
    }

  private:
    std::uint64_t ticks_ = 0, idle_ = 0;
};

Observing_Object observing;
Statistics_Object statistics;

} // namespace

void Run(Interfaces::Caps::Cap::Client::Cap_Client& Process_Readings,
         M::Memory_Observer::Client::Memory_Observer_Client& Memory_Observer_Service,
         M::Store_Observer::Client::Store_Observer_Client& Store_Observer_Service,
         Cap& System_Statistics, Cap& Observing) {
    readings = Process_Readings.Get_Interface();
    memory = &Memory_Observer_Service;
    store = &Store_Observer_Service;
    P::System_Statistics::Server::Attach(context, statistics);
    P::Observing::Server::Attach(context, observing);
    System_Statistics = P::System_Statistics::Server::Interface_Cap_Of(context, statistics);
    Observing = P::Observing::Server::Interface_Cap_Of(context, observing);
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Core::Observe
