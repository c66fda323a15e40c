// The common family's clients against the common test server (common_server.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "library/interfaces/common/named_client.hpp"
#include "library/interfaces/common/tree_client.hpp"
#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Common = Vorn::Interfaces::Common;
using Common::Named::Client::Named_Client;
using Common::Tree::Tree_Entry_Kind;
using Common::Tree::Client::Tree_Client;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;

// These numbers must match the order of the Offer calls in common_server.cpp.
constexpr int Tree_Object = 0;
constexpr int Named_Object = 1;
constexpr int Long_Named_Object = 2;
constexpr int Short_Named_Object = 3;
constexpr int Negative_Named_Object = 4;
constexpr int Odd_Tree_Object = 5;
constexpr int Too_Long_Named_Object = 6;

// Reads until a count of 0, in pieces of 7 bytes, so that even short texts take several calls:
// "read me first\n" is 14 bytes and comes as 7, 7, 0, and "the guide" as 7, 2, 0.
std::string
Read_All(Vorn::Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client& reader) {
    std::string text;
    std::array<std::uint8_t, 7> part{};
    for (;;) {
        const std::uint64_t count = reader.Read(part);
        // A count larger than the array also ends the loop, since appending that many bytes would
        // read past the end of part. The caller then sees a short text and its comparison fails.
        if (count == 0 || count > part.size())
            return text;
        text.append(reinterpret_cast<const char*>(part.data()), static_cast<std::size_t>(count));
    }
}

} // namespace

VORN_CLIENT_CASE(tree_walks_branches_and_leaves) {
    Tree_Client root(Object_Cap(Tree_Object));
    VORN_CHECK_EQ(root.Entry_Count(), 3);
    const auto opening = Calls_On(Take_Log(), Common::Tree::Tree_Interface);
    // The tree interface has six endpoints and opening it takes two calls: the last two words are
    // 0 and 4, then 4 and 2, which together cover all six.
    VORN_CHECK_EQ(opening.size(), 2u);
    if (opening.size() == 2) {
        VORN_CHECK_EQ(opening[0].Sent_Words(), (std::vector<Word>{0, 0, 4}));
        VORN_CHECK_EQ(opening[1].Sent_Words(), (std::vector<Word>{0, 4, 2}));
    }
    VORN_CHECK_EQ(root.Entry_Name(1), "docs");
    VORN_CHECK_EQ(root.Entry_Name(3), "device");
    VORN_CHECK_EQ(root.Entry_Kind_Of(1), Tree_Entry_Kind::Branch);
    VORN_CHECK_EQ(root.Entry_Kind_Of(2), Tree_Entry_Kind::Leaf);
    VORN_CHECK_EQ(root.Entry_Kind_Of(3), Tree_Entry_Kind::Other);
    // Drops the calls made so far, so that the log taken below holds just the two Find_Entry
    // calls.
    Take_Log();
    VORN_CHECK_EQ(root.Find_Entry("readme"), 2);
    // An unknown name is an answer, not an error: 0, which is never an entry's number because
    // entries count from 1.
    VORN_CHECK_EQ(root.Find_Entry("missing"), 0);
    const auto find = Calls_On(Take_Log(), Common::Tree::Find_Entry_Endpoint);
    VORN_CHECK_EQ(find.size(), 2u);
    if (!find.empty()) {
        VORN_CHECK_EQ(find[0].Word_Count, 0);
        VORN_CHECK_EQ(find[0].Buffer_Length, 6u);
        VORN_CHECK_EQ(std::string(find[0].Buffer.begin(), find[0].Buffer.begin() + 6), "readme");
    }

    Tree_Client docs = root.Get_Branch(1);
    // A branch comes back as an unopened client, and its first call, Entry_Count, opens it.
    VORN_CHECK(!docs.Is_Open());
    VORN_CHECK_EQ(docs.Entry_Count(), 2);
    VORN_CHECK_EQ(docs.Entry_Name(2), "notes");

    auto readable = root.Get_Leaf(2);
    auto reader = readable.Open_Reader();
    VORN_CHECK_EQ(Read_All(reader), "read me first\n");
    reader.Release_And_Close();
    // The number found goes straight into Get_Leaf. "guide" is entry 1; had the name been missing,
    // the 0 would raise Range_Error in the client.
    auto guide = docs.Get_Leaf(docs.Find_Entry("guide"));
    auto guide_reader = guide.Open_Reader();
    VORN_CHECK_EQ(Read_All(guide_reader), "the guide");
    guide_reader.Release_And_Close();
    guide.Close();
    readable.Close();
    docs.Close();
    root.Close();
}

VORN_CLIENT_CASE(tree_errors_name_the_method) {
    Tree_Client root(Object_Cap(Tree_Object));
    // All four calls pass the client's own check, since the numbers are above 0, and are refused
    // by the server: root has 3 entries, entry 2 is a leaf and entry 1 a branch.
    VORN_CHECK_INVOCATION_ERROR(root.Entry_Name(4), "Common.Tree.Entry_Name");
    VORN_CHECK_INVOCATION_ERROR(root.Entry_Kind_Of(9), "Common.Tree.Entry_Kind_Of");
    VORN_CHECK_INVOCATION_ERROR(root.Get_Branch(2), "Common.Tree.Get_Branch");
    VORN_CHECK_INVOCATION_ERROR(root.Get_Leaf(1), "Common.Tree.Get_Leaf");
    // The client is as it was: the next call works.
    VORN_CHECK_EQ(root.Entry_Name(2), "readme");
    root.Close();
    // Clients on the null cap fail while opening, so the error names Open and not the method
    // called.
    Tree_Client none(0);
    VORN_CHECK_INVOCATION_ERROR(none.Entry_Count(), "Common.Tree.Open");
    Named_Client nobody(0);
    VORN_CHECK_INVOCATION_ERROR(nobody.Name(), "Common.Named.Open");
}

VORN_CLIENT_CASE(entry_indexes_below_one_are_refused_before_sending) {
    Tree_Client root(Object_Cap(Tree_Object));
    // Opens the client with a call that works; the log is then emptied, so an empty log at the end
    // shows that none of the refused indexes reached the server.
    VORN_CHECK_EQ(root.Entry_Count(), 3);
    Take_Log();
    VORN_CHECK_RAISES(root.Entry_Name(0), Vorn::Range_Error);
    VORN_CHECK_RAISES(root.Entry_Kind_Of(0), Vorn::Range_Error);
    VORN_CHECK_RAISES(root.Get_Branch(-1), Vorn::Range_Error);
    VORN_CHECK_RAISES(root.Get_Leaf(0), Vorn::Range_Error);
    VORN_CHECK_EQ(Take_Log().size(), 0u);
    root.Close();
}

VORN_CLIENT_CASE(names_come_back_whole_and_never_past_the_bytes_sent) {
    Named_Client named(Object_Cap(Named_Object));
    VORN_CHECK_EQ(named.Name(), "common test server");
    VORN_CHECK_EQ(named.Name(), "common test server");
    named.Close();
    Named_Client long_name(Object_Cap(Long_Named_Object));
    const std::string full = long_name.Name();
    // This name is exactly as long as the invoke buffer, the largest that comes back uncut.
    VORN_CHECK_EQ(full.size(), 4096u);
    VORN_CHECK_EQ(full.substr(0, 3), "abc");
    VORN_CHECK_EQ(full.substr(4090), "ijklmn"); // 4090 mod 26 = 8: "i"
    long_name.Close();
    // A length word of 5 with 3 bytes sent gives the 3 bytes.
    Named_Client short_name(Object_Cap(Short_Named_Object));
    VORN_CHECK_EQ(short_name.Name(), "abc");
    short_name.Close();
    // A text longer than the buffer the client offered is cut at the buffer's end.
    Named_Client too_long(Object_Cap(Too_Long_Named_Object));
    VORN_CHECK_EQ(too_long.Name(), std::string(4096, 'x'));
    too_long.Close();
    Named_Client negative(Object_Cap(Negative_Named_Object));
    // The server sends 16#FFFF_FFFF# as the length, which is -1 as a signed 32-bit number and so
    // no valid length. The client raises Range_Error instead of returning a text.
    VORN_CHECK_RAISES(negative.Name(), Vorn::Range_Error);
    negative.Close();
}

VORN_CLIENT_CASE(entry_kinds_past_the_last_and_missing_words) {
    Tree_Client odd(Object_Cap(Odd_Tree_Object));
    // The odd tree answers the entry's number less 1, so 2 gives 1 (Leaf), 3 gives 2 (Other), and
    // 4 gives 3, which is past the last kind and raises Range_Error.
    VORN_CHECK_EQ(odd.Entry_Kind_Of(2), Tree_Entry_Kind::Leaf);
    VORN_CHECK_EQ(odd.Entry_Kind_Of(3), Tree_Entry_Kind::Other);
    VORN_CHECK_RAISES(odd.Entry_Kind_Of(4), Vorn::Range_Error);
    // The replies to these two calls carry no word, and the client reads a missing word as 0. For
    // Find_Entry that looks the same as a name not found.
    VORN_CHECK_EQ(odd.Entry_Count(), 0);
    VORN_CHECK_EQ(odd.Find_Entry("anything"), 0);
    // A reply without a cap gives a client on the null cap.
    Tree_Client branch = odd.Get_Branch(1);
    VORN_CHECK_EQ(branch.Get_Interface(), 0u);
    // Get_Branch did not fail, so the missing cap is first reported here, when the branch is
    // opened.
    VORN_CHECK_INVOCATION_ERROR(branch.Entry_Count(), "Common.Tree.Open");
    odd.Close();
}
