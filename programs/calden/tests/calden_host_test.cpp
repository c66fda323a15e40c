// Calden as real processes on the host kernel: launched by its launch call, replaced by a new
// version while it holds Wait calls, saved and restored, refused, and as a helper. The test is
// the launcher and every client; it also serves the cap sets (a Caps.Bank_Constructor whose
// sets hold the caps appended to them) and the saved states that restores read.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/interfaces/caps/bank_constructor.hpp"
#include "library/interfaces/caps/releasable_cap_set.hpp"
#include "library/interfaces/streams/reader.hpp"
#include "library/launch/run_command_line.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace {

using Vorn::Host_Kernel::Host_Cap;
using Vorn::Host_Kernel::Kernel;
using Vorn::Host_Kernel::Message;
using Vorn::Host_Kernel::Process_Id;
using Vorn::Host_Kernel::Received;
using Vorn::Invocation::Error_Kind;
using Vorn::Invocation::Word;
using Bytes = std::vector<std::uint8_t>;

// Bounds every Call and the tests' waits for answers. Holds keeps its own, shorter bound. A Call
// that runs into the limit fails its expectation and gives back an empty Received, so the test
// goes on and later checks must cope with that.
constexpr int Time_Limit_Ms = 10000;

// Interface and endpoint ids of what the test serves and calls.
namespace Constructor_I = Vorn::Interfaces::Caps::Bank_Constructor;
namespace Cap_Set_I = Vorn::Interfaces::Caps::Releasable_Cap_Set;
namespace Reader_I = Vorn::Interfaces::Streams::Reader;
// The ids are renamed here because several of the interfaces use similar endpoint names; the
// handlers below compare and register by these.
constexpr std::uint64_t Bank_Constructor_Interface = Constructor_I::Bank_Constructor_Interface;
constexpr std::uint64_t Create_Endpoint_Id = Constructor_I::Create_Endpoint;
constexpr std::uint64_t Create_In_Endpoint_Id = Constructor_I::Create_In_Endpoint;
constexpr std::uint64_t Cap_Set_Interface = Cap_Set_I::Releasable_Cap_Set_Interface;
constexpr std::uint64_t Append_Endpoint = Cap_Set_I::Append_Endpoint;
constexpr std::uint64_t Get_Cap_Endpoint = Cap_Set_I::Get_Cap_Endpoint;
constexpr std::uint64_t Length_Endpoint = Cap_Set_I::Length_Endpoint;
constexpr std::uint64_t Release_Endpoint = Cap_Set_I::Release_Endpoint;
constexpr std::uint64_t Reader_Interface = Reader_I::Reader_Interface;
constexpr std::uint64_t Read_Endpoint = Reader_I::Read_Endpoint;

std::vector<Word> Words_Of(const Received& call) {
    return call.Words;
}

// The method caps an interface request (words 0, First, Count) asks for.
std::vector<Host_Cap> Page(const std::vector<Host_Cap>& slots, const std::vector<Word>& words) {
    // Absent words mean the first page: First 0, Count 4. A larger Count is cut to 4, so {0, 1, 9}
    // over four slots gives slots 1 to 3. A First past the end gives an empty page, not an error.
    // Word 0 is not looked at here; a caller that cares checks it first.
    const Word first = words.size() > 1 ? words[1] : 0;
    const Word count = words.size() > 2 ? std::min<Word>(words[2], 4) : 4;
    std::vector<Host_Cap> page;
    for (Word s = first; s < slots.size() && s < first + count; ++s)
        page.push_back(slots[s]);
    return page;
}

Message Error(Error_Kind error) {
    Message m;
    m.Is_Error = true;
    m.Error = error;
    return m;
}

// A cap-set service: Create makes a set that holds the caps appended to it, in order, and
// gives back a copy of the one at a position from 1. Release ends the set.
class Host_Cap_Sets {
  public:
    // The handlers capture this, so the object has to stay at one address for as long as the
    // kernel may run them. The kernel must already be built, as endpoints are made at once.
    explicit Host_Cap_Sets(Kernel& kernel) : kernel_(kernel) {
        const Host_Cap create = kernel_.Create_Host_Endpoint(
            Create_Endpoint_Id, 0, [this](Received& call) { Create(call); });
        // Create_In is given its slot so that the method positions are right, but each call to it
        // is refused.
        const Host_Cap create_in =
            kernel_.Create_Host_Endpoint(Create_In_Endpoint_Id, 0, [this](Received& call) {
                Answer(call, Error(Error_Kind::INVALID_OPERATION));
            });
        // The two method caps are captured by value, since the constructor's locals are gone when
        // a request comes. Their order in the list is the method order that clients index by.
        service_ = kernel_.Create_Host_Endpoint(
            Bank_Constructor_Interface, 0, [this, create, create_in](Received& call) {
                Answer(call, Caps_Message(Page({create, create_in}, Words_Of(call))));
            });
    }

    Host_Cap Service() const { return service_; }
    // Counts every set made, released ones included, because sets_ only grows. Tests compare this
    // with Released to see that Calden gave each set back.
    int Created() const { return static_cast<int>(sets_.size()); }
    int Released() const {
        int n = 0;
        for (const auto& set : sets_)
            n += set->Released ? 1 : 0;
        return n;
    }

  private:
    struct Set {
        // In append order; position p of Get_Cap is Items[p - 1]. A 0 stands for an Append that
        // carried no cap.
        std::vector<Host_Cap> Items;
        std::vector<Host_Cap> Methods;
        // Set once by the Release method. From then on the four methods answer CLOSED, so the
        // items cannot be released a second time.
        bool Released = false;
    };

    static Message Caps_Message(std::vector<Host_Cap> caps) {
        Message m;
        m.Caps = std::move(caps);
        return m;
    }

    void Answer(Received& call, Message message) {
        if (call.Reply != 0)
            kernel_.Host_Reply(call.Reply, std::move(message));
    }

    void Create(Received& call) {
        // The set lives on the heap and its handlers hold the plain pointer s, which stays good
        // when sets_ grows and moves its unique_ptrs.
        auto set = std::make_unique<Set>();
        Set* s = set.get();
        // Ids start at 1 and do not repeat, because no entry leaves sets_: the first set gets 1,
        // the second 2.
        const Word id = static_cast<Word>(sets_.size() + 1);
        // Wraps a method body with what the four methods share: dropping caps that came with the
        // call and refusing a released set. The inner lambda copies s and body because it outlives
        // Create; only the outer one may capture by reference.
        const auto method = [&](std::uint64_t endpoint, std::function<void(Received&)> body) {
            return kernel_.Create_Host_Endpoint(endpoint, id, [this, s, body](Received& in) {
                // A call's caps belong to the handler, which must release what it does not keep.
                // Only the first cap of an Append is kept: an Append with two caps stores the
                // first and releases the second.
                for (std::size_t i = 0; i < in.Caps.size(); ++i)
                    if (i > 0 || in.Endpoint != Append_Endpoint)
                        kernel_.Release(in.Caps[i]);
                if (s->Released) {
                    Answer(in, Error(Error_Kind::CLOSED));
                    return;
                }
                body(in);
            });
        };
        // The order is the slot order that Page hands out: Append 0, Get_Cap 1, Length 2, Release
        // 3. Moving an entry would make clients call the wrong method.
        s->Methods = {
            method(Append_Endpoint,
                   [this, s](Received& in) {
                       // An Append without a cap still takes a position, so the caps after it keep
                       // the positions their sender counted.
                       s->Items.push_back(in.Caps.empty() ? 0 : in.Caps[0]);
                       Answer(in, {});
                   }),
            method(Get_Cap_Endpoint,
                   [this, s](Received& in) {
                       // A missing word becomes 0 and is refused like any position outside 1 to
                       // size. With two items, 1 and 2 are answered, 0 and 3 are not.
                       const Word position = in.Words.empty() ? 0 : in.Words[0];
                       if (position < 1 || position > s->Items.size()) {
                           Answer(in, Error(Error_Kind::INVALID_OPERATION));
                           return;
                       }
                       // The item stays in Items, so Release still finds and releases it. An empty
                       // position is answered with a message without caps, not with an error.
                       const Host_Cap cap = s->Items[position - 1];
                       Answer(in, cap == 0 ? Message{} : Caps_Message({cap}));
                   }),
            method(Length_Endpoint,
                   [this, s](Received& in) {
                       Message m;
                       m.Words = {static_cast<Word>(s->Items.size())};
                       Answer(in, m);
                   }),
            method(Release_Endpoint,
                   [this, s](Received& in) {
                       // Empty positions hold 0 and are skipped. Items is cleared along with the
                       // release so that no released cap is left in the set.
                       for (const Host_Cap cap : s->Items)
                           if (cap != 0)
                               kernel_.Release(cap);
                       s->Items.clear();
                       s->Released = true;
                       Answer(in, {});
                   }),
        };
        // The interface cap itself answers only requests for its methods: word 0 must be 0 or
        // absent. It does not check Released, so method caps can still be fetched from a released
        // set, but calling them gives CLOSED.
        const Host_Cap interface =
            kernel_.Create_Host_Endpoint(Cap_Set_Interface, id, [this, s](Received& in) {
                const std::vector<Word> words = Words_Of(in);
                if (!words.empty() && words[0] != 0) {
                    Answer(in, Error(Error_Kind::INVALID_OPERATION));
                    return;
                }
                Answer(in, Caps_Message(Page(s->Methods, words)));
            });
        // Stored before the answer goes out, so the set is owned and counted by the time the
        // caller can use its cap. The pointer s is unaffected by the move.
        sets_.push_back(std::move(set));
        Answer(call, Caps_Message({interface}));
    }

    Kernel& kernel_;
    Host_Cap service_ = 0;
    std::vector<std::unique_ptr<Set>> sets_;
};

// A saved state kept by the test, served as a Streams.Reader.
class Host_Saved_State {
  public:
    // Serves its bytes once, front to back, so each launch that reads a state needs an object of
    // its own, even for equal bytes. The handlers capture this; the object must stay in place
    // until the launch is over.
    Host_Saved_State(Kernel& kernel, Bytes bytes) : kernel_(kernel), bytes_(std::move(bytes)) {
        const Host_Cap read = kernel_.Create_Host_Endpoint(Read_Endpoint, 0, [this](Received& in) {
            // Without a writable buffer there is no room and nothing is read. A state of 150 bytes
            // read through a buffer of 100 gives 100, then 50, then 0, and 0 is how the end is
            // told.
            const std::size_t room = in.Writable ? in.Buffer.size() : 0;
            const std::size_t n = std::min(room, bytes_.size() - position_);
            Message m;
            m.Words = {static_cast<Word>(n)};
            m.Has_Buffer = true;
            m.Buffer.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                            bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + n));
            position_ += n;
            kernel_.Host_Reply(in.Reply, std::move(m));
        });
        // Has a single method, so every request gets the same page, whatever words it carries.
        cap_ = kernel_.Create_Host_Endpoint(Reader_Interface, 0, [this, read](Received& in) {
            Message m;
            m.Caps = {read};
            kernel_.Host_Reply(in.Reply, std::move(m));
        });
    }
    Host_Cap Cap() const { return cap_; }

  private:
    Kernel& kernel_;
    Bytes bytes_;
    std::size_t position_ = 0;
    Host_Cap cap_ = 0;
};

// Saved states built by hand, for the ones Calden must refuse.
void Put(Bytes& bytes, std::uint32_t value) {
    // Lowest byte first, whatever the host's byte order: 40 becomes 28 00 00 00 in hexadecimal.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The replacement layer's part, which comes before the program's. It takes 20 bytes and 4 for each
// identifier, so 28 with two. Version and identifiers are parameters so that a case can spoil one
// of them and leave the rest well formed.
Bytes Header(std::uint32_t version, const std::vector<std::uint32_t>& identifiers) {
    Bytes b;
    Put(b, 0x5245504C);
    Put(b, version);
    Put(b, static_cast<std::uint32_t>(identifiers.size()));
    for (const std::uint32_t id : identifiers)
        Put(b, id);
    Put(b, 0); // no named caps
    Put(b, 0); // no held calls
    return b;
}

// Calden's own part: 24 bytes and the name, so 28 for a name of four letters. The identifiers 40
// and 41 are the ones the tests also list in Header, and the name is preceded by its length and
// has no ending zero.
Bytes Calden_Part(std::uint32_t format, const std::string& name, std::uint32_t count) {
    Bytes b;
    Put(b, format);
    Put(b, 40);
    Put(b, 41);
    Put(b, 1);
    Put(b, static_cast<std::uint32_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    Put(b, count);
    return b;
}

Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A refused launch is a normal result here: Success is false, Failure has the program's message
// and Caps is expected to be empty. Check the size of Caps before indexing it.
struct Launched {
    Process_Id Process = 0;
    bool Success = false;
    std::string Failure;
    std::vector<Host_Cap> Caps; // Served, Control, Saver, Held
};

// The caps stay 0 when Held_Methods could not fetch them. The fields are not in slot order, which
// matters where the struct is filled by position.
struct Held_Caps {
    Host_Cap Wait = 0;
    Host_Cap Waiting = 0;
    Host_Cap Answer = 0;
    Host_Cap Wait_With = 0;
    Host_Cap Another = 0;
};

class Calden_Test : public ::testing::Test {
  protected:
    Calden_Test() : sets(kernel) {
        // Watches every process of the test, so a crash fails it even if no call notices. Other
        // ends pass without a word, because tests destroy old versions on purpose.
        kernel.On_End = [this](const Vorn::Host_Kernel::Process_End& end) {
            if (end.Reason == Vorn::Host_Kernel::End_Reason::CRASHED)
                ADD_FAILURE() << kernel.Name(end.Process) << " crashed with signal " << end.Status;
        };
    }

    // Launches Calden with the caps named (launch manifest names) and, unless empty, a name.
    Launched Launch(const std::vector<std::pair<std::string, Host_Cap>>& caps,
                    const std::string& name) {
        Vorn::Host_Kernel::Process_Options options;
        options.Name = "calden";
        options.Executable = VORN_CALDEN;
        std::string error;
        Launched result;
        result.Process = kernel.Create_Process(options, error);
        EXPECT_NE(result.Process, 0u) << error;
        Vorn::Command_Manifests::Launch_Plan plan;
        Message launch;
        // The line and its cap are added together, which keeps them in the same order; that order
        // is what ties a cap to its name.
        for (const auto& [cap_name, cap] : caps) {
            plan.Lines.push_back("c " + cap_name);
            launch.Caps.push_back(cap);
        }
        // An empty name leaves the argument out altogether instead of passing an empty string. The
        // take-over tests rely on this: the new version gets its name from the old one.
        if (!name.empty()) {
            plan.Lines.push_back("s Name");
            plan.Strings.push_back({"Name", name});
        }
        // The buffer is writable because the answer comes back through it too; Read_Reply takes
        // the outcome from the reply's words, caps and buffer.
        launch.Has_Buffer = true;
        launch.Writable = true;
        launch.Buffer = Vorn::Command_Manifests::Launch_Data(plan);
        const Received reply = Call(kernel.Launch_Cap(result.Process), std::move(launch));
        // A refused start also answers its launch call, and its refusal is in the outcome. An
        // error here means that no such answer came.
        EXPECT_FALSE(reply.Is_Error) << "Calden ended without answering its launch call";
        const auto outcome =
            Vorn::Command_Manifests::Read_Reply(reply.Words, reply.Caps.size(), reply.Buffer);
        result.Success = outcome.Success;
        result.Failure = outcome.Failure;
        result.Caps = reply.Caps;
        return result;
    }

    // Uses expectations, not assertions, because gtest's ASSERT macros need a function returning
    // void. After a failure the caller still gets the result, so it checks the number of caps
    // itself.
    Launched Launch_Fresh(const std::string& name) {
        const Launched l = Launch({{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                   {"Caps.Cap_Set_Service", sets.Service()}},
                                  name);
        EXPECT_TRUE(l.Success) << l.Failure;
        EXPECT_EQ(l.Caps.size(), 4u);
        return l;
    }

    Received Call(Host_Cap cap, Message message) {
        // Runs the kernel until the answer is there, so callbacks of earlier Call_Later calls may
        // run during this call as well.
        auto got = kernel.Call_And_Wait(cap, std::move(message), Time_Limit_Ms);
        EXPECT_TRUE(got.has_value());
        return got.value_or(Received{});
    }
    Received Call(Host_Cap cap, std::vector<Word> words) {
        Message m;
        m.Words = std::move(words);
        return Call(cap, std::move(m));
    }
    // Does not wait for the answer. The callback runs later, while some other helper runs the
    // kernel, so what it captures by reference must still exist then.
    void Call_Later(Host_Cap cap, std::function<void(Received&)> done) {
        kernel.Host_Call(cap, Message{}, std::move(done));
    }

    std::string Name(Host_Cap served) {
        // The served object has one method, so its first page is exactly the Name cap. Failures
        // come back as text in brackets, so that a failed comparison shows which step went wrong.
        const Received page = Call(served, std::vector<Word>{});
        if (page.Caps.size() != 1)
            return "(no Name cap)";
        Message m;
        m.Has_Buffer = true;
        m.Writable = true;
        // Name writes into this buffer and gives the length in word 0. Each successful call also
        // raises the count of a server that is not a helper, so an extra Name in a test shifts
        // every later expected name.
        m.Buffer.assign(64, 0);
        const Received r = Call(page.Caps[0], std::move(m));
        if (r.Is_Error || r.Words.empty())
            return "(Name failed)";
        return std::string(r.Buffer.begin(),
                           r.Buffer.begin() + std::min<std::size_t>(r.Words[0], r.Buffer.size()));
    }

    Held_Caps Held_Methods(Host_Cap held) {
        // The object has six methods and they are fetched in two pages, slots 0 to 3 and slots 4
        // and 5.
        const Received first = Call(held, std::vector<Word>{0, 0, 4});
        const Received rest = Call(held, std::vector<Word>{0, 4, 2});
        EXPECT_EQ(first.Caps.size(), 4u);
        EXPECT_EQ(rest.Caps.size(), 2u);
        if (first.Caps.size() != 4 || rest.Caps.size() != 2)
            return {};
        // Listed in the order of Held_Caps: Wait is slot 1, Waiting 3, Answer 4, Wait_With 2 and
        // Another 5. Slot 0 is not used by these tests.
        return {first.Caps[1], first.Caps[3], rest.Caps[0], first.Caps[2], rest.Caps[1]};
    }

    Word Waiting(const Held_Caps& held) {
        const Received r = Call(held.Waiting, std::vector<Word>{});
        // A failed call gives a number no test expects, so it cannot pass for an object that holds
        // nothing.
        return r.Words.empty() ? 0xFFFF'FFFF : r.Words[0];
    }

    // Waits until the object holds the number of calls.
    bool Holds(const Held_Caps& held, Word count) {
        // A Call_Later has perhaps not arrived yet, so the count is polled, about 5 seconds at
        // most (500 tries with 10 ms between them). The count must match exactly. Run_Until with a
        // condition that stays false is simply a pause in which the kernel goes on running.
        for (int tries = 0; tries < 500; ++tries) {
            if (Waiting(held) == count)
                return true;
            kernel.Run_Until([] { return false; }, 10);
        }
        return false;
    }

    // The whole state a running Calden's Saveable cap gives.
    Bytes Saved_State(Host_Cap saver) {
        // Three steps lead to the bytes: the Saveable interface gives its method, the method gives
        // a reader for the state, and the reader gives the two methods used below.
        const Received page = Call(saver, std::vector<Word>{});
        EXPECT_EQ(page.Caps.size(), 1u);
        if (page.Caps.size() != 1)
            return {};
        const Received state = Call(page.Caps[0], std::vector<Word>{});
        EXPECT_EQ(state.Caps.size(), 1u);
        if (state.Caps.size() != 1)
            return {};
        const Received methods = Call(state.Caps[0], std::vector<Word>{0, 0, 2});
        EXPECT_EQ(methods.Caps.size(), 2u);
        if (methods.Caps.size() != 2)
            return {};
        Bytes bytes;
        // Ends at a read of 0 bytes: 250 bytes come as 100, 100, 50 and 0. A failed read ends it
        // too and leaves a shorter state, so callers check the size before they use offsets.
        for (;;) {
            Message m;
            m.Has_Buffer = true;
            m.Writable = true;
            m.Buffer.assign(100, 0); // small pieces: the reader keeps its place
            const Received r = Call(methods.Caps[0], std::move(m));
            if (r.Is_Error || r.Words.empty() || r.Words[0] == 0)
                break;
            bytes.insert(bytes.end(), r.Buffer.begin(), r.Buffer.begin() + r.Words[0]);
        }
        // Called only after the last read, as it finishes with the reader.
        EXPECT_FALSE(Call(methods.Caps[1], std::vector<Word>{}).Is_Error);
        return bytes;
    }

    Process_Id Take_Over_Held_Waits(Host_Cap cap_set_service);

    // Must stay ahead of sets: members are built in this order, and the constructor of sets
    // already creates endpoints in the kernel.
    Kernel kernel;
    Host_Cap_Sets sets;
};

// The first version runs with the cap-set service given; a second takes over from it while it
// holds two Waits, then answers them and a third; the second version's process is returned.
Process_Id Calden_Test::Take_Over_Held_Waits(Host_Cap cap_set_service) {
    // The service is a parameter so that the same steps run against the test's own cap sets and
    // against a real server process. A return of 0 means that a step failed and the rest was not
    // tried.
    const Launched first = Launch({{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                   {"Caps.Cap_Set_Service", cap_set_service}},
                                  "first");
    EXPECT_TRUE(first.Success) << first.Failure;
    if (first.Caps.size() != 4)
        return 0;
    EXPECT_EQ(Name(first.Caps[0]), "first 0");
    // The second answer brings the count to 2, which the new version must carry on from: its first
    // Name is "first 2".
    EXPECT_EQ(Name(first.Caps[0]), "first 1");

    // Two callers wait on the first version.
    const Held_Caps old_held = Held_Methods(first.Caps[3]);
    // Caller number and answer, in the order the answers arrive. The callbacks copy the number, as
    // the loop variable changes, but refer to this one vector.
    std::vector<std::pair<int, Received>> answers;
    for (int caller = 1; caller <= 2; ++caller)
        Call_Later(old_held.Wait,
                   [&answers, caller](Received& in) { answers.emplace_back(caller, in); });
    // The take-over may start only when both calls are held; otherwise one could still be on its
    // way and the test would not show a handed-over call.
    if (!Holds(old_held, 2)) {
        ADD_FAILURE() << "the first version did not hold the two Waits";
        return 0;
    }

    // The new version is given only a create-endpoint cap and the running version: the
    // cap-set service comes from it, with the state and the two held calls.
    const Launched second = Launch(
        {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()}, {"Previous", first.Caps[1]}}, "");
    EXPECT_TRUE(second.Success) << second.Failure;
    if (second.Caps.size() != 4)
        return 0;
    // Destroyed only after the new version has reported success, since the state comes from the
    // running one. The pause gives a wrong answer, such as an error caused by the old process
    // ending, time to show up.
    kernel.Destroy(first.Process);
    kernel.Run_Until([] { return false; }, 50);
    EXPECT_TRUE(answers.empty()) << "the callers were answered when the old version went";

    // Its first call rebuilds the handed-over calls; a third caller comes after them.
    const Held_Caps held = Held_Methods(second.Caps[3]);
    // Asked before the third Wait is sent, so that the rebuilt calls are in place first and the
    // order 1, 2, 3 is certain.
    EXPECT_EQ(Waiting(held), 2u);
    Call_Later(held.Wait, [&answers](Received& in) { answers.emplace_back(3, in); });
    EXPECT_TRUE(Holds(held, 3));
    EXPECT_EQ(Name(second.Caps[0]), "first 2");

    // A single Answer has to reach all three callers, the two taken over and the new one.
    EXPECT_FALSE(Call(held.Answer, std::vector<Word>{5}).Is_Error);
    EXPECT_TRUE(kernel.Run_Until([&] { return answers.size() == 3; }, Time_Limit_Ms));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // In arrival order: the rebuilt calls came before the call that set off the rebuild.
        EXPECT_EQ(answers[i].first, static_cast<int>(i + 1));
        EXPECT_FALSE(answers[i].second.Is_Error) << "caller " << answers[i].first;
        EXPECT_EQ(answers[i].second.Words, std::vector<Word>{5});
    }
    EXPECT_EQ(Waiting(held), 0u);
    EXPECT_TRUE(kernel.Alive(second.Process));
    return second.Process;
}

TEST_F(Calden_Test, ANewVersionTakesOverTheNameTheCountAndTheHeldWaitsAndAnswersThem) {
    EXPECT_NE(Take_Over_Held_Waits(sets.Service()), 0u);
    // The set of named caps and the set of reply caps were both given back.
    EXPECT_EQ(sets.Created(), 2);
    // Equal counts show that the take-over leaves no set behind.
    EXPECT_EQ(sets.Released(), 2);
}

#ifdef VORN_CAP_SETS
TEST_F(Calden_Test, TheTakeOverWorksWithTheHostPlatformsCapSetServer) {
    // The steps of Launch are repeated by hand because Launch starts Calden's executable. This
    // test exists only in builds that define where the cap-set server is.
    Vorn::Host_Kernel::Process_Options options;
    options.Name = "cap_sets";
    options.Executable = VORN_CAP_SETS;
    std::string error;
    const Process_Id server = kernel.Create_Process(options, error);
    ASSERT_NE(server, 0u) << error;
    Vorn::Command_Manifests::Launch_Plan plan;
    plan.Lines = {"c Caps.Create_Endpoint", "c Caps.Rescind_Cap"};
    Message launch;
    // Same order as the two lines of the plan above.
    launch.Caps = {kernel.Create_Endpoint_Cap(), kernel.Rescind_Cap()};
    launch.Has_Buffer = true;
    launch.Writable = true;
    launch.Buffer = Vorn::Command_Manifests::Launch_Data(plan);
    const Received reply = Call(kernel.Launch_Cap(server), std::move(launch));
    ASSERT_FALSE(reply.Is_Error);
    ASSERT_FALSE(reply.Caps.empty());
    EXPECT_NE(Take_Over_Held_Waits(reply.Caps[0]), 0u);
    // The server must also outlive the take-over, which made and released sets in it.
    EXPECT_TRUE(kernel.Alive(server));
}
#endif

TEST_F(Calden_Test, ASavedStateRestoresTheNameTheCountAndTheIdentifiers) {
    const Launched first = Launch_Fresh("kept");
    ASSERT_EQ(first.Caps.size(), 4u);
    // One answered Name makes the saved count 1, so the restored server must begin with "kept 1".
    EXPECT_EQ(Name(first.Caps[0]), "kept 0");
    const Held_Caps old_held = Held_Methods(first.Caps[3]);
    // The answer is ignored: the call is there only so that a held call exists when the state is
    // saved, and its server is destroyed while it is held.
    Call_Later(old_held.Wait, [](Received&) {});
    ASSERT_TRUE(Holds(old_held, 1));

    const Bytes saved = Saved_State(first.Caps[2]);
    // Guards the offsets below, the furthest of which reaches 24 bytes back from the end.
    ASSERT_GE(saved.size(), 24u);
    // Magic and version, then the identifiers; a saved state carries its held calls too.
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 8), (Bytes{0x4C, 0x50, 0x45, 0x52, 2, 0, 0, 0}));
    // The last 8 bytes are the four letters of the name and the count. A name of another length
    // would move every offset counted from the end.
    const std::string tail(saved.end() - 8, saved.end());
    EXPECT_EQ(tail.substr(0, 4), "kept");
    EXPECT_EQ(saved.back(), 0u); // the count, 1, ends the state: 01 00 00 00
    EXPECT_EQ(saved[saved.size() - 4], 1u);
    kernel.Destroy(first.Process);

    // A restore takes its caps from its own launch call, so the cap-set service is needed.
    Host_Saved_State without(kernel, saved);
    const Launched refused =
        Launch({{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()}, {"Saved", without.Cap()}},
               "ignored");
    EXPECT_FALSE(refused.Success);
    EXPECT_NE(refused.Failure.find("Calden: no Cap_Set_Service"), std::string::npos)
        << refused.Failure;
    EXPECT_TRUE(refused.Caps.empty());

    // A second reader over the same bytes, as the refused start may have read the first one.
    Host_Saved_State state(kernel, saved);
    const Launched restored = Launch({{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                      {"Caps.Cap_Set_Service", sets.Service()},
                                      {"Saved", state.Cap()}},
                                     "ignored");
    ASSERT_TRUE(restored.Success) << restored.Failure;
    EXPECT_EQ(Name(restored.Caps[0]), "kept 1");
    // The restored objects keep their identifiers: a state saved now names the same ones.
    // Calden's part is the last 28 bytes: format, the two identifiers, the name, the count.
    const Bytes again = Saved_State(restored.Caps[2]);
    ASSERT_GE(again.size(), 28u);
    // The identifiers are bytes 24 to 16 from the end: behind them come 4 bytes, the name's
    // length, the name and the count, 16 in all. Comparing the whole part would fail, since the
    // count has gone from 1 to 2.
    EXPECT_EQ(Bytes(again.end() - 24, again.end() - 16), Bytes(saved.end() - 24, saved.end() - 16));
    // The held call of the saved state is not taken over by a restore.
    EXPECT_EQ(Waiting(Held_Methods(restored.Caps[3])), 0u);
}

TEST_F(Calden_Test, RefusedStartsReachTheLauncherWithTheirMessages) {
    struct Case {
        const char* what;
        Bytes state;
        const char* message;
    };
    // Kept in a variable because the cut-short case takes both its iterators from it; two separate
    // Header calls would give iterators of different vectors. Without its last 3 bytes, 25 of 28
    // are left.
    const Bytes header = Header(2, {40, 41});
    // Each case spoils one thing in a state that is otherwise well formed, so the message can only
    // come from that. 0x8000'0000 is negative as a signed 32-bit number. The program part cut
    // short has its whole format and just one byte of the word after it.
    const std::vector<Case> cases = {
        {"a state of version 3", Joined(Header(3, {40, 41}), Calden_Part(2, "x", 0)),
         "Vorn.Replacement: not a state that it can read"},
        {"a program part of format 3", Joined(Header(2, {40, 41}), Calden_Part(3, "x", 0)),
         "Calden: unknown format"},
        {"the name refuse", Joined(Header(2, {40, 41}), Calden_Part(2, "refuse", 0)),
         "Calden: refused"},
        {"a negative count", Joined(Header(2, {40, 41}), Calden_Part(2, "x", 0x8000'0000)),
         "Calden: a negative count"},
        {"a state cut short", Joined(Header(2, {40, 41}), Bytes{2, 0, 0, 0, 40}),
         "Calden: the state ends early"},
        {"a header cut short", Bytes(header.begin(), header.end() - 3),
         "Vorn.Replacement: the state ends early"},
    };
    for (const Case& c : cases) {
        // A new reader for each case, because reading uses it up.
        Host_Saved_State state(kernel, c.state);
        const Launched l = Launch({{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                   {"Caps.Cap_Set_Service", sets.Service()},
                                   {"Saved", state.Cap()}},
                                  "x");
        EXPECT_FALSE(l.Success) << c.what;
        EXPECT_NE(l.Failure.find(c.message), std::string::npos) << c.what << ": " << l.Failure;
        EXPECT_TRUE(l.Caps.empty()) << c.what;
    }

    // Both a version to take over and a saved state.
    const Launched running = Launch_Fresh("running");
    Host_Saved_State state(kernel, Joined(Header(2, {}), Calden_Part(2, "x", 0)));
    const Launched both = Launch({{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                  {"Previous", running.Caps[1]},
                                  {"Saved", state.Cap()}},
                                 "x");
    EXPECT_FALSE(both.Success);
    EXPECT_NE(both.Failure.find("Vorn.Replacement: both a version to take over and a saved state"),
              std::string::npos)
        << both.Failure;
    // What the refused start fetched from the running version was given back.
    EXPECT_EQ(sets.Created(), 1);
    EXPECT_EQ(sets.Released(), 1);
    // The attempt must not have disturbed the running version: it still answers, and its count is
    // still 0.
    EXPECT_EQ(Name(running.Caps[0]), "running 0");
}

TEST_F(Calden_Test, AnOldVersionWhoseSuccessorRefusesItKeepsAndAnswersItsHeldCalls) {
    // The name is accepted from a launch call but refused when read from a state, so this server
    // runs normally and every successor fails.
    const Launched first = Launch_Fresh("refuse");
    ASSERT_EQ(first.Caps.size(), 4u);
    const Held_Caps held = Held_Methods(first.Caps[3]);
    std::optional<Received> answer;
    Call_Later(held.Wait, [&answer](Received& in) { answer = in; });
    ASSERT_TRUE(Holds(held, 1));

    const Launched second = Launch(
        {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()}, {"Previous", first.Caps[1]}}, "");
    EXPECT_FALSE(second.Success);
    EXPECT_NE(second.Failure.find("Calden: refused"), std::string::npos) << second.Failure;

    // The old version had given its reply caps out; its next call takes them back.
    EXPECT_EQ(Waiting(held), 1u);
    EXPECT_FALSE(Call(held.Answer, std::vector<Word>{3}).Is_Error);
    ASSERT_TRUE(kernel.Run_Until([&] { return answer.has_value(); }, Time_Limit_Ms));
    EXPECT_FALSE(answer->Is_Error);
    ASSERT_EQ(answer->Words.size(), 1u);
    EXPECT_EQ(answer->Words[0], 3u);
    // Still 0: neither the failed take-over nor the held calls touch the count of Name answers.
    EXPECT_EQ(Name(first.Caps[0]), "refuse 0");
}

TEST_F(Calden_Test, AnAnswerReleasesTheObjectsWaitsFirstThenItsWaitWithCalls) {
    const Launched calden = Launch_Fresh("plain");
    ASSERT_EQ(calden.Caps.size(), 4u);
    const Held_Caps held = Held_Methods(calden.Caps[3]);
    const Received another = Call(held.Another, std::vector<Word>{});
    ASSERT_EQ(another.Caps.size(), 1u);
    const Held_Caps other = Held_Methods(another.Caps[0]);

    std::vector<std::pair<std::string, Received>> answers;
    const auto record = [&answers](std::string who) {
        return [&answers, who](Received& in) { answers.emplace_back(who, in); };
    };
    // Each call is seen to be held before the next is sent, which fixes the arrival order: wait 1,
    // wait with, wait 2. The answers must come as wait 1, wait 2, wait with, so arrival order
    // alone would fail the test.
    Call_Later(held.Wait, record("wait 1"));
    ASSERT_TRUE(Holds(held, 1));
    Message with;
    with.Has_Buffer = true;
    const std::string text = "any text";
    with.Buffer.assign(text.begin(), text.end());
    kernel.Host_Call(held.Wait_With, with, record("wait with"));
    ASSERT_TRUE(Holds(held, 2));
    Call_Later(held.Wait, record("wait 2"));
    ASSERT_TRUE(Holds(held, 3));
    Call_Later(other.Wait, record("other"));
    ASSERT_TRUE(Holds(other, 1));

    EXPECT_FALSE(Call(held.Answer, std::vector<Word>{3}).Is_Error);
    ASSERT_TRUE(kernel.Run_Until([&] { return answers.size() == 3; }, Time_Limit_Ms));
    // Reaching 3 answers ends the wait above at once; this pause lets a wrong fourth one, to the
    // other object, arrive before the count is checked.
    kernel.Run_Until([] { return false; }, 20);
    ASSERT_EQ(answers.size(), 3u) << "an answer to one object reached another's calls";
    const std::vector<std::string> order = {"wait 1", "wait 2", "wait with"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(answers[i].first, order[i]);
        EXPECT_EQ(answers[i].second.Words, std::vector<Word>{3}) << order[i];
    }
    EXPECT_EQ(Waiting(held), 0u);
    EXPECT_EQ(Waiting(other), 1u);
    // The next Wait is held again until the next Answer.
    Call_Later(held.Wait, record("wait 3"));
    ASSERT_TRUE(Holds(held, 1));
    // The reverse check: an Answer to the further object, with another value, leaves the first
    // object's new Wait held.
    EXPECT_FALSE(Call(other.Answer, std::vector<Word>{8}).Is_Error);
    ASSERT_TRUE(kernel.Run_Until([&] { return answers.size() == 4; }, Time_Limit_Ms));
    EXPECT_EQ(answers[3].first, "other");
    EXPECT_EQ(answers[3].second.Words, std::vector<Word>{8});
    EXPECT_EQ(Waiting(held), 1u);
}

TEST_F(Calden_Test, AHelperWaitsOnItsTargetAndServesWhatItWaitedFor) {
    const Launched target = Launch_Fresh("target");
    ASSERT_EQ(target.Caps.size(), 4u);
    const Launched helper = Launch({{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                    {"Caps.Cap_Set_Service", sets.Service()},
                                    {"Target", target.Caps[3]}},
                                   "helper");
    // The launch succeeds while the target still holds the helper's Wait, so a helper must answer
    // its launch call before it waits. Otherwise this launch would run into the time limit.
    ASSERT_TRUE(helper.Success) << helper.Failure;
    const Held_Caps held = Held_Methods(target.Caps[3]);
    // The one call held here is the helper's own, as the test has sent none.
    ASSERT_TRUE(Holds(held, 1));
    EXPECT_FALSE(Call(held.Answer, std::vector<Word>{4}).Is_Error);
    // The name is built from the answered value, and asking twice shows that a helper's name has
    // no count.
    EXPECT_EQ(Name(helper.Caps[0]), "waited 4");
    EXPECT_EQ(Name(helper.Caps[0]), "waited 4");
}

} // namespace
