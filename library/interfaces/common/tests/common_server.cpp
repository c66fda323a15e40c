// The common family's test server. Objects, by number:
//   0 a tree: 1 "docs" (a branch holding the leaves "guide" and "notes"), 2 "readme" (a leaf
//     reading "read me first\n"), 3 "device" (another kind of entry)
//   1 a Named object called "common test server"
//   2 a Named object whose name fills the whole invoke buffer, 4096 bytes
//   3 a Named object served by hand whose Name says 5 bytes and sends the 3 bytes "abc"
//   4 a Named object served by hand whose Name answers the length 16#FFFF_FFFF#
//   5 a tree served by hand: Entry_Kind_Of answers its entry's number less 1 (so entry 4
//     answers 3, past the last kind), Entry_Count and Find_Entry answer no word
//   6 a Named object served by hand whose Name sends 5000 bytes, more than a client offers
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/interfaces/common/named_server.hpp"
#include "library/interfaces/common/tree_server.hpp"
#include "library/interfaces/storage/tests/fake_storage.hpp"
#include "library/interfaces/streams/readable_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Common = Vorn::Interfaces::Common;
namespace Streams = Vorn::Interfaces::Streams;
namespace Harness = Vorn::Testing::Harness;
using Common::Tree::Tree_Entry_Kind;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;

// The one context that all objects of this server are attached to; main starts it before any
// Attach or Cap_Of.
Vorn::Server::Server_Context context;

// A leaf: each Open_Reader gives a new reader of its text.
class Leaf final : public Streams::Readable::Server::Readable_Interface {
  public:
    explicit Leaf(std::string text) : text_(std::move(text)) {}
    Cap Readable_Cap() override {
        return Streams::Readable::Server::Cap_Of(context, *this,
                                                 Streams::Readable::Readable_Interface);
    }
    Streams::Releasable_Reader::Client::Releasable_Reader_Client Open_Reader() override {
        // Each reader gets its own copy of the text, so reading one to its end leaves the next
        // Open_Reader to start from the beginning.
        auto& reader = Vorn::Interfaces::Test_Storage::Fake_Reader::Make(
            context, std::vector<std::uint8_t>(text_.begin(), text_.end()));
        return Streams::Releasable_Reader::Client::Releasable_Reader_Client::To_Client(
            reader.Releasable_Reader_Cap());
    }

  private:
    std::string text_;
};

// Keeps its entries in the order added, and that order is their numbering: the first added is
// entry 1. It does not own the branches and leaves it points to, so they must outlive it; in main
// they are all static.
class Tree final : public Common::Tree::Server::Tree_Interface {
  public:
    // Entry_Kind_Of goes by Kind, while Get_Branch and Get_Leaf go by the pointers, so an entry
    // has to set them alike: Branch for a branch, Leaf_Object for a leaf, neither for another
    // kind.
    struct Entry {
        std::string Name;
        Tree_Entry_Kind Kind = Tree_Entry_Kind::Other;
        Tree* Branch = nullptr;
        Leaf* Leaf_Object = nullptr;
    };

    void Add(Entry entry) { entries_.push_back(std::move(entry)); }

    Cap Tree_Cap() override {
        return Common::Tree::Server::Cap_Of(context, *this, Common::Tree::Tree_Interface);
    }
    std::int32_t Entry_Count() override { return static_cast<std::int32_t>(entries_.size()); }
    std::string Entry_Name(std::int32_t entry) override { return At(entry).Name; }
    Tree_Entry_Kind Entry_Kind_Of(std::int32_t entry) override { return At(entry).Kind; }
    // Compares names exactly and gives the first match, so of two entries with one name the later
    // can be reached by number only. 0 means no such name.
    std::int32_t Find_Entry(std::string_view name) override {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].Name == name)
                return static_cast<std::int32_t>(i + 1);
        return 0;
    }
    Common::Tree::Client::Tree_Client Get_Branch(std::int32_t entry) override {
        const Entry& found = At(entry);
        // A leaf such as entry 2 of root has no Branch and is refused here, though its number is
        // valid.
        if (found.Branch == nullptr)
            throw std::invalid_argument("tree: not a branch");
        return Common::Tree::Client::Tree_Client::To_Client(found.Branch->Tree_Cap());
    }
    Streams::Readable::Client::Readable_Client Get_Leaf(std::int32_t entry) override {
        const Entry& found = At(entry);
        if (found.Leaf_Object == nullptr)
            throw std::invalid_argument("tree: not a leaf");
        return Streams::Readable::Client::Readable_Client::To_Client(
            found.Leaf_Object->Readable_Cap());
    }

  private:
    // The one place that turns entry numbers into indexes, with 3 becoming index 2. Numbers below
    // 1 or past the last throw, which the client sees as a failed call of the method it used. The
    // reference holds only until the next Add, which may move the entries.
    const Entry& At(std::int32_t entry) const {
        if (entry < 1 || static_cast<std::size_t>(entry) > entries_.size())
            throw std::out_of_range("tree: no such entry");
        return entries_[static_cast<std::size_t>(entry) - 1];
    }
    std::vector<Entry> entries_;
};

class Named final : public Common::Named::Server::Named_Interface {
  public:
    explicit Named(std::string name) : name_(std::move(name)) {}
    Cap Named_Cap() override {
        return Common::Named::Server::Cap_Of(context, *this, Common::Named::Named_Interface);
    }
    std::string Name() override { return name_; }

  private:
    std::string name_;
};

} // namespace

int main() {
    Harness::Start_Test_Server(context);

    // Static, because the attached objects and the tree entries refer to these leaves for as long
    // as the server runs.
    static Leaf guide("the guide"), notes("some notes"), readme("read me first\n");
    for (Leaf* leaf : {&guide, &notes, &readme})
        Streams::Readable::Server::Attach(context, *leaf);
    static Tree root, docs;
    Common::Tree::Server::Attach(context, root);
    Common::Tree::Server::Attach(context, docs);
    // The fields go by position: name, kind, branch, leaf. The order of the Add calls gives the
    // numbers the cases rely on, here 1 for "guide" and 2 for "notes".
    docs.Add({"guide", Tree_Entry_Kind::Leaf, nullptr, &guide});
    docs.Add({"notes", Tree_Entry_Kind::Leaf, nullptr, &notes});
    root.Add({"docs", Tree_Entry_Kind::Branch, &docs, nullptr});
    root.Add({"readme", Tree_Entry_Kind::Leaf, nullptr, &readme});
    // Has neither pointer, so both Get_Branch and Get_Leaf refuse it.
    root.Add({"device", Tree_Entry_Kind::Other, nullptr, nullptr});
    Harness::Offer(root.Tree_Cap());

    static Named plain("common test server");
    std::string full;
    // Repeats the alphabet up to 4096 bytes, so that the letter at each place can be worked out:
    // place 4095 holds "n", since 4095 mod 26 is 13. A shifted or cut reply would show in the
    // letters.
    for (int i = 0; full.size() < 4096; ++i)
        full += static_cast<char>('a' + i % 26);
    static Named long_name(full);
    // The order of this list makes plain object 1 and long_name object 2.
    for (Named* named : {&plain, &long_name}) {
        Common::Named::Server::Attach(context, *named);
        Harness::Offer(named->Named_Cap());
    }

    static Harness::Raw_Object short_name(
        context, Common::Named::Named_Interface,
        {{Common::Named::Name_Endpoint, [](const Invocation_Record&, Invocation_Record& reply) {
              // Static, so that a pointer to the bytes kept in the reply is still valid after the
              // handler returns; the bytes of too_long below are static for the same reason.
              static const char bytes[] = "abc";
              // The word claims 5 while the buffer below has 3 bytes. The client must go by the
              // smaller, or it would return 2 bytes that were not sent.
              SC::Send_Word(reply, 5);
              SC::Send_Buffer(reply, 3, bytes, false);
          }}});
    Harness::Offer(short_name.Interface_Cap());
    static Harness::Raw_Object negative_name(
        context, Common::Named::Named_Interface,
        {{Common::Named::Name_Endpoint, [](const Invocation_Record&, Invocation_Record& reply) {
              // As a signed 32-bit number this is -1. No buffer is sent with it, so the client has
              // the length word alone to judge by.
              SC::Send_Word(reply, 0xFFFF'FFFF);
          }}});
    Harness::Offer(negative_name.Interface_Cap());

    namespace T = Common::Tree;
    // All six tree endpoints are listed so that the client can open the object. Those with a null
    // handler answer an empty reply, without word or cap.
    static Harness::Raw_Object odd_tree(
        context, T::Tree_Interface,
        {{T::Entry_Count_Endpoint, nullptr},
         {T::Entry_Name_Endpoint, nullptr},
         {T::Entry_Kind_Of_Endpoint,
          [](const Invocation_Record& call, Invocation_Record& reply) {
              // Word 0 of the call is the entry's number, so entry 2 answers 1. An entry of 0
              // would wrap to 16#FFFF_FFFF#, but the client refuses 0 before sending.
              SC::Send_Word(reply, SC::Get_Word_32(call, 0) - 1);
          }},
         {T::Find_Entry_Endpoint, nullptr},
         {T::Get_Branch_Endpoint, nullptr},
         {T::Get_Leaf_Endpoint, nullptr}});
    Harness::Offer(odd_tree.Interface_Cap());

    static Harness::Raw_Object too_long(
        context, Common::Named::Named_Interface,
        {{Common::Named::Name_Endpoint, [](const Invocation_Record&, Invocation_Record& reply) {
              static const std::string bytes(5000, 'x');
              // Both the word and the buffer say 5000, while the client offers 4096 bytes, so the
              // last 904 do not arrive and the length word alone would mislead the client.
              SC::Send_Word(reply, static_cast<Vorn::Invocation::Word>(bytes.size()));
              SC::Send_Buffer(reply, static_cast<Vorn::Invocation::Word>(bytes.size()),
                              bytes.data(), false);
          }}});
    Harness::Offer(too_long.Interface_Cap());

    // Comes after every Offer, so that all seven objects are in place, numbered 0 to 6, before
    // calls are answered.
    Harness::Serve(context);
}
