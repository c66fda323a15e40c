// The tables as the kernel gives them and as a damaged reading might: whole records only, bank
// chains that go round, the idle process in the prime bank's scope alone.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/servers/observe/observe_tables.hpp"

namespace {

namespace T = Vorn::Observe_Tables;

std::vector<std::uint8_t> Process(std::uint64_t id, std::uint64_t bank, const char* name) {
    std::vector<std::uint8_t> r(T::Process_Record_Size, 0);
    std::memcpy(r.data(), &id, 8);
    std::memcpy(r.data() + 8, name, std::min<std::size_t>(std::strlen(name), T::Name_Size));
    const std::uint32_t state = 3;
    std::memcpy(r.data() + 48, &state, 4);
    std::memcpy(r.data() + 56, &bank, 8);
    return r;
}

std::vector<std::uint8_t> Bank(std::uint64_t token, std::uint64_t parent) {
    std::vector<std::uint8_t> r(T::Bank_Record_Size, 0);
    std::memcpy(r.data(), &token, 8);
    std::memcpy(r.data() + 8, &parent, 8);
    return r;
}

TEST(Observe_Tables, ScopesFollowTheBankTreeAndOnlyWholeRecordsCount) {
    std::vector<std::uint8_t> bytes;
    for (const auto& r : {Process(1, 0, "idle"), Process(2, 10, "init"), Process(5, 30, "deep"),
                          Process(6, 40, "a name longer than twenty bytes")})
        bytes.insert(bytes.end(), r.begin(), r.end());
    bytes.resize(bytes.size() + 63, 0xFF); // a piece of a record at the end
    std::vector<T::Process_Record> table;
    T::Read_Processes(bytes, table);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[3].Name, "a name longer than t");
    EXPECT_EQ(table[2].State, 3u);

    std::vector<std::uint8_t> bank_bytes;
    // 10 the prime, 20 below it, 30 below 20; 40 and 50 each other's parent.
    for (const auto& r : {Bank(10, 0), Bank(20, 10), Bank(30, 20), Bank(40, 50), Bank(50, 40)})
        bank_bytes.insert(bank_bytes.end(), r.begin(), r.end());
    T::Bank_Parents banks;
    T::Read_Banks(bank_bytes, banks);
    ASSERT_EQ(banks.size(), 5u);

    const auto ids = [&](std::uint64_t scope) {
        std::vector<std::uint64_t> in;
        for (const T::Process_Record& p : T::Scope_Of(table, scope, banks))
            in.push_back(p.Object_Id);
        return in;
    };
    EXPECT_EQ(ids(10), (std::vector<std::uint64_t>{1, 2, 5}));
    EXPECT_EQ(ids(20), (std::vector<std::uint64_t>{5}));
    EXPECT_EQ(ids(30), (std::vector<std::uint64_t>{5}));
    EXPECT_EQ(ids(40), (std::vector<std::uint64_t>{6})); // the loop ends
    EXPECT_TRUE(ids(99).empty());                        // no such bank
    EXPECT_TRUE(ids(0).empty());
}

} // namespace
