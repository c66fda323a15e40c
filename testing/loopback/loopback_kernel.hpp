// The loopback kernel: a kernel entry for unit tests in which the test process is the program
// and its servers at once. Served objects stand behind interface caps; the program fetches
// their method caps the way it would from a real server (words 0, first, count; one word k for
// ancestor k), and every call on a method cap runs the object's handler at once. Caps are
// numbered from 100 and never reused, so that a cap deleted twice or used after its deletion is
// seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/kernel/invocation.hpp"

namespace Vorn::Testing::Loopback {

using Invocation::Cap;
using Invocation::Error_Kind;
using Invocation::Word;

// An interface as a server presents it: its methods' endpoint ids by method index and its
// ancestors by ancestor number (1 first).
struct Interface {
    std::string_view Name;
    std::vector<std::uint64_t> Slots;
    std::vector<const Interface*> Ancestors;
};

// A call as the served object receives it.
struct Call {
    std::uint64_t Endpoint = 0;
    std::vector<Word> Words;
    std::vector<Cap> Caps; // the program's cap numbers, live for the call
    bool Has_Buffer = false;
    bool Writable = false;
    std::vector<std::uint8_t> Buffer; // the bytes sent
    std::size_t Room = 0;             // how many bytes the reply's buffer may bring back

    Word Word_At(std::size_t index) const;
    std::uint64_t Word_64_At(std::size_t index) const;
    std::string Text() const;
    // The n-th (from 1) of the texts sent as items.
    std::string Item(int n) const;
};

struct Answer {
    std::vector<Word> Words;
    std::vector<Cap> Caps;
    std::optional<std::vector<std::uint8_t>> Buffer;
    std::optional<Error_Kind> Error;

    static Answer Refused(Error_Kind error = Error_Kind::REQUEST_ERROR);
    static Answer Of_Word(Word word);
    static Answer Of_Word_64(std::uint64_t value);
    static Answer Of_Cap(Cap cap);
    static Answer Of_Text(std::string_view text);
};

class Object {
  public:
    virtual ~Object() = default;
    virtual Answer Handle(const Call& call) = 0;
};

// Forgets every cap and queued message, declares the invoke buffer and makes the kernel caps
// (create-endpoint, create-signal) that Use_Capabilities can be given.
void Reset();
// A new interface cap of the program on the object.
Cap Serve(std::shared_ptr<Object> object, const Interface& interface);
// The same at a chosen cap number (cap 1, the process object).
void Serve_At(Cap cap, std::shared_ptr<Object> object, const Interface& interface);
// The object behind an interface or method cap; none for other caps.
std::shared_ptr<Object> Object_Of(Cap cap);
// The interface an interface cap stands for; none for other caps.
const Interface* Interface_Of(Cap cap);
bool Is_Live(Cap cap);
std::size_t Live_Caps();
// Deletions of caps that did not exist (deleted twice, or never made).
std::size_t Bad_Deletes();
// Calls on caps that did not exist.
std::size_t Bad_Calls();

Cap Create_Endpoint_Cap();
Cap Create_Signal_Cap();
std::size_t Signal_Caps_Made();
std::size_t Receive_Caps_Made();

// A message that the next receive on a receive cap of the endpoint takes. A receive with no
// message queued raises std::runtime_error rather than block for ever.
struct Message {
    std::vector<Word> Words;
    bool Error = false;
};
void Queue_Message(std::uint64_t endpoint, Message message);
std::size_t Queued_Messages();

} // namespace Vorn::Testing::Loopback
