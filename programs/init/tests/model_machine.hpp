// A model of the kernel behind init, played through the fake kernel entry: init's cap table,
// the objects its caps lead to (each a C++ handler that answers at once, as the kernel or a
// module would), its endpoints' queues, and the run of init itself, which ends when init exits
// or would wait for ever. Tests build the boot modules and servers on it (model_world.hpp).
#pragma once

#include <csetjmp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/kernel/invocation.hpp"

namespace Vorn::Init_Model {

using Vorn::Invocation::Cap;
using Vorn::Invocation::Error_Kind;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;
using Bytes = std::vector<std::uint8_t>;

// An object is a number; 0 is no object (a null cap).
using Object = int;

// A call as the object behind the invoked cap sees it.
struct Call {
    Object Target = 0;
    std::vector<Word> Words{};
    // Caps of every part of a call sent in parts (a launch call), in order.
    std::vector<Object> Caps{};
    bool Has_Buffer = false;
    Bytes Buffer{};
    int Wanted_Words = 0;
    int Wanted_Caps = 0;
    std::size_t Offered = 0; // bytes of reply buffer offered
    bool Waits = true;       // false for a send that does not wait

    Word Word_At(std::size_t i) const { return i < Words.size() ? Words[i] : 0; }
    std::uint64_t Word_64(std::size_t i) const {
        return std::uint64_t{Word_At(i)} | std::uint64_t{Word_At(i + 1)} << 32;
    }
    std::string Text() const { return std::string(Buffer.begin(), Buffer.end()); }
};

struct Answer {
    std::vector<Word> Words{};
    std::vector<Object> Caps{};
    std::optional<Bytes> Buffer{};
    std::uint32_t Error = 0;

    static Answer Fail(Error_Kind error = Error_Kind::REQUEST_ERROR) {
        Answer a;
        a.Error = static_cast<std::uint32_t>(error);
        return a;
    }
    static Answer Of_Caps(std::vector<Object> caps) {
        Answer a;
        a.Caps = std::move(caps);
        return a;
    }
    static Answer Of_Words(std::vector<Word> words) {
        Answer a;
        a.Words = std::move(words);
        return a;
    }
};

using Handler = std::function<Answer(const Call&)>;

// A call waiting in one of init's queues, and where its answer goes.
struct Incoming {
    std::vector<Word> Words{};
    std::vector<Object> Caps{};
    bool Has_Buffer = false;
    Bytes Buffer{};
    Object Endpoint = 0;
    // Called with the reply; none for a call that does not wait for one.
    std::function<void(const Answer&)> Reply{};
};

// How a run of init ended: through the exit cap, the restart cap, waiting for a call that
// nothing would send, or returning from its code.
enum class Ending : std::uint8_t { RUNNING, EXITED, RESTARTED, BLOCKED, STOPPED };

class Machine {
  public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Objects. An interface answers a method-cap fetch (words 0, first, count) with its
    // methods; any other call goes to its handler.
    Object Make(std::string name, Handler handler = {});
    Object Make_Interface(std::string name, std::vector<Object> methods, Handler handler = {});
    const std::string& Name(Object object) const;
    std::vector<std::string> Names(const std::vector<Object>& objects) const;

    // Init's own kernel caps, by number, are objects of these names ("k1" ..); a test replaces
    // the handlers it models.
    Object Kernel_Cap(Cap number) const;
    void Set_Handler(Object object, Handler handler);
    // What the object answers to the call, as when a cap to it is invoked (a modelled derived
    // cap hands its calls on to the object it was derived from).
    Answer Dispatch(Object object, const Call& call);
    // Takes every cap to the object out of init's table.
    void Forget(Object object);
    // Objects of this name made from now on without a handler of their own get this one.
    void Handle_Named(std::string name, Handler handler);

    // Queues of init's endpoints. When init receives on an empty queue, its provider is asked
    // for a call; without one init would wait for ever, and the run ends BLOCKED.
    int New_Queue(std::string name);
    void Queue_Call(int queue, Incoming call);
    void Set_Provider(int queue, std::function<bool()> provider);
    // The receive cap's object and an endpoint object of a queue.
    Object Receive_Object(int queue);
    Object Endpoint_Object(int queue, std::string name);
    int Queue_Of(Object endpoint) const;

    // Runs init's code until it exits, stops or would wait for ever.
    Ending Run(const std::function<void()>& code);
    // Ends the run from inside a handler (the exit cap does it).
    [[noreturn]] void End_Run(Ending ending);

    // The caps init holds, by object, and the names of all it holds.
    int Held(Object object) const;
    std::vector<std::string> Held_Names() const;
    std::size_t Table_Size() const { return table_.size(); }
    std::vector<std::string> Trace() const { return trace_; }

  private:
    struct Node {
        std::string Name{};
        Handler Handle{};
        std::vector<Object> Methods{};
        int Queue = -1; // a receive object's queue
        bool Is_Receive = false;
        // A reply object: where the answer goes.
        std::function<void(const Answer&)> Reply{};
        bool Is_Reply = false;
    };
    struct Queue {
        std::string Name{};
        std::deque<Incoming> Calls{};
        std::function<bool()> Provider{};
    };

    void Enter(const Invocation_Record& in, Invocation_Record& out);
    void Do_Receive(const Invocation_Record& in, Invocation_Record& out, const Node& node);
    void Do_Reply(const Invocation_Record& in, Invocation_Record& out, Node& node);
    void Write_Answer(const Invocation_Record& in, Invocation_Record& out, const Answer& answer);
    Cap Install(Object object);
    bool Resolve_Caps(const Invocation_Record& in, std::vector<Object>& caps);

    std::vector<Node> nodes_;
    std::map<Cap, Object> table_;
    std::vector<Queue> queues_;
    // Caps of CONTINUED parts per target, joined to the last part's: a handler sees them all.
    std::map<Object, std::vector<Object>> parts_;
    std::vector<std::string> trace_;
    std::map<std::string, Handler> named_handlers_;
    std::jmp_buf ending_{};
    Ending ended_ = Ending::RUNNING;
    bool running_ = false;
};

} // namespace Vorn::Init_Model
