// Receive queues (queues.hpp).
#include "platform/kernel/queues.hpp"

#include <algorithm>

namespace Vorn::Host_Kernel {

// With a holdback of serial 40, a message of serial 39 waits and one of serial 40 passes; one
// pushed with the default serial 0 passes only by its identifier.
bool Queue::Passes(const Queued& queued) const {
    return !holdback.active || queued.identifier == holdback.identifier ||
           queued.serial >= holdback.serial;
}

std::deque<Queue::Queued>::iterator Queue::Eligible() {
    if (held)
        return messages_.end();
    // On an empty queue begin() equals end(), so the callers' one test covers that case too.
    if (!locked_ && !holdback.active)
        return messages_.begin();
    // Under both a lock and a holdback a message must satisfy both; those skipped keep their
    // place.
    return std::find_if(messages_.begin(), messages_.end(), [&](const Queued& q) {
        return (!locked_ || q.sender == locked_by_) && Passes(q);
    });
}

std::optional<Message_Ref> Queue::Take_Eligible() {
    const auto it = Eligible();
    if (it == messages_.end())
        return std::nullopt;
    // Copied out first, since the erase invalidates the iterator.
    const Message_Ref m = it->message;
    messages_.erase(it);
    return m;
}

std::optional<std::pair<Message_Ref, Process_Ref>> Queue::Next_Delivery() {
    // Receivers are checked before a message is taken, because Take_Eligible removes it and it
    // would be lost with nobody to get it.
    if (closed || receivers_.empty())
        return std::nullopt;
    const std::optional<Message_Ref> m = Take_Eligible();
    if (!m)
        return std::nullopt;
    const Process_Ref r = receivers_.front();
    receivers_.pop_front();
    return std::pair{*m, r};
}

void Queue::Delivered(Sender sender, bool continued) {
    if (continued) {
        locked_ = true;
        locked_by_ = sender;
    } else if (locked_ && locked_by_ == sender) {
        locked_ = false;
    }
}

bool Queue::Unlock(Sender sender) {
    if (!locked_ || locked_by_ != sender)
        return false;
    locked_ = false;
    return true;
}

void Queue::Remove_Receiver(Process_Ref receiver) {
    // Drops every entry of the receiver, however often it was added.
    receivers_.erase(std::remove(receivers_.begin(), receivers_.end(), receiver), receivers_.end());
}

std::vector<Message_Ref> Queue::Take_Messages() {
    std::vector<Message_Ref> taken;
    taken.reserve(messages_.size());
    for (const Queued& q : messages_)
        taken.push_back(q.message);
    messages_.clear();
    // Only the lock is reset: held, holdback and the waiting receivers stay.
    locked_ = false;
    return taken;
}

std::vector<Process_Ref> Queue::Take_Receivers() {
    std::vector<Process_Ref> taken(receivers_.begin(), receivers_.end());
    receivers_.clear();
    return taken;
}

} // namespace Vorn::Host_Kernel
