// A stand-in kernel around Corvash's one process, played through the fake kernel entry: it keeps
// Corvash's cap table, queues the calls a test makes on endpoint caps, delivers them to
// Corvash's receives, and collects the replies. A test holds objects, not cap numbers, as a
// process of its own would: an endpoint cap is its endpoint id and identifier.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "library/kernel/invocation.hpp"

namespace Vorn::Corvash_Tests {

using Vorn::Invocation::Cap;
using Vorn::Invocation::Endpoint_Id;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

enum class Object_Kind : std::uint8_t {
    NONE,
    CREATE_ENDPOINT,
    END,
    RECEIVE,
    ENDPOINT,
    REPLY,
    TOKEN
};

struct Object {
    Object_Kind Kind = Object_Kind::NONE;
    Endpoint_Id Endpoint = 0; // ENDPOINT
    Word Identifier = 0;      // ENDPOINT; REPLY: the call's number; TOKEN: its number

    bool operator==(const Object&) const = default;
};

Object Endpoint(Endpoint_Id id, Word identifier);
Object Token(Word number);
std::string Describe(const Object& object);

struct Answer {
    bool Replied = false;
    std::uint32_t Error = 0; // 0 without the ERROR flag
    std::vector<Word> Words{};
    std::vector<Object> Caps{}; // what the caps were when the reply was sent
};

class Model_Kernel {
  public:
    // Corvash's table starts with cap 1 the create-endpoint cap and cap 2 the end cap.
    Model_Kernel();
    ~Model_Kernel();

    // Runs code of Corvash's process with this kernel behind its kernel entry.
    void Run(const std::function<void()>& code);
    // Queues a call; Pass runs one receive-and-dispatch pass of Corvash's context.
    // Returns the call's number, by which its answer is found (0 when no reply is wanted).
    Word Queue_Call(const Object& target, std::vector<Word> words = {},
                    std::vector<Object> caps = {}, bool wants_reply = true);
    // A call answered in one pass; after the process ended, an error reply CLOSED.
    Answer Call(const Object& target, std::vector<Word> words = {}, std::vector<Object> caps = {});
    void Pass();

    // What init gets when it asks Corvash's process for the cap of a declared endpoint id:
    // an endpoint cap with identifier 0, or no cap when Corvash never declared the id.
    Object Fetch(Endpoint_Id id) const;

    const std::vector<Endpoint_Id>& Declared() const { return declared_; }
    // Caps Corvash now holds, by kind.
    int Held(Object_Kind kind) const;
    std::vector<Object> Held_Tokens() const;
    bool Ended() const { return ended_; }
    Word End_Control() const { return end_control_; }
    const Answer& Answer_Of(Word call) const;
    // The numbers of replies Corvash sent, in order.
    const std::vector<Word>& Replies() const { return replies_; }
    // Makes every later endpoint creation with an identifier fail with this code.
    void Fail_Endpoint_Creation(std::uint32_t code) { creation_error_ = code; }

  private:
    struct Call_Record {
        Object Target;
        std::vector<Word> Words;
        std::vector<Object> Caps;
        Word Number = 0; // 0: no reply wanted
    };

    void Enter(const Invocation_Record& in, Invocation_Record& out);
    Cap Install(const Object& object);
    void Give(const Invocation_Record& in, Invocation_Record& out, const Object& object);
    void Receive(const Invocation_Record& in, Invocation_Record& out);
    void Reply(const Invocation_Record& in, Invocation_Record& out);

    std::map<Cap, Object> table_;
    std::deque<Call_Record> inbox_;
    std::map<Word, Answer> answers_;
    std::vector<Word> replies_;
    std::vector<Endpoint_Id> declared_;
    Word next_call_ = 1;
    bool ended_ = false;
    Word end_control_ = 0;
    std::uint32_t creation_error_ = 0;
};

} // namespace Vorn::Corvash_Tests
