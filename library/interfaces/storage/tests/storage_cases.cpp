// The storage family's clients against the storage test server (storage_server.cpp).
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/dependent_client.hpp"
#include "library/interfaces/storage/region_access_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Storage = Vorn::Interfaces::Storage;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;
using Storage::Bank::Client::Bank_Client;
using Storage::Dependent::Client::Dependent_Client;
using Storage::Region::Client::Region_Client;
using Storage::Region_Access::Client::Region_Access_Client;

// These numbers must stay in step with the objects that storage_server.cpp offers, in that order.
constexpr int Bank_Object = 0;
constexpr int Region_Access_Object = 1;
constexpr int Usage_Bank_Object = 2;
constexpr int Dependent_Object = 3;
constexpr std::uint64_t Page = 4096;

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The calls of the log made on one endpoint.

} // namespace

VORN_CLIENT_CASE(bank_reserves_regions_and_counts_their_pages) {
    Bank_Client bank(Object_Cap(Bank_Object));
    // Three full pages and one byte more round up to 4 pages, the count expected below.
    Region_Client region = bank.Reserve_Storage(3 * Page + 1);
    VORN_CHECK(!region.Is_Open());
    const auto log = Take_Log();
    // Seven methods: two pages of method caps, then the one call.
    const auto opening = Calls_On(log, Storage::Bank::Bank_Interface);
    VORN_CHECK_EQ(opening.size(), 2u);
    if (opening.size() == 2) {
        // The last two words show the paging: 4 entries from 0, then 3 from 4, which makes seven.
        VORN_CHECK_EQ(opening[0].Sent_Words(), (std::vector<Word>{0, 0, 4}));
        VORN_CHECK_EQ(opening[1].Sent_Words(), (std::vector<Word>{0, 4, 3}));
    }
    const auto reserve = Calls_On(log, Storage::Bank::Reserve_Storage_Endpoint);
    // A 64-bit size travels as two words, the low one first, so the high word here is 0.
    VORN_CHECK_ONE_CALL_SENT(reserve, 3 * 4096 + 1, 0);

    const auto usage = bank.Get_Usage();
    VORN_CHECK_EQ(usage.Count_1, 4u);
    VORN_CHECK_EQ(usage.Count_2, 1u);
    // With no sub-banks, the total equals the bank's own pages.
    VORN_CHECK_EQ(usage.Count_3, 4u);

    const auto range = region.Get_Range();
    VORN_CHECK_EQ(range.Past_Last - range.First, 4u);
    VORN_CHECK(range.First > 0xFFFF'FFFFu);

    const auto text = Bytes("bytes kept by the region");
    region.Put(range.First + 1, text);
    // The 0xEE filling shows that Get really writes: the 8 bytes past the text must come back as
    // the page's zeros and not stay as they were.
    std::vector<std::uint8_t> back(text.size() + 8, 0xEE);
    region.Get(range.First + 1, back);
    VORN_CHECK(std::equal(text.begin(), text.end(), back.begin()));
    VORN_CHECK_EQ(
        std::count(back.begin() + static_cast<std::ptrdiff_t>(text.size()), back.end(), 0), 8);
    const auto put = Calls_On(Take_Log(), Storage::Region::Put_Endpoint);
    VORN_CHECK_EQ(put.size(), 1u);
    // The size is tested again before the element is used, so a call missing from the log does not
    // lead to an access out of range.
    if (put.size() == 1) {
        VORN_CHECK_EQ(put[0].Sent_Words(),
                      (std::vector<Word>{static_cast<Word>(range.First + 1),
                                         static_cast<Word>((range.First + 1) >> 32)}));
        // The length sent is that of the text, not of a whole page.
        VORN_CHECK_EQ(put[0].Buffer_Length, text.size());
        VORN_CHECK(!put[0].Writable);
    }

    // The reader reads the region from its first page: one page of zeros, then the text.
    Vorn::Interfaces::Streams::Reader::Client::Reader_Client reader = region.Read();
    std::vector<std::uint8_t> page(Page + text.size());
    std::uint64_t got = 0;
    // A read may bring fewer bytes than asked for, so the loop goes on from where the last one
    // ended. It stops when the buffer is full or a read returns 0. The region's reader holds 2
    // full pages, more than the buffer takes.
    while (got < page.size()) {
        const std::uint64_t count =
            reader.Read(std::span<std::uint8_t>(page).subspan(static_cast<std::size_t>(got)));
        if (count == 0)
            break;
        got += count;
    }
    VORN_CHECK_EQ(got, page.size());
    VORN_CHECK(std::equal(text.begin(), text.end(), page.begin() + Page));
    reader.Close();

    region.Release_And_Close();
    const auto after = bank.Get_Usage();
    VORN_CHECK_EQ(after.Count_1, 0u);
    // The bank still lists the released region, but Count_2 takes in only live ones.
    VORN_CHECK_EQ(after.Count_2, 0u);
    bank.Close();
}

VORN_CLIENT_CASE(sizes_and_page_counts_take_both_words) {
    Bank_Client bank(Object_Cap(Bank_Object));
    // 16#1_0000_0009# pages.
    Region_Client region = bank.Reserve_Storage(0x1000'0000'9000);
    VORN_CHECK_EQ(bank.Get_Usage().Count_1, 0x1'0000'0009u);
    const auto range = region.Get_Range();
    VORN_CHECK_EQ(range.Past_Last - range.First, 0x1'0000'0009u);
    // The last page of the region is reachable through the high word of its id.
    const auto text = Bytes("last");
    // This id is First + 0x1'0000'0008, so its high word differs from that of First. Losing the
    // high word, or sending the one of First, would miss the page.
    region.Put(range.Past_Last - 1, text);
    std::array<std::uint8_t, 4> back{};
    region.Get(range.Past_Last - 1, back);
    VORN_CHECK(std::equal(text.begin(), text.end(), back.begin()));
    region.Release_And_Close();
    bank.Close();
}

VORN_CLIENT_CASE(sub_bank_keeps_its_page_limit) {
    Bank_Client bank(Object_Cap(Bank_Object));
    Bank_Client sub = bank.Create_Sub_Bank(2, 0);
    VORN_CHECK(!sub.Is_Open());
    const auto create = Calls_On(Take_Log(), Storage::Bank::Create_Sub_Bank_Endpoint);
    VORN_CHECK_ONE_CALL_SENT(create, 2, 0, 0);

    // The sub-bank allows 2 pages and this asks for 3. A refusal charges nothing, so the one-page
    // reservation that follows succeeds and the parent's total is 1.
    VORN_CHECK_INVOCATION_ERROR(sub.Reserve_Storage(3 * Page), "Storage.Bank.Reserve_Storage");
    Region_Client region = sub.Reserve_Storage(Page);
    const auto usage = bank.Get_Usage();
    // The page belongs to the sub-bank's region, so the parent shows it in its total and not among
    // its own pages.
    VORN_CHECK_EQ(usage.Count_1, 0u);
    VORN_CHECK_EQ(usage.Count_3, 1u);
    VORN_CHECK_EQ(usage.Count_4, 1u);
    VORN_CHECK(sub.Index() != bank.Index());

    // A limit of 2**32 has a low word of 0 and a high word of 1; the bank's word 3 follows them.
    Bank_Client limited = bank.Create_Sub_Bank(0x1'0000'0000, 3);
    const auto words = Calls_On(Take_Log(), Storage::Bank::Create_Sub_Bank_Endpoint);
    if (words.size() == 1)
        VORN_CHECK_EQ(words[0].Sent_Words(), (std::vector<Word>{0, 1, 3}));
    const std::uint64_t token = limited.Observer_Token();
    VORN_CHECK_EQ(token >> 32, 0xB0A7'0000u);
    VORN_CHECK_EQ(token & 0xFFFF, 3u);
    // The token carries the index from bit 16 up, so it must agree with what Index answers for the
    // same bank.
    VORN_CHECK_EQ((token >> 16) & 0xFFFF, limited.Index());

    region.Release_And_Close();
    limited.Close();
    sub.Close();
    bank.Close();
}

VORN_CLIENT_CASE(dependent_learns_that_its_bank_was_destroyed) {
    Bank_Client bank(Object_Cap(Bank_Object));
    Bank_Client sub = bank.Create_Sub_Bank(0, 0);
    Region_Client region = sub.Reserve_Storage(Page);
    // The cap stands for the item to register; the fake only holds it until the dependent is
    // released.
    Dependent_Client dependent = sub.Add_Dependent(Object_Cap(Region_Access_Object));
    const auto add = Calls_On(Take_Log(), Storage::Bank::Add_Dependent_Endpoint);
    VORN_CHECK_EQ(add.size(), 1u);
    if (add.size() == 1) {
        VORN_CHECK_EQ(add[0].Cap_Count, 1);
        VORN_CHECK(add[0].Cap_Present[0]);
    }
    VORN_CHECK(!dependent.Destroyed());
    // This call opens the region's client while the bank still lives. Without it, the check after
    // the destruction would meet a client that has yet to open, and not the failing Get_Range of
    // an open one.
    region.Get_Range();
    sub.Destroy();
    VORN_CHECK(dependent.Destroyed());
    VORN_CHECK_INVOCATION_ERROR(sub.Index(), "Storage.Bank.Index");
    VORN_CHECK_INVOCATION_ERROR(sub.Destroy(), "Storage.Bank.Destroy");
    // The region went with its bank: its open client's calls fail, a new client's opening too.
    VORN_CHECK_INVOCATION_ERROR(region.Get_Range(), "Storage.Region.Get_Range");
    // Destroying the sub-bank takes its one page off the parent's total too, though the region was
    // never released.
    VORN_CHECK_EQ(bank.Get_Usage().Count_3, 0u);

    // The Resource ancestor is asked for once, with the word 1.
    Take_Log();
    const auto resource = dependent.Resource_Cap();
    VORN_CHECK(resource != 0);
    // The second request must return the same cap without another call, which the single logged
    // call below confirms.
    VORN_CHECK_EQ(dependent.Resource_Cap(), resource);
    const auto asked = Calls_On(Take_Log(), Storage::Dependent::Dependent_Interface);
    VORN_CHECK_ONE_CALL_SENT(asked, 1);

    dependent.Release_And_Close();
    VORN_CHECK_EQ(Calls_On(Take_Log(), Storage::Dependent::Release_Endpoint).size(), 1u);
    region.Close();
    sub.Close();
    bank.Close();
}

VORN_CLIENT_CASE(region_messages_name_the_client_interface) {
    Region_Access_Client access(Object_Cap(Region_Access_Object));
    const auto range = access.Get_Range();
    // Object 1 is a region of 2 pages, reached here through its Region_Access view.
    VORN_CHECK_EQ(range.Past_Last - range.First, 2u);
    std::array<std::uint8_t, 8> bytes{};
    // Past_Last is the first id outside the region and First - 1 the last one before it, so the
    // two calls test both edges. The messages carry the name of the client's interface,
    // Region_Access here and Region further down.
    VORN_CHECK_INVOCATION_ERROR(access.Get(range.Past_Last, bytes), "Storage.Region_Access.Get");
    VORN_CHECK_INVOCATION_ERROR(access.Put(range.First - 1, bytes), "Storage.Region_Access.Put");
    access.Close();

    Bank_Client bank(Object_Cap(Bank_Object));
    Region_Client region = bank.Reserve_Storage(Page);
    const auto own = region.Get_Range();
    VORN_CHECK_INVOCATION_ERROR(region.Get(own.Past_Last, bytes), "Storage.Region.Get");
    // The range starts correctly but ends one page too far, which is enough for a refusal.
    VORN_CHECK_INVOCATION_ERROR(region.Create_Subregion(own.First, own.Past_Last + 1, 0),
                                "Storage.Region.Create_Subregion");
    // A size of 0 comes to no pages, and the bank refuses to make an empty region.
    VORN_CHECK_INVOCATION_ERROR(bank.Reserve_Storage(0), "Storage.Bank.Reserve_Storage");
    region.Release_And_Close();
    // A released region is no longer served.
    Region_Access_Client none(0);
    VORN_CHECK_INVOCATION_ERROR(none.Get_Range(), "Storage.Region_Access.Open");
    Region_Client no_region(0);
    VORN_CHECK_INVOCATION_ERROR(no_region.Get_Range(), "Storage.Region.Open");
    // Asking a client without a cap for another view yields 0, where a method call on it raises an
    // error.
    VORN_CHECK_EQ(no_region.Region_Access_Cap(), 0u);
    bank.Close();
}

VORN_CLIENT_CASE(subregion_shares_the_pages_of_its_region) {
    Bank_Client bank(Object_Cap(Bank_Object));
    Region_Client region = bank.Reserve_Storage(4 * Page);
    const auto range = region.Get_Range();
    Take_Log();
    // The fake ignores the last argument; the 9 is there to be found as the fifth word sent.
    Region_Client sub = region.Create_Subregion(range.First + 1, range.First + 3, 9);
    VORN_CHECK(!sub.Is_Open());
    const auto create = Calls_On(Take_Log(), Storage::Region::Create_Subregion_Endpoint);
    VORN_CHECK_EQ(create.size(), 1u);
    if (create.size() == 1)
        VORN_CHECK_EQ(create[0].Sent_Words(),
                      (std::vector<Word>{static_cast<Word>(range.First + 1),
                                         static_cast<Word>((range.First + 1) >> 32),
                                         static_cast<Word>(range.First + 3),
                                         static_cast<Word>((range.First + 3) >> 32), 9}));
    const auto sub_range = sub.Get_Range();
    VORN_CHECK_EQ(sub_range.First, range.First + 1);
    VORN_CHECK_EQ(sub_range.Past_Last, range.First + 3);
    // The page First + 2 is the last one of the sub-region. It is written through the region and
    // read through the sub-region under the same id, since ids are not renumbered.
    const auto text = Bytes("shared");
    region.Put(range.First + 2, text);
    std::array<std::uint8_t, 6> back{};
    sub.Get(range.First + 2, back);
    VORN_CHECK(std::equal(text.begin(), text.end(), back.begin()));
    // A sub-region costs its bank nothing more.
    VORN_CHECK_EQ(bank.Get_Usage().Count_1, 4u);
    sub.Release_And_Close();
    region.Release_And_Close();
    bank.Close();
}

VORN_CLIENT_CASE(byte_arrays_past_their_limits_are_refused_before_sending) {
    Bank_Client bank(Object_Cap(Bank_Object));
    Region_Client region = bank.Reserve_Storage(2 * Page);
    const auto range = region.Get_Range();
    Take_Log();
    // One byte more than 4096 is refused although the region's 2 pages could hold it. The empty
    // log below shows that the client itself refuses.
    std::vector<std::uint8_t> too_many(4097, 1);
    VORN_CHECK_RAISES(region.Put(range.First, too_many), Vorn::Range_Error);
    // A length past 31 bits is refused on its length alone: the array is never touched.
    std::span<std::uint8_t> huge(too_many.data(), std::size_t{0x8000'0000});
    VORN_CHECK_RAISES(region.Get(range.First, huge), Vorn::Range_Error);
    VORN_CHECK_EQ(Take_Log().size(), 0u);

    // An empty array still makes the call, and nothing is copied.
    region.Get(range.First, std::span<std::uint8_t>());
    VORN_CHECK_EQ(Calls_On(Take_Log(), Storage::Region::Get_Endpoint).size(), 1u);
    // A full invoke buffer of bytes goes.
    std::vector<std::uint8_t> full(4096, 0x5A);
    region.Put(range.First, full);
    std::vector<std::uint8_t> back(4096);
    region.Get(range.First, back);
    VORN_CHECK(back == full);
    // An array longer than the invoke buffer gets what one reply can bring; the rest, which no
    // reply reaches, reads as 0 and keeps nothing of what the array held.
    std::vector<std::uint8_t> longer(5000, 0xEE);
    region.Get(range.First, longer);
    VORN_CHECK(std::equal(full.begin(), full.end(), longer.begin()));
    VORN_CHECK_EQ(std::count(longer.begin() + 4096, longer.end(), 0), 904);
    region.Release_And_Close();
    bank.Close();
}

VORN_CLIENT_CASE(missing_result_words_read_as_zero) {
    Bank_Client bank(Object_Cap(Usage_Bank_Object));
    const auto usage = bank.Get_Usage();
    // The six words 5, 0, 7, 9, 1, 2 are read in order: Count_1 takes 5 and 0, Count_2 takes 7,
    // Count_3 takes 9 as its low and 1 as its high word, and Count_4 takes 2.
    VORN_CHECK_EQ(usage.Count_1, 5u);
    VORN_CHECK_EQ(usage.Count_2, 7u);
    VORN_CHECK_EQ(usage.Count_3, 0x1'0000'0009u);
    VORN_CHECK_EQ(usage.Count_4, 2u);
    // Index gets no word at all and reads as 0. The token gets only its low word, so its high half
    // reads as 0.
    VORN_CHECK_EQ(bank.Index(), 0u);
    VORN_CHECK_EQ(bank.Observer_Token(), 0x1234u);
    bank.Close();

    Dependent_Client dependent(Object_Cap(Dependent_Object));
    // The first answer is 7, and any word but 0 counts as true. The second answer has no word,
    // reads as 0 and so is false.
    VORN_CHECK(dependent.Destroyed());
    VORN_CHECK(!dependent.Destroyed());
    dependent.Close();
}
