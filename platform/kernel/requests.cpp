// A process's requests: each message on its channel is checked (sizes, flags, cap numbers; a
// message no honest kernel entry sends is refused and reported) and carried out as a send (to
// the kind of the cap invoked), a receive or a reply.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

// Duplicates descriptor Answer_Fd out of the process through its pidfd and maps the pages behind
// it. A failure at any step leaves p.answer null, so the process goes on being served through its
// socket, and a later message with Request_Pages_Made tries again.
void State::Take_Answer_Page(Process& p) {
    if (p.pidfd < 0 || p.answer != nullptr)
        return;
    const long fd = syscall(SYS_pidfd_getfd, p.pidfd, Wire::Answer_Fd, 0);
    if (fd < 0)
        return;
    // Only pages that can never shrink under the mapping (a sealed memfd of their size).
    struct stat status {};
    // F_GET_SEALS gives -1 for a file that knows no seals, and -1 has every bit set, so the mask
    // test below would pass on it; seals >= 0 has to be tested first.
    const int seals = fcntl(static_cast<int>(fd), F_GET_SEALS);
    void* at = MAP_FAILED;
    if (fstat(static_cast<int>(fd), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size == Wire::Channel_Pages_Size && seals >= 0 && (seals & F_SEAL_SHRINK) != 0)
        at = mmap(nullptr, Wire::Channel_Pages_Size, PROT_READ | PROT_WRITE, MAP_SHARED,
                  static_cast<int>(fd), 0);
    // The mapping keeps the memory alive by itself, so the duplicated descriptor is closed whether
    // or not mmap worked.
    close(static_cast<int>(fd));
    if (at == MAP_FAILED)
        return;
    p.answer = static_cast<Wire::Answer_Page*>(at);
    // One mapping holds both pages: the answer page at offset 0 and the request page Page_Size
    // bytes further on.
    p.request_page =
        reinterpret_cast<Wire::Request_Page*>(static_cast<std::uint8_t*>(at) + Wire::Page_Size);
    // An id can still be listed from pages dropped earlier, since Drop_Channel_Pages leaves it in
    // posting; the search keeps each process listed once.
    if (std::find(posting.begin(), posting.end(), p.id) == posting.end())
        posting.push_back(p.id);
}

// Unmaps through p.answer alone, as both pointers lie in the same mapping; without pages it does
// nothing. The id stays in posting until Serve_Request_Pages meets the null request_page and
// removes it.
void State::Drop_Channel_Pages(Process& p) {
    if (p.answer != nullptr)
        munmap(p.answer, Wire::Channel_Pages_Size);
    p.answer = nullptr;
    p.request_page = nullptr;
}

// Moves the page from POSTED to TAKEN, copies the message out and sets it to EMPTY. False means
// nothing was posted. A message that does not fit still returns true and empties the page, with
// too_long set and n 0, so the caller can refuse it.
bool Take_Posted(Wire::Request_Page& page, std::uint8_t* into, std::size_t room, std::size_t& n,
                 bool& too_long) {
    std::uint32_t posted = Wire::REQUEST_POSTED;
    // The acquire order keeps the reads of length and message from moving ahead of the exchange.
    if (!__atomic_compare_exchange_n(&page.State, &posted, Wire::REQUEST_TAKEN, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return false;
    // The page is the process's to write at any time: its length is read once and bounded, and
    // the bytes are copied out before any of them is looked at.
    const std::uint32_t length = __atomic_load_n(&page.Length, __ATOMIC_RELAXED);
    too_long = length > sizeof page.Message || length > room;
    n = too_long ? 0 : length;
    std::memcpy(into, page.Message, n);
    // The release order puts the copy before the state change; otherwise the process could see an
    // empty page and write its next message over bytes still being copied.
    __atomic_store_n(&page.State, Wire::REQUEST_EMPTY, __ATOMIC_RELEASE);
    return true;
}

// Makes one pass over posting, takes at most one message from each process and returns how many
// were handled.
std::size_t State::Serve_Request_Pages() {
    std::size_t served = 0;
    for (std::size_t i = 0; i < posting.size();) {
        const Process_Ref ref = posting[i];
        if (!processes.Has(ref) || processes[ref].request_page == nullptr) {
            // The last entry fills the gap and i stays put, so the moved entry is looked at next:
            // {4, 7, 9} with 4 gone becomes {9, 7}, and index 0 is read again.
            posting[i] = posting.back();
            posting.pop_back();
            continue;
        }
        ++i;
        Process& p = processes[ref];
        // A message from a process that is waiting or suspended stays POSTED in its page for a
        // later pass.
        if (p.run != Run::RUNNING || p.suspended ||
            __atomic_load_n(&p.request_page->State, __ATOMIC_ACQUIRE) != Wire::REQUEST_POSTED)
            continue;
        std::size_t n = 0;
        bool too_long = false;
        if (!Take_Posted(*p.request_page, inbox.data(), inbox.size(), n, too_long))
            continue;
        if (!too_long)
            Bring_In_Place(p, inbox.data(), n, inbox.size());
        Handle(p, n, too_long);
        // Handle can add to doomed. Each entry is looked up again with processes.Has, so a process
        // that has ended by then drops out of posting.
        Flush_Doomed();
        ++served;
    }
    return served;
}

void State::Say_Kernel_Sleeping(bool sleeping) {
    // posting may still name processes that have ended or lost their pages since the last pass,
    // hence both tests.
    for (const Process_Ref ref : posting)
        if (processes.Has(ref) && processes[ref].request_page != nullptr)
            __atomic_store_n(&processes[ref].request_page->Kernel_Sleeping, sleeping ? 1u : 0u,
                             __ATOMIC_SEQ_CST);
}

// Answers without the socket, but only while the process is polling its answer page. False means
// nothing was written and the answer has to go another way. length must be the sum of the three
// parts, as it alone is compared with the room in the page.
bool State::Answer_Through_Page(Process& p, const iovec (&parts)[3], std::size_t length) {
    if (p.answer == nullptr || length > sizeof p.answer->Message)
        return false;
    std::uint32_t polling = Wire::ANSWER_POLLING;
    if (!__atomic_compare_exchange_n(&p.answer->State, &polling, Wire::ANSWER_TAKEN, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return false;
    std::size_t at = 0;
    for (const iovec& part : parts) {
        std::memcpy(p.answer->Message + at, part.iov_base, part.iov_len);
        at += part.iov_len;
    }
    p.answer->Length = static_cast<std::uint32_t>(length);
    // Length and bytes are written before READY is released, so a process that sees READY with
    // acquire order also sees the whole answer.
    __atomic_store_n(&p.answer->State, Wire::ANSWER_READY, __ATOMIC_RELEASE);
    return true;
}

void State::On_Readable(Process& p) {
    iovec part{inbox.data(), inbox.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t n;
    do
        n = recvmsg(p.fd, &message, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    // An empty socket has to be told apart before the n <= 0 test, which takes end of stream and
    // every other error as a closed channel.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        Channel_Closed(p);
        return;
    }
    auto length = static_cast<std::size_t>(n);
    // MSG_TRUNC means the message was longer than the inbox and its tail is lost. Handle still
    // gets it, so that the process is refused with a reason.
    const bool truncated = (message.msg_flags & MSG_TRUNC) != 0;
    if (!truncated)
        Bring_In_Place(p, inbox.data(), length, inbox.size());
    Handle(p, length, truncated);
}

// Copies length bytes from the process's 32-bit address space; into must have room for them. A
// partial read counts as failure, and a length of 0 succeeds whatever the address.
bool State::Read_Process_Bytes(const Process& p, std::uint32_t address, std::uint32_t length,
                               std::uint8_t* into) const {
    if (length == 0)
        return true;
    // The sum is taken in 64 bits so it cannot wrap. A range may end exactly at 4 GiB: 0xFFFFF000
    // with length 0x1000 passes, with 0x1001 it fails.
    if (p.pid <= 0 || address == 0 || std::uint64_t{address} + length > 0x1'0000'0000ull)
        return false;
    if (!pager.Has_Pages_Out(p)) {
        iovec local{into, length};
        iovec remote{reinterpret_cast<void*>(std::uintptr_t{address}), length};
        return process_vm_readv(p.pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length);
    }
    // Some pages are out: the pager reads the pages the bytes lie in, the dropped ones from
    // the swap partition.
    const std::uint32_t first = address / Wire::Page_Size;
    // The last page is that of the last byte, not of the end. If Page_Size is 4096, 4 bytes at
    // 0x1FFE touch pages 1 and 2, and the copy below starts at offset 0xFFE of the bytes read.
    const std::uint32_t last =
        static_cast<std::uint32_t>((std::uint64_t{address} + length - 1) / Wire::Page_Size);
    std::vector<std::uint32_t> pages(last - first + 1);
    for (std::uint32_t i = 0; i < pages.size(); ++i)
        pages[i] = first + i;
    std::vector<std::uint8_t> bytes(pages.size() * Wire::Page_Size);
    std::string why;
    if (!pager.Read_Pages(p, pages.data(), pages.size(), bytes.data(), why))
        return false;
    std::memcpy(into, bytes.data() + (address - first * Wire::Page_Size), length);
    return true;
}

// Turns a request that only names its buffer into one that carries it: the bytes are read in
// behind the fixed part, the flag is cleared and n grows. When that cannot be done the flag stays
// set, which is how Handle learns of the failure.
void State::Bring_In_Place(Process& p, std::uint8_t* message, std::size_t& n, std::size_t room) {
    if (n != Wire::Fixed_Size)
        return;
    Wire::Request_Head head;
    std::memcpy(&head, message, Wire::Head_Size);
    // Comparing with room - Fixed_Size avoids adding to a length the process chose, which could
    // overflow; room must be at least Fixed_Size.
    if ((head.Flags & Wire::Request_In_Place) == 0 || head.Source_Length > room - Wire::Fixed_Size)
        return;
    if (!Read_Process_Bytes(p, head.Source, head.Source_Length, message + Wire::Fixed_Size))
        return;
    head.Flags &= ~Wire::Request_In_Place;
    // Handle reads the head from the inbox again, so the cleared flag has to be written back
    // there.
    std::memcpy(message, &head, Wire::Head_Size);
    n += head.Source_Length;
}

// Works on the first n bytes of the inbox. Sizes are checked first, then flags, then the kind of
// request, then the buffer length, and each refusal returns. Do_Send, Do_Receive and Do_Reply
// therefore see a record that asks for exactly one operation, with a payload of the announced
// length.
void State::Handle(Process& p, std::size_t n, bool truncated) {
    // A process may have one request outstanding; in any other run state its last one is still
    // unanswered or it is no longer running at all.
    if (p.run != Run::RUNNING) {
        doomed.emplace_back(p.id, "sent a request while its last one was waiting");
        return;
    }
    // Cleared before the first refusal, so that nothing from the previous request is left when
    // this one is turned down early.
    p.request = {};
    p.capacity = 0;
    p.offered = false;
    p.landing = 0;
    ++p.invocations;
    if (truncated) {
        Refuse(p, 0, "message longer than " + std::to_string(inbox.size()) + " bytes",
               Error_Kind::REQUEST_ERROR);
        return;
    }
    if (n < Wire::Fixed_Size) {
        Refuse(p, 0, "message of " + std::to_string(n) + " bytes is shorter than a request",
               Error_Kind::REQUEST_ERROR);
        return;
    }
    Wire::Request_Head head;
    std::memcpy(&head, inbox.data(), Wire::Head_Size);
    std::memcpy(&p.request, inbox.data() + Wire::Head_Size, Wire::Record_Size);
    p.polled_us += head.Polled_Us;
    // Taken up before the remaining checks, so the pages are mapped even if this request is then
    // refused. The flag is cleared because the test for unknown flags below would otherwise reject
    // it.
    if ((head.Flags & Wire::Request_Pages_Made) != 0) {
        Take_Answer_Page(p);
        head.Flags &= ~Wire::Request_Pages_Made;
    }
    const Invocation_Record& r = p.request;
    const std::size_t bytes = n - Wire::Fixed_Size;
    const Cap cap = r.Capability;
    if ((head.Flags & Wire::Request_In_Place) != 0) {
        // Bring_In_Place could not read the bytes the request names.
        Refuse(p, cap,
               head.Source_Length > Wire::Max_Buffer
                   ? "a buffer of " + std::to_string(head.Source_Length) +
                         " bytes is over the limit of " + std::to_string(Wire::Max_Buffer)
                   : "its buffer of " + std::to_string(head.Source_Length) + " bytes at " +
                         std::to_string(head.Source) + " cannot be read",
               Error_Kind::REQUEST_ERROR);
        return;
    }
    if ((head.Flags & ~Wire::Request_Write_Back) != 0) {
        Refuse(p, cap, "unknown request flags " + std::to_string(head.Flags),
               Error_Kind::REQUEST_ERROR);
        return;
    }
    const bool send = Has_Flag(r, Invocation_Flag::SEND);
    const bool receive = Has_Flag(r, Invocation_Flag::RECEIVE);
    const bool reply = Has_Flag(r, Invocation_Flag::REPLY);
    // Exactly one may be set: SEND with RECEIVE adds up to 2 and none to 0, and both are refused.
    if (int{send} + int{receive} + int{reply} != 1) {
        Refuse(p, cap, "the record asks for no single one of send, receive and reply",
               Error_Kind::REQUEST_ERROR);
        return;
    }
    const bool buffer = Has_Flag(r, Invocation_Flag::SEND_BUFFER);
    const bool write_back = (head.Flags & Wire::Request_Write_Back) != 0;
    if (write_back && (!reply || buffer)) {
        Refuse(p, cap, "a write-back with no reply to carry it", Error_Kind::REQUEST_ERROR);
        return;
    }
    // On a receive SEND_BUFFER offers room for a buffer, so no bytes are expected with the
    // message.
    const bool sends_buffer = buffer && !receive;
    if (sends_buffer && r.Buffer_Length > Wire::Max_Buffer) {
        Refuse(p, cap,
               "a buffer of " + std::to_string(r.Buffer_Length) + " bytes is over the limit of " +
                   std::to_string(Wire::Max_Buffer),
               Error_Kind::REQUEST_ERROR);
        return;
    }
    // A send or reply announcing 100 bytes must bring exactly 100, and a plain receive none. A
    // write-back has no announced length, so its length is whatever came.
    const std::size_t expected = sends_buffer ? r.Buffer_Length : write_back ? bytes : 0;
    if (bytes != expected) {
        Refuse(p, cap,
               "the record announces " + std::to_string(expected) + " buffer bytes but " +
                   std::to_string(bytes) + " came",
               Error_Kind::REQUEST_ERROR);
        return;
    }
    // Room is offered by a receive with a buffer or by a send whose buffer is writable, never by a
    // reply. The capacity is cut to Max_Buffer, and a landing address is kept only when there is
    // room to land in.
    p.offered = receive ? buffer : send && buffer && Has_Flag(r, Invocation_Flag::WRITABLE_BUFFER);
    p.capacity = p.offered ? std::min(head.Capacity, Wire::Max_Buffer) : 0;
    p.landing = p.capacity != 0 ? head.Landing : 0;
    const std::uint8_t* payload = inbox.data() + Wire::Fixed_Size;
    const auto length = static_cast<std::uint32_t>(bytes);
    if (Tracing(p))
        Trace_Begin(p);
    if (send)
        Do_Send(p, payload, length);
    else if (receive)
        Do_Receive(p);
    else
        Do_Reply(p, payload, length, write_back);
}

// Resolves the caps a record sends; false (and refused) when one is no cap at all. Dead caps go
// as no cap.
bool State::Sent_Caps(Process& p, std::array<Node_Ref, 4>& sent, int& count) {
    count = Invocation::Sent_Cap_Count(p.request);
    for (int i = 0; i < count; ++i) {
        const Cap c = p.request.Caps[i];
        // Cap number 0 is allowed and leaves an empty reference at its own index, so the caps
        // after it keep their positions.
        sent[i] = {};
        if (c == 0)
            continue;
        const Node_Ref n = Lookup(p, c);
        if (!n) {
            Refuse(p, p.request.Capability,
                   "sent cap " + std::to_string(c) + " (caps " + std::to_string(i) +
                       ") is not in its table",
                   Error_Kind::INVALID_CAPABILITY);
            return false;
        }
        sent[i] = Live(n) ? n : Node_Ref{};
    }
    return true;
}

void State::Do_Send(Process& p, const std::uint8_t* payload, std::uint32_t length) {
    const Cap cap = p.request.Capability;
    const Node_Ref n = Lookup(p, cap);
    if (!n) {
        Answer_Error(p, Error_Kind::INVALID_CAPABILITY);
        return;
    }
    // Tested before the dead check, so a process can still clear a dead cap out of its table.
    if (Has_Flag(p.request, Invocation_Flag::DELETE)) {
        Remove(p, cap);
        Free_Node(n);
        Answer_Ok(p);
        return;
    }
    if (caps[n].dead) {
        Answer_Error(p, Error_Kind::INVALID_CAPABILITY);
        return;
    }
    Request request{
        *this, p, n, caps[n].object, p.request.Data.data(), Invocation::Sent_Word_Count(p.request)};
    // On false the process has already been refused, so no second answer may be sent here.
    if (!Sent_Caps(p, request.sent, request.sent_count))
        return;
    request.payload = payload;
    request.length = length;
    const Kind_Operations& kind = Operations(request.object.kind);
    // A kind with both Invoke and Interfaces is served by Invoke.
    if (kind.Invoke != nullptr) {
        kind.Invoke(request);
        return;
    }
    if (kind.Interfaces != nullptr) {
        Serve_Interface(request);
        return;
    }
    Answer_Error(p, Error_Kind::INVALID_OPERATION);
}

// Builds a message from the request and queues it. The sender is answered at once unless it asked
// for a reply cap and to block; then the reply is its answer.
void State::Send_To_Endpoint(Request& c, Endpoint_Ref e) {
    Process& p = c.caller;
    const Queue_Ref q = endpoints[e].queue;
    if (endpoints[e].retired) {
        Answer_Error(p, Error_Kind::INVALID_CAPABILITY);
        return;
    }
    if (queues[q].closed) {
        Answer_Error(p, Error_Kind::CLOSED);
        return;
    }
    const Invocation_Record& r = p.request;
    const Message_Ref m = New_Message();
    Pending_Message& msg = messages[m];
    msg.endpoint = endpoints[e].id;
    msg.identifier = endpoints[e].identifier;
    msg.endpoint_serial = endpoints[e].serial;
    msg.is_error = Has_Flag(r, Invocation_Flag::ERROR);
    msg.error = Invocation::Error_Field(r);
    msg.continued = Has_Flag(r, Invocation_Flag::CONTINUED);
    msg.word_count = Invocation::Sent_Word_Count(r);
    std::copy(r.Data.begin(), r.Data.end(), msg.words.begin());
    msg.cap_count = c.sent_count;
    for (int i = 0; i < c.sent_count; ++i)
        msg.caps[i] = Copy_For_Message(c.sent[i]);
    msg.has_buffer = Has_Flag(r, Invocation_Flag::SEND_BUFFER);
    msg.writable = msg.has_buffer && Has_Flag(r, Invocation_Flag::WRITABLE_BUFFER);
    // The payload points into the inbox, which the next message overwrites, so the bytes are
    // copied.
    if (msg.has_buffer)
        msg.buffer.assign(c.payload, c.payload + c.length);
    msg.sender = p.As_Sender();
    const bool wants_reply = Has_Flag(r, Invocation_Flag::CREATE_REPLY_CAP);
    // BLOCK without CREATE_REPLY_CAP does not wait, as no reply could end the wait. A reply cap
    // without BLOCK is recorded with Caller::NONE.
    const bool waits = wants_reply && Has_Flag(r, Invocation_Flag::BLOCK);
    if (wants_reply) {
        Pending_Reply reply;
        reply.caller = waits ? Caller::PROCESS : Caller::NONE;
        reply.process = p.id;
        reply.queue = q;
        reply.sender = p.As_Sender();
        reply.continued = msg.continued;
        msg.reply = New_Reply(reply);
        // Set before Enqueue, so the caller already counts as waiting when the message reaches the
        // queue.
        if (waits) {
            p.run = Run::CALLING;
            p.waiting_reply = msg.reply;
        }
    }
    Enqueue(q, m);
    if (!waits)
        Answer_Ok(p);
}

void State::Do_Receive(Process& p) {
    if (p.starting) {
        p.starting = false;
        Answer_Fetches(p, true);
    }
    const Node_Ref n = Lookup(p, p.request.Capability);
    if (!Live(n)) {
        Answer_Error(p, Error_Kind::INVALID_CAPABILITY);
        return;
    }
    if (caps[n].object.kind != Kind::RECEIVE) {
        Answer_Error(p, Error_Kind::INVALID_OPERATION);
        return;
    }
    const Queue_Ref q{caps[n].object.index};
    Queue& queue = queues[q];
    if (queue.closed) {
        Answer_Error(p, Error_Kind::CLOSED);
        return;
    }
    // A message already eligible is delivered whatever the flags; BLOCK and the time limit matter
    // only when there is none.
    if (const std::optional<Message_Ref> m = queue.Take_Eligible()) {
        Deliver(p, q, *m);
        return;
    }
    // A blocking receive that sends two words waits at most that many nanoseconds (low word
    // first); a limit of 0 waits not at all.
    const bool timed =
        Has_Flag(p.request, Invocation_Flag::BLOCK) && Invocation::Sent_Word_Count(p.request) == 2;
    // Words {0, 1} give 1 << 32 = 4294967296 ns, about 4.3 seconds; {1000000000, 0} give one
    // second.
    const std::uint64_t limit =
        timed ? (std::uint64_t{p.request.Data[1]} << 32) | p.request.Data[0] : 0;
    if (!Has_Flag(p.request, Invocation_Flag::BLOCK) || (timed && limit == 0)) {
        Answer_Error(p, Error_Kind::REQUEST_WOULD_BLOCK);
        return;
    }
    p.run = Run::RECEIVING;
    p.waiting_queue = q;
    queue.Add_Receiver(p.id);
    if (p.unpublished_start)
        Answer_Publish_Waiters(p);
    // 0 stands for no limit. A deadline left from an earlier timed receive would let
    // Expire_Receives end this one.
    p.receive_deadline = 0;
    if (timed) {
        const std::int64_t now = Kernel_Time_Ns(*this);
        constexpr auto most = std::numeric_limits<std::int64_t>::max();
        // The sum is capped at the largest int64 instead of overflowing; the comparison is
        // unsigned because limit can itself exceed that range.
        p.receive_deadline = limit >= static_cast<std::uint64_t>(most - now)
                                 ? most
                                 : now + static_cast<std::int64_t>(limit);
        // The id may remain from an earlier timed receive that a message ended, as only
        // Expire_Receives clears entries out.
        if (std::find(timed_receivers.begin(), timed_receivers.end(), p.id) ==
            timed_receivers.end())
            timed_receivers.push_back(p.id);
    }
}

// Ends the timed receives whose limit is up (REQUEST_WOULD_BLOCK, the process no longer among
// the queue's receivers); returns the nearest limit still running, 0 when none.
std::int64_t State::Expire_Receives() {
    if (timed_receivers.empty())
        return 0;
    const std::int64_t now = Kernel_Time_Ns(*this);
    std::int64_t nearest = 0;
    std::vector<Process_Ref> keep;
    for (const Process_Ref id : timed_receivers) {
        if (!processes.Has(id))
            continue;
        Process& p = Of(id);
        // The receive ended some other way, or the process now waits without a limit; the entry is
        // dropped by not keeping it.
        if (p.run != Run::RECEIVING || p.receive_deadline == 0)
            continue;
        // With now at 100 and deadlines 90, 150 and 120, the first is ended and 120 is returned. A
        // deadline equal to now has expired.
        if (p.receive_deadline > now) {
            keep.push_back(id);
            if (nearest == 0 || p.receive_deadline < nearest)
                nearest = p.receive_deadline;
            continue;
        }
        queues[p.waiting_queue].Remove_Receiver(id);
        p.receive_deadline = 0;
        Answer_Error(p, Error_Kind::REQUEST_WOULD_BLOCK);
    }
    timed_receivers = std::move(keep);
    return nearest;
}

// Carries an answer to the caller behind a reply cap. The cap serves once: after delivery it
// leaves the table and its node is freed.
void State::Do_Reply(Process& p, const std::uint8_t* payload, std::uint32_t length,
                     bool write_back) {
    const Cap cap = p.request.Capability;
    const Node_Ref n = Lookup(p, cap);
    if (!Live(n)) {
        Answer_Error(p, Error_Kind::INVALID_CAPABILITY);
        return;
    }
    if (caps[n].object.kind != Kind::REPLY) {
        Answer_Error(p, Error_Kind::INVALID_OPERATION);
        return;
    }
    const Reply_Ref r{caps[n].object.index};
    if (replies[r].answered) {
        Answer_Error(p, Error_Kind::INVALID_CAPABILITY);
        return;
    }
    // The answer to the last part of the process's own launch call.
    const bool launch_answer = replies[r].queue == p.launch_queue && !replies[r].continued;
    std::array<Node_Ref, 4> sent{};
    int sent_count = 0;
    // Sent caps are checked before anything is marked answered or removed, so a bad one leaves the
    // reply itself untouched.
    if (!Sent_Caps(p, sent, sent_count))
        return;
    // Nobody is left to take the answer. The reply cap is used up all the same, and the replier is
    // told CLOSED.
    if (replies[r].caller == Caller::GONE) {
        replies[r].answered = true;
        Remove(p, cap);
        Free_Node(n);
        Answer_Error(p, Error_Kind::CLOSED);
        return;
    }
    const Invocation_Record& rec = p.request;
    Reply_Content c;
    c.is_error = Has_Flag(rec, Invocation_Flag::ERROR);
    c.error = Invocation::Error_Field(rec);
    // words and bytes point into p.request and the payload rather than owning copies, so c must be
    // used up before either is overwritten.
    c.words = rec.Data.data();
    c.word_count = Invocation::Sent_Word_Count(rec);
    c.cap_count = sent_count;
    for (int i = 0; i < sent_count; ++i)
        c.caps[i] = Copy_For_Message(sent[i]);
    c.has_buffer = Has_Flag(rec, Invocation_Flag::SEND_BUFFER);
    c.write_back = write_back;
    c.bytes = payload;
    c.length = length;
    // Runs ahead of Deliver_Reply, while the reply has not yet been delivered.
    if (launch_answer)
        Launch_Answered(p, c);
    Deliver_Reply(r, c);
    Remove(p, cap);
    Free_Node(n);
    Answer_Ok(p);
}

} // namespace Vorn::Host_Kernel
