// Signed values written into an invocation record that is only built and read back, never sent.
#include "programs/vetrum/tests_signed_integers.hpp"

#include <cstdint>

#include "library/kernel/system_calls.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Signed_Integers {

// Integers are sent into the record one after another and read back by word index, both as signed
// values and as raw words. The first mismatch returns false without a printed reason.
bool Signed_Integer_Test() {
    namespace Sc = System_Calls;
    Output::Put("Signed integer test");
    Invocation::Invocation_Record record;
    Sc::Initialize_Send(record, 0);
    // Two sends in a row fill words 0 and 1. The raw words must be the two's complement bits: -1
    // has all bits set, INT32_MIN only the top one.
    Sc::Send_Integer_32(record, -1);
    Sc::Send_Integer_32(record, INT32_MIN);
    if (Sc::Get_Word_32(record, 0) != 0xFFFF'FFFF || Sc::Get_Word_32(record, 1) != 0x8000'0000)
        return false;

    constexpr std::int32_t values_32[] = {
        0, 1, -1, 2, -2, 12345, -12345, 2147483646, 2147483647, -2147483647, INT32_MIN};
    for (const std::int32_t value : values_32) {
        // Starting the record afresh puts each value at word 0 again, the index read below.
        Sc::Initialize_Send(record, 0);
        Sc::Send_Integer_32(record, value);
        if (Sc::Get_Integer_32(record, 0) != value)
            return false;
    }

    // These values stand on both sides of the 32-bit limits, such as 2147483647 and 2147483648, so
    // a dropped high word or a wrong sign extension shows.
    constexpr std::int64_t values_64[] = {0,
                                          1,
                                          -1,
                                          2,
                                          -2,
                                          12345,
                                          -12345,
                                          2147483647,
                                          -2147483648LL,
                                          2147483648LL,
                                          -2147483649LL,
                                          9223372036854775806LL,
                                          INT64_MAX,
                                          -9223372036854775807LL,
                                          INT64_MIN};
    for (const std::int64_t value : values_64) {
        Sc::Initialize_Send(record, 0);
        Sc::Send_Integer_64(record, value);
        if (Sc::Get_Integer_64(record, 0) != value)
            return false;
    }

    // A 64-bit value after one word takes words 1 and 2, low word first.
    Sc::Initialize_Send(record, 0);
    Sc::Send_Integer_32(record, -7);
    // The value is INT64_MIN + 5, or 0x8000'0000'0000'0005: its low word is 5 and its high word
    // 0x8000'0000.
    Sc::Send_Integer_64(record, -9223372036854775803LL);
    return Sc::Get_Integer_32(record, 0) == -7 &&
           Sc::Get_Integer_64(record, 1) == -9223372036854775803LL &&
           Sc::Get_Word_32(record, 1) == 5 && Sc::Get_Word_32(record, 2) == 0x8000'0000;
}

} // namespace Vorn::Tests::Signed_Integers
