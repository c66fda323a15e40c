// Observe_Tables: the kernel's process and bank tables as the process readings give them, and
// which processes a bank's scope holds. The bytes come from the kernel; nothing in them is
// trusted: a record is read only when it is whole, and a bank chain is followed a bounded
// number of steps.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace Vorn::Observe_Tables {

constexpr std::size_t Process_Record_Size = 64;
constexpr std::size_t Bank_Record_Size = 16;
constexpr std::size_t Name_Size = 20;

// The kernel's process states.
constexpr std::uint32_t Running = 1, Calling = 2, Receiving = 3;

struct Process_Record {
    std::uint64_t Object_Id = 0;
    std::string Name;
    std::uint32_t Page_Faults = 0;
    std::uint64_t Ticks = 0;
    std::uint64_t Invocations = 0;
    std::uint32_t State = 0;
    std::uint64_t Bank_Token = 0; // 0: no bank (the idle process)
};

// A live bank's token and its parent's (0: the prime bank, which has none).
using Bank_Parents = std::map<std::uint64_t, std::uint64_t>;

// The whole records of the bytes, appended; a piece of one at the end is left out. A record
// whose object id is 0 names no process and is left out too.
void Read_Processes(std::span<const std::uint8_t> bytes, std::vector<Process_Record>& into);
void Read_Banks(std::span<const std::uint8_t> bytes, Bank_Parents& into);

// Whether the bank with that token lies at or below the bank of scope.
bool Within(std::uint64_t bank, std::uint64_t scope, const Bank_Parents& banks);

// Whether the process belongs to the scope of the bank with that token: its bank is that bank
// or lies below it. The idle process, which has no bank, is in the prime bank's scope only.
bool In_Scope(const Process_Record& process, std::uint64_t scope, const Bank_Parents& banks);

// The processes of the table in the scope, in the table's order.
std::vector<Process_Record> Scope_Of(const std::vector<Process_Record>& table, std::uint64_t scope,
                                     const Bank_Parents& banks);

} // namespace Vorn::Observe_Tables
