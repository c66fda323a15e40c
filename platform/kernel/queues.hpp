// Receive queues and the messages that wait on them. A queue keeps its messages in the order
// they came and its receivers in the order they asked; it hands the first message it may deliver
// to the first receiver. While a call in CONTINUED parts is half delivered, the queue delivers
// only that sender's next part. A held queue delivers nothing; a queue held back for a replacement
// delivers only the calls that pass (on one identifier, or on endpoints made since). The queue
// holds ids only: the kernel owns the messages and the processes (messages.cpp moves the bytes
// and the caps).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "library/kernel/invocation.hpp"
#include "platform/kernel/objects.hpp"

namespace Vorn::Host_Kernel {

// Who sent a message: the kernel, the host, or a process (by its object id, which is never
// given to another process).
enum class Sender : std::uint64_t { KERNEL = 0, HOST = ~std::uint64_t{0} };

inline Sender Process_Sender(Invocation::Object_Id id) {
    return static_cast<Sender>(id);
}

// A call or send on its way: what the sender sent, the caps it carries (held by the kernel; none
// for a null or dead one) and, for a call, the pending reply.
struct Pending_Message {
    Invocation::Endpoint_Id endpoint = 0;
    Invocation::Word identifier = 0;
    bool is_error = false;
    std::uint32_t error = 0;
    bool continued = false;
    bool writable = false;
    std::array<Invocation::Word, 8> words{};
    int word_count = 0;
    std::array<Node_Ref, 4> caps{};
    int cap_count = 0;
    bool has_buffer = false;
    std::vector<std::uint8_t> buffer{};
    Reply_Ref reply{};
    Sender sender = Sender::KERNEL;
    // A signal message still open to merging: the process it signals.
    Process_Ref signal_of{};
    // The serial of the endpoint it came on (0: none, as for a signal).
    std::uint64_t endpoint_serial = 0;
};

// Which calls a queue held back for a replacement still delivers: those on the identifier (its
// owner's Processes.Replaceable object) and those on endpoints made at or after the serial (the
// objects the take-over itself makes, such as the state's readers).
struct Holdback {
    bool active = false;
    Invocation::Word identifier = 0;
    std::uint64_t serial = 0;
};

class Queue {
  public:
    // The process that receives on the queue (none for a queue the host serves).
    Process_Ref owner{};
    // A queue the host serves: the handler each message goes to at once.
    Handler_Ref handler{};
    // Closed with its owner's end: nothing is queued or delivered any more.
    bool closed = false;
    // Calls to its owner are held (kernel cap 30): they wait here, delivered to nobody.
    bool held = false;
    // Calls to its owner are held back while it is replaced (replacement.cpp): only those that
    // pass are delivered, the others wait here.
    Holdback holdback{};

    struct Queued {
        Message_Ref message{};
        Sender sender = Sender::KERNEL;
        Invocation::Word identifier = 0;
        std::uint64_t serial = 0;
    };

    // A message that came on an endpoint carrying the identifier, of that serial.
    void Push(Message_Ref message, Sender sender, Invocation::Word identifier = 0,
              std::uint64_t serial = 0) {
        messages_.push_back({message, sender, identifier, serial});
    }
    // Takes the first message the queue may deliver now, if any (whether or not anyone waits).
    std::optional<Message_Ref> Take_Eligible();
    // The next delivery: the first message the queue may deliver and the receiver that waited
    // longest, both taken off the queue; none while either is missing or the queue is closed.
    std::optional<std::pair<Message_Ref, Process_Ref>> Next_Delivery();
    // A message was handed over: a CONTINUED part locks the queue to its sender until the
    // sender's last part.
    void Delivered(Sender sender, bool continued);
    // Ends the lock of a sender whose CONTINUED call ended early (failed, or the sender is gone);
    // true when the queue was locked to it.
    bool Unlock(Sender sender);
    bool Locked() const { return locked_; }

    void Add_Receiver(Process_Ref receiver) { receivers_.push_back(receiver); }
    void Remove_Receiver(Process_Ref receiver);
    bool Has_Receivers() const { return !receivers_.empty(); }

    // Empties the queue (its end, or a restart): the messages that waited, in order; the lock
    // goes too.
    std::vector<Message_Ref> Take_Messages();
    std::vector<Process_Ref> Take_Receivers();
    std::size_t Waiting() const { return messages_.size(); }
    // The messages that wait, in order (a checkpoint saves them).
    std::vector<Message_Ref> Messages() const {
        std::vector<Message_Ref> all;
        for (const Queued& q : messages_)
            all.push_back(q.message);
        return all;
    }

  private:
    std::deque<Queued>::iterator Eligible();
    bool Passes(const Queued& queued) const;

    std::deque<Queued> messages_{};
    std::deque<Process_Ref> receivers_{};
    bool locked_ = false;
    Sender locked_by_ = Sender::KERNEL;
};

} // namespace Vorn::Host_Kernel
