// Banks, regions, dependents and byte readers served through the generated server units, for
// the test servers of the families that hand such objects out. They hold real state: a bank
// counts the pages of its regions and of its sub-banks' and refuses what passes its limit, a
// region keeps the bytes put into it, a dependent learns when its bank is destroyed.
//
// Object ids of a region's pages lie above 2**32, so that they travel as two words that both
// matter.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "library/interfaces/storage/bank_server.hpp"
#include "library/interfaces/storage/dependent_server.hpp"
#include "library/interfaces/storage/region_server.hpp"
#include "library/interfaces/streams/releasable_reader_server.hpp"

namespace Vorn::Interfaces::Test_Storage {

using Invocation::Cap;
using Invocation::Word;
using Server::Server_Context;

constexpr std::uint64_t Page_Size = 4096;

class Fake_Bank;

// Reads the bytes it was made with, then reports 0.
class Fake_Reader final : public Streams::Releasable_Reader::Server::Releasable_Reader_Interface {
  public:
    Fake_Reader(Server_Context& context, std::vector<std::uint8_t> bytes);
    Cap Reader_Cap() override;
    Cap Resource_Cap() override;
    Cap Releasable_Reader_Cap() override;
    std::uint64_t Read(std::span<std::uint8_t> data) override;
    void Release() override;

    // A new reader, attached, kept for the rest of the program.
    static Fake_Reader& Make(Server_Context& context, std::vector<std::uint8_t> bytes);

  private:
    Server_Context& context_;
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// The bytes of one region and of its sub-regions, by page object id.
using Page_Map = std::map<std::uint64_t, std::array<std::uint8_t, Page_Size>>;

class Fake_Region final : public Storage::Region::Server::Region_Interface {
  public:
    // A region of pages [first, past_last); charged to the bank unless it is a sub-region.
    Fake_Region(Server_Context& context, Fake_Bank* bank, std::uint64_t first,
                std::uint64_t past_last, Page_Map& pages);

    Cap Region_Access_Cap() override;
    Cap Resource_Cap() override;
    Cap Region_Cap() override;
    Storage::Region_Access::Region_Range Get_Range() override;
    void Get(std::uint64_t page, std::span<std::uint8_t> data) override;
    void Put(std::uint64_t page, std::span<const std::uint8_t> data) override;
    Streams::Reader::Client::Reader_Client Read() override;
    void Release() override;
    Storage::Region::Client::Region_Client
    Create_Subregion(std::uint64_t first, std::uint64_t past_last, Word word) override;

    std::uint64_t Pages() const { return past_last_ - first_; }
    bool Released() const { return released_; }
    // Ends the region as its bank's destruction does: uncharged and no longer served.
    void Drop();

  private:
    // The bytes from the page on, as far as the region reaches; a range error outside it.
    void Check_Span(std::uint64_t page, std::size_t length) const;

    Server_Context& context_;
    Fake_Bank* bank_; // null for a sub-region, which its parent's bank already pays for
    std::uint64_t first_;
    std::uint64_t past_last_;
    Page_Map& pages_;
    bool released_ = false;
};

class Fake_Dependent final : public Storage::Dependent::Server::Dependent_Interface {
  public:
    Fake_Dependent(Server_Context& context, Fake_Bank& bank, Cap registered);
    Cap Resource_Cap() override;
    Cap Dependent_Cap() override;
    void Release() override;
    bool Destroyed() override;

    void Bank_Destroyed() { bank_destroyed_ = true; }
    bool Released() const { return released_; }

  private:
    Server_Context& context_;
    Fake_Bank& bank_;
    Cap registered_;
    bool bank_destroyed_ = false;
    bool released_ = false;
};

class Fake_Bank final : public Storage::Bank::Server::Bank_Interface {
  public:
    // A page limit of 0 is no limit.
    Fake_Bank(Server_Context& context, Fake_Bank* parent, std::uint64_t page_limit, Word word);

    // A new bank at the top (no parent), attached, kept for the rest of the program.
    static Fake_Bank& Make(Server_Context& context, std::uint64_t page_limit);

    Cap Bank_Cap() override;
    Storage::Region::Client::Region_Client Reserve_Storage(std::uint64_t size) override;
    Storage::Bank::Client::Bank_Client Create_Sub_Bank(std::uint64_t page_limit,
                                                       Word word) override;
    Storage::Dependent::Client::Dependent_Client Add_Dependent(Cap item) override;
    // Count_1: the pages of the bank's own regions; Count_2: its live regions; Count_3: the
    // pages of its regions and of all banks below it; Count_4: its live sub-banks.
    Storage::Bank::Bank_Usage Get_Usage() override;
    // Destroys the bank, its sub-banks and their regions; dependents learn of it. A
    // destroyed bank is destroyed only once: a second Destroy fails.
    void Destroy() override;
    Word Index() override;
    std::uint64_t Observer_Token() override;

    // Reserve_Storage's region itself, for the server's own use.
    Fake_Region& Reserve(std::uint64_t size);
    // Charges pages to the bank and every bank above it; a range error when one of them
    // would pass its limit, and then nothing is charged.
    void Charge(std::uint64_t pages);
    void Uncharge(std::uint64_t pages);
    bool Is_Destroyed() const { return destroyed_; }

  private:
    // A destroyed bank answers every call but Destroy with a failure.
    void Check_Alive() const;
    // Destroys the bank and everything made from it.
    void Destroy_All();

    Server_Context& context_;
    Fake_Bank* parent_;
    std::uint64_t page_limit_;
    Word word_;
    Word index_;
    std::uint64_t own_pages_ = 0;
    std::uint64_t total_pages_ = 0;
    bool destroyed_ = false;
    std::vector<Fake_Region*> regions_;
    std::vector<Fake_Bank*> sub_banks_;
    std::vector<Fake_Dependent*> dependents_;
};

} // namespace Vorn::Interfaces::Test_Storage
