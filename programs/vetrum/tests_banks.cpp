// The bank tests, on sub-banks of the registry's bank: a destroyed bank tells its dependents
// (and signals them) and only them; a destroyed bank's index and limits do not reach the next
// bank; a released region gives its usage back at once and stops working, as does a released
// dependent; page and region limits hold, bind the sub-banks' pages too, and every bank above
// is charged and given back.
#include "programs/vetrum/tests_banks.hpp"

#include <array>
#include <cstdint>

#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/dependent_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Banks {

namespace {

namespace SC = System_Calls;
using Files::Closing;
using Files::Held_Cap;
using Interfaces::Objects::Invocation_Error;
using Invocation::Cap;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;
using Usage = Interfaces::Storage::Bank::Bank_Usage;
using Dependent = Interfaces::Storage::Dependent::Client::Dependent_Client;
using Region = Interfaces::Storage::Region::Client::Region_Client;

constexpr std::uint64_t Page_Size = 4096;
// The signal the dependents' signal caps raise.
constexpr int Bank_Signal = 11;
// How long the bank dependent test waits for the signal the destruction raised: it is due at
// once, so only a lost signal waits this long.
constexpr std::uint64_t Signal_Wait_Ns = 5'000'000'000;

// Raised by the handler of the dependents' signal; never reset.
unsigned notifications = 0;

void Count_Notification() {
    ++notifications;
}

struct Test_Page {
    std::array<std::uint8_t, Page_Size> Bytes{};
    Test_Page() { Bytes.fill('Z'); }
};
const Test_Page test_page;

// A region client on a region cap that another client holds.
using Region_On = Borrowing<Region>;
constexpr std::string_view Region_Open = "Storage.Region.Open";

// A Reserve_Storage of that many pages in the bank: the new region's cap.
Cap Reserve_Pages(Bank& bank, std::uint64_t pages) {
    return bank.Reserve_Storage(pages * Page_Size).Get_Interface();
}

// The same, with null for a reservation the bank refused.
Cap Try_Reserve_Pages(Bank& bank, std::uint64_t pages) {
    try {
        return Reserve_Pages(bank, pages);
    } catch (const Invocation_Error&) {
        return 0;
    }
}

// A new dependent of the bank on a new signal cap of the bank signal; the test's own copy of
// the signal cap is deleted, the bank's stays.
Cap New_Dependent(Bank& bank) {
    const Held_Cap signal(SC::Create_Signal_Cap(Bank_Signal));
    return bank.Add_Dependent(signal.Get()).Get_Interface();
}

bool Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    return false;
}

// The reason, then the usage's pages and regions: " pages and", " regions".
void Put_Usage(std::string_view reason, const Usage& usage) {
    Output::Put(": ");
    Output::Put(reason);
    Output::Put(Output::Image(static_cast<std::int64_t>(usage.Count_1)) + " pages and" +
                Output::Image(usage.Count_2) + " regions");
}

bool Holds(const Usage& usage, std::uint64_t pages, std::uint32_t regions) {
    return usage.Count_1 == pages && usage.Count_2 == regions;
}

// Whether a page written at the page through a new client on the region cap is refused.
bool Write_Refused(Cap region_cap, std::uint64_t page) {
    try {
        Region_On region(region_cap, Region_Open);
        region.Put(page, test_page.Bytes);
        return false;
    } catch (const Invocation_Error&) {
        return true;
    }
}

} // namespace

bool Bank_Dependent_Test() {
    Vorn::Server::Server_Context context;
    Output::Put("Bank dependent test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    if (SC::Create_Signal_Capability() == 0) {
        Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    try {
        Vorn::Server::Set_Signal_Handler(context, Bank_Signal, Count_Notification);
        bool ok = true;
        Closing<Bank> a(Registry::Bank().Create_Sub_Bank(0, 0).Get_Interface());
        Closing<Bank> b(Registry::Bank().Create_Sub_Bank(0, 0).Get_Interface());
        Closing<Dependent> da(New_Dependent(a));
        Closing<Dependent> db(New_Dependent(b));
        if (da.Destroyed())
            ok = Fail("a new dependent says destroyed");
        if (db.Destroyed())
            ok = Fail("another new dependent says destroyed");
        a.Destroy();
        if (!da.Destroyed())
            ok = Fail("the destroyed bank's dependent doesn't say so");
        if (db.Destroyed())
            ok = Fail("another bank's dependent says destroyed");
        // The signal is due already; a receive step with a limit delivers it, and a signal that
        // never comes fails the check instead of waiting for ever.
        Vorn::Server::Receive_Message_Within(context, Signal_Wait_Ns);
        if (notifications != 1) {
            ok = Fail("the dependent's signal handler was called");
            Output::Put(Output::Image(notifications) + " times");
        }
        try {
            Closing<Dependent> late(New_Dependent(a));
            late.Release();
            ok = Fail("a destroyed bank took a dependent");
        } catch (const Invocation_Error&) {
            // A destroyed bank takes no dependent.
        }
        return ok;
    } catch (...) {
        return Fail("an operation failed");
    }
}

bool Bank_Reuse_Test() {
    Output::Put("Bank reuse test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    try {
        bool ok = true;
        Closing<Bank> a(Registry::Bank().Create_Sub_Bank(0, 0).Get_Interface());
        const Invocation::Word index = a.Index();
        a.Destroy();
        Closing<Bank> b(Registry::Bank().Create_Sub_Bank(7, 3).Get_Interface());
        if (b.Index() == index)
            ok = Fail("the new bank has the destroyed bank's index");
        try {
            const Usage usage = a.Get_Usage();
            if (usage.Count_3 == 7 && usage.Count_4 == 3)
                ok = Fail("the destroyed bank's cap has the new bank's limits");
        } catch (const Invocation_Error&) {
            // A destroyed bank's cap may refuse.
        }
        return ok;
    } catch (...) {
        return Fail("an operation failed");
    }
}

bool Release_Test() {
    Output::Put("Release test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    if (SC::Create_Signal_Capability() == 0) {
        Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    try {
        bool ok = true;
        Closing<Bank> s(Registry::Bank().Create_Sub_Bank(0, 0).Get_Interface());
        Closing<Dependent> d1(New_Dependent(s));
        Closing<Dependent> d2(New_Dependent(s));
        Closing<Region> r(Reserve_Pages(s, 1));
        r.Put(r.Get_Range().First, test_page.Bytes);
        if (const Usage usage = s.Get_Usage(); !Holds(usage, 1, 1)) {
            Put_Usage("a new region with a page written is charged", usage);
            ok = false;
        }
        r.Release();
        if (const Usage usage = s.Get_Usage(); !Holds(usage, 0, 0)) {
            Put_Usage("a released region is still charged", usage);
            ok = false;
        }
        try {
            Region_On again(r.Get_Interface(), Region_Open);
            again.Get_Range();
            ok = Fail("a released region's cap still works");
        } catch (const Invocation_Error&) {
            // A released region's cap is dead.
        }
        d1.Release();
        if (d2.Destroyed())
            ok = Fail("a live bank's dependent says destroyed");
        try {
            d1.Destroyed();
            ok = Fail("a released dependent's cap still works");
        } catch (const Invocation_Error&) {
            // A released dependent's cap is dead.
        }
        return ok;
    } catch (...) {
        return Fail("an operation failed");
    }
}

namespace {

bool Page_Limit(const Usage& u0) {
    Closing<Bank> s(Registry::Bank().Create_Sub_Bank(2, 0).Get_Interface());
    Closing<Region> r(Try_Reserve_Pages(s, 3));
    if (r.Get_Interface() == 0)
        return Fail("a reservation under a page limit failed");
    const std::uint64_t first = r.Get_Range().First;
    try {
        r.Put(first, test_page.Bytes);
        r.Put(first + 1, test_page.Bytes);
    } catch (const Invocation_Error&) {
        return Fail("a write within the page limit failed");
    }
    try {
        r.Put(first + 2, test_page.Bytes);
    } catch (const Invocation_Error&) {
        if (!Holds(s.Get_Usage(), 2, 1))
            return Fail("the usage of the bank is wrong");
        if (!Holds(Registry::Bank().Get_Usage(), u0.Count_1 + 2, u0.Count_2 + 1))
            return Fail("the usage isn't charged to the bank above");
        s.Destroy();
        if (!Holds(Registry::Bank().Get_Usage(), u0.Count_1, u0.Count_2))
            return Fail("destroying a bank didn't give back its usage");
        if (!Write_Refused(r.Get_Interface(), first))
            return Fail("a region of a destroyed bank still takes pages");
        return true;
    }
    return Fail("a write over the page limit succeeded");
}

bool Region_Limit() {
    Closing<Bank> s2(Registry::Bank().Create_Sub_Bank(0, 2).Get_Interface());
    Closing<Region> one(Try_Reserve_Pages(s2, 1));
    Closing<Region> two(Try_Reserve_Pages(s2, 1));
    Closing<Region> three(Try_Reserve_Pages(s2, 1));
    if (one.Get_Interface() == 0 || two.Get_Interface() == 0)
        return Fail("a reservation within the region limit failed");
    if (three.Get_Interface() != 0)
        return Fail("a reservation over the region limit succeeded");
    if (!Holds(s2.Get_Usage(), 0, 2))
        return Fail("the usage of the region-limited bank is wrong");
    s2.Destroy();
    return true;
}

bool Limit_Above(const Usage& u0) {
    Closing<Bank> p(Registry::Bank().Create_Sub_Bank(1, 0).Get_Interface());
    Closing<Bank> c(p.Create_Sub_Bank(0, 0).Get_Interface());
    Closing<Region> r2(Try_Reserve_Pages(c, 2));
    std::uint64_t first = 0;
    try {
        if (r2.Get_Interface() == 0)
            return Fail("a write within a limit above failed");
        first = r2.Get_Range().First;
        r2.Put(first, test_page.Bytes);
    } catch (const Invocation_Error&) {
        return Fail("a write within a limit above failed");
    }
    try {
        // The limit of the bank above counts the pages of its sub-banks.
        r2.Put(first + 1, test_page.Bytes);
    } catch (const Invocation_Error&) {
        p.Destroy();
        if (!Holds(Registry::Bank().Get_Usage(), u0.Count_1, u0.Count_2))
            return Fail("destroying a bank left its sub-banks' usage");
        return true;
    }
    return Fail("a write over a limit above succeeded");
}

} // namespace

bool Bank_Limit_Test() {
    Output::Put("Bank limit test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    try {
        const Usage u0 = Registry::Bank().Get_Usage();
        return Page_Limit(u0) && Region_Limit() && Limit_Above(u0);
    } catch (...) {
        return Fail("an operation failed");
    }
}

} // namespace Vorn::Tests::Banks
