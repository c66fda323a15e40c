// Method caps asked of the program's own bank, one at a time: a run of five consecutive cap
// numbers is found and freed, and the next caps received must take exactly those numbers.
#include "programs/vetrum/tests_reply_caps.hpp"

#include <array>

#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Reply_Caps {

namespace {

using Invocation::Cap;

struct Received {
    Cap First = 0;
    int Count = 0;
};

// Asks the bank's interface cap for count method caps from the first slot, accepting at most
// accept of them.
Received Method_Caps(Cap bank, Invocation::Word count, int accept) {
    namespace Sc = System_Calls;
    Invocation::Invocation_Record record;
    Sc::Initialize_Send(record, bank);
    Sc::Send_Word(record, 0);
    Sc::Send_Word(record, 0);
    Sc::Send_Word(record, count);
    Sc::Receive_Caps(record, accept);
    Sc::Invoke_Capability(record);
    if (Invocation::Failed(record) || Invocation::Sent_Cap_Count(record) == 0)
        return {};
    return {Invocation::Sent_Cap(record, 0), Invocation::Sent_Cap_Count(record)};
}

class Kept_Caps {
  public:
    ~Kept_Caps() { Delete_All(); }
    void Add(Cap cap) { caps_[count_++] = cap; }
    int Count() const { return count_; }
    Cap At(int index) const { return caps_[static_cast<std::size_t>(index)]; }
    void Forget(int index) { caps_[static_cast<std::size_t>(index)] = 0; }
    void Delete_All() {
        for (int i = 0; i < count_; ++i)
            if (caps_[static_cast<std::size_t>(i)] != 0)
                System_Calls::Delete_Cap(caps_[static_cast<std::size_t>(i)]);
        count_ = 0;
    }

  private:
    std::array<Cap, 64> caps_{};
    int count_ = 0;
};

bool Fail(std::string_view reason) {
    Output::Put(reason);
    return false;
}

} // namespace

bool Reply_Caps_Test() {
    Output::Put("Reply caps test");
    const Cap bank = System_Calls::Own_Bank::Cap();
    if (bank == 0)
        return Fail(": no bank of its own");

    Kept_Caps kept;
    int run = 0;
    while (run < 5) {
        if (kept.Count() == 64)
            return Fail(": no run of five free cap numbers");
        const Received got = Method_Caps(bank, 1, 1);
        if (got.Count != 1) {
            if (got.First != 0)
                System_Calls::Delete_Cap(got.First);
            return Fail(": the bank sent no cap");
        }
        const bool next = kept.Count() > 0 && got.First == kept.At(kept.Count() - 1) + 1;
        kept.Add(got.First);
        run = next ? run + 1 : 1;
    }
    // The five numbers of the run become the lowest free ones.
    const int first = kept.Count() - 5;
    const Cap lowest = kept.At(first);
    for (int i = first; i < kept.Count(); ++i) {
        System_Calls::Delete_Cap(kept.At(i));
        kept.Forget(i);
    }

    const Received c = Method_Caps(bank, 4, 1);
    if (c.Count != 1) {
        if (c.First != 0)
            System_Calls::Delete_Cap(c.First);
        return Fail(": received" + Output::Image(c.Count) + " caps, asked for 1");
    }
    const Received e = Method_Caps(bank, 1, 1);
    const Received none = Method_Caps(bank, 4, 0);
    if (none.Count != 0 || none.First != 0) {
        for (const Cap cap : {c.First, e.First, none.First})
            if (cap != 0)
                System_Calls::Delete_Cap(cap);
        return Fail(": received caps without asking for any");
    }
    const Received f = Method_Caps(bank, 1, 1);
    for (const Cap cap : {c.First, e.First, f.First})
        if (cap != 0)
            System_Calls::Delete_Cap(cap);
    if (c.First != lowest)
        return Fail(": the cap asked for is not the lowest free");
    if (e.First != lowest + 1)
        return Fail(": caps that were not asked for took numbers");
    if (f.First != lowest + 2)
        return Fail(": caps that were not received took numbers");
    return true;
}

} // namespace Vorn::Tests::Reply_Caps
