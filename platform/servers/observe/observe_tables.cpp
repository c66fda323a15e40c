// The kernel's process and bank tables, and the scopes of banks.
#include "platform/servers/observe/observe_tables.hpp"

#include <algorithm>
#include <cstring>

namespace Vorn::Observe_Tables {

namespace {

// The bytes are copied out because a record in the span may lie at an address not aligned for T.
// Nothing is checked here: the caller makes sure that offset plus the size of T stays inside the
// record.
template <typename T> T At(const std::uint8_t* bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

} // namespace

void Read_Processes(std::span<const std::uint8_t> bytes, std::vector<Process_Record>& into) {
    // A record is read only when all 64 of its bytes are there: of 319 bytes the records at 0, 64,
    // 128 and 192 are read, and the one at 256 would need 320.
    for (std::size_t at = 0; at + Process_Record_Size <= bytes.size(); at += Process_Record_Size) {
        const std::uint8_t* r = bytes.data() + at;
        Process_Record p;
        p.Object_Id = At<std::uint64_t>(r, 0);
        if (p.Object_Id == 0)
            continue;
        const char* name = reinterpret_cast<const char*>(r + 8);
        // A name that fills its field has no terminator, so the search ends at 20 bytes and then
        // takes them all.
        p.Name.assign(name,
                      static_cast<std::size_t>(std::find(name, name + Name_Size, '\0') - name));
        p.Page_Faults = At<std::uint32_t>(r, 28);
        p.Ticks = At<std::uint64_t>(r, 32);
        p.Invocations = At<std::uint64_t>(r, 40);
        p.State = At<std::uint32_t>(r, 48);
        p.Bank_Token = At<std::uint64_t>(r, 56);
        into.push_back(std::move(p));
    }
}

void Read_Banks(std::span<const std::uint8_t> bytes, Bank_Parents& into) {
    for (std::size_t at = 0; at + Bank_Record_Size <= bytes.size(); at += Bank_Record_Size) {
        const std::uint64_t token = At<std::uint64_t>(bytes.data() + at, 0);
        // Token 0 stands for "no bank" in the parent column, so it must not become a key. A token
        // given twice keeps the parent read last.
        if (token != 0)
            into[token] = At<std::uint64_t>(bytes.data() + at, 8);
    }
}

bool Within(std::uint64_t bank, std::uint64_t scope, const Bank_Parents& banks) {
    // A chain longer than the table has banks would go round: the walk stops there.
    for (std::size_t steps = 0; bank != 0 && steps <= banks.size(); ++steps) {
        // Compared before the table is asked, so a bank lies within itself.
        if (bank == scope)
            return true;
        const auto up = banks.find(bank);
        if (up == banks.end())
            return false;
        bank = up->second;
    }
    // Reached at the top of the tree or when the steps run out. With 5 banks in the table, 40 and
    // 50 being each other's parent, a search for 10 from 40 ends after 6 comparisons.
    return false;
}

bool In_Scope(const Process_Record& process, std::uint64_t scope, const Bank_Parents& banks) {
    const auto bank = banks.find(scope);
    if (scope == 0 || bank == banks.end())
        return false;
    // A process without a bank has no chain to walk; it counts only for a scope whose parent is 0.
    if (process.Bank_Token == 0)
        return bank->second == 0;
    return Within(process.Bank_Token, scope, banks);
}

std::vector<Process_Record> Scope_Of(const std::vector<Process_Record>& table, std::uint64_t scope,
                                     const Bank_Parents& banks) {
    std::vector<Process_Record> in;
    for (const Process_Record& p : table)
        if (In_Scope(p, scope, banks))
            in.push_back(p);
    return in;
}

} // namespace Vorn::Observe_Tables
