// The host kernel's state: its making and end, reports, and the answers that go back to a
// process waiting in its kernel entry.
#include "platform/kernel/kernel_state.hpp"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

Answer Error_Answer(Error_Kind error) {
    Answer a;
    a.is_error = true;
    a.error = static_cast<std::uint32_t>(error);
    return a;
}

int Wanted_Words(const Invocation_Record& r) {
    return Has_Flag(r, Invocation_Flag::RECV_WORDS) ? Invocation::Last_Recv_Word(r) + 1 : 0;
}

int Wanted_Caps(const Invocation_Record& r) {
    return Has_Flag(r, Invocation_Flag::RECV_CAPS) ? Invocation::Last_Recv_Cap(r) + 1 : 0;
}

std::int64_t Now_Ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

Error_Kind Error_Of(Storage_Error e) {
    switch (e) {
    case Storage_Error::OK:
        return Error_Kind::OK;
    case Storage_Error::GONE:
        return Error_Kind::INVALID_OBJECT;
    case Storage_Error::BAD_REQUEST:
        return Error_Kind::REQUEST_ERROR;
    case Storage_Error::LIMIT:
        return Error_Kind::NO_ACCESS;
    case Storage_Error::HOST:
        return Error_Kind::UNKNOWN_ERROR;
    }
    return Error_Kind::UNKNOWN_ERROR;
}

State::State(Kernel& k) : kernel(k) {
    epoll = epoll_create1(EPOLL_CLOEXEC);
    started_ns = Now_Ns();
    // Every process starts with the same layout each time (no address randomisation, which the
    // processes inherit), so that a saved one can be started again where it was.
    const int persona = personality(0xFFFFFFFF);
    if (persona != -1 && (persona & ADDR_NO_RANDOMIZE) == 0)
        personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE);
    boot_id = static_cast<std::uint64_t>(started_ns) ^
              (std::uint64_t{static_cast<std::uint32_t>(getpid())} << 40);
}

State::~State() {
    Detach_Machine(*this);
    // Every process is killed before any is waited for, so that they end together.
    processes.For_Each([this](Process_Ref, Process& p) {
        Drop_Channel_Pages(p);
        if (p.pid > 0)
            kill(p.pid, SIGKILL);
    });
    processes.For_Each([](Process_Ref, Process& p) {
        if (p.pid > 0)
            waitpid(p.pid, nullptr, 0);
        if (p.fd >= 0)
            close(p.fd);
        if (p.pidfd >= 0)
            close(p.pidfd);
        if (p.image >= 0)
            close(p.image);
    });
    if (epoll >= 0)
        close(epoll);
}

// A public id is the record (its low 16 bits) and the record's generation (the high 16).
Process* State::Find(Process_Id id) {
    const Process_Ref ref{id & 0xFFFF};
    return processes.Has(ref) && processes[ref].public_id == id ? &processes[ref] : nullptr;
}

const Process* State::Find(Process_Id id) const {
    const Process_Ref ref{id & 0xFFFF};
    return processes.Has(ref) && processes[ref].public_id == id ? &processes[ref] : nullptr;
}

void State::Release_Process(Process_Ref id) {
    if (processes.Release(id))
        unreferenced.push_back(id);
}

void State::Collect_Processes() {
    if (unreferenced.empty())
        return;
    const auto list = std::move(unreferenced);
    unreferenced.clear();
    for (const Process_Ref id : list) {
        if (!processes.Has(id) || processes.References(id) != 0)
            continue;
        timed_receivers.erase(std::remove(timed_receivers.begin(), timed_receivers.end(), id),
                              timed_receivers.end());
        if (processes[id].image >= 0)
            close(processes[id].image);
        processes.Free(id);
        ++generations[id.Value()];
    }
}

void State::Later(std::function<void()> work) {
    deferred.push_back(std::move(work));
}

void State::Flush() {
    while (!deferred.empty()) {
        auto work = std::move(deferred);
        deferred.clear();
        for (auto& w : work)
            w();
    }
}

void State::Say(const std::string& text) {
    if (kernel.Report) {
        kernel.Report(text);
        return;
    }
    std::fprintf(stderr, "vorn kernel: %s\n", text.c_str());
}

std::string State::Who(const Process& p) const {
    return "process " + std::to_string(p.public_id) + " (" + p.name + ")";
}

// A message no honest kernel entry sends: reported once, answered with an error.
void State::Refuse(Process& p, Cap cap, const std::string& what, Error_Kind error) {
    Say(Who(p) + " cap " + std::to_string(cap) + ": " + what);
    Send_Answer(p, Error_Answer(error));
}

void State::Send_Answer(Process& p, const Answer& a) {
    if (p.run == Run::DEAD)
        return;
    if (!p.trace.empty())
        Trace_End(p, a);
    Invocation_Record out = p.request;
    constexpr Word keep =
        Flag_Bit(Invocation_Flag::SEND) | Flag_Bit(Invocation_Flag::RECEIVE) |
        Flag_Bit(Invocation_Flag::REPLY) | Flag_Bit(Invocation_Flag::BLOCK) |
        Flag_Bit(Invocation_Flag::CREATE_REPLY_CAP) | Flag_Bit(Invocation_Flag::NO_TRACE) |
        Flag_Bit(Invocation_Flag::RECV_WORDS) | Flag_Bit(Invocation_Flag::RECV_CAPS) |
        Flag_Bit(Invocation_Flag::DELETE) | (Word{3} << 15) | (Word{7} << 20) | (Word{3} << 25);
    out.Control &= keep;
    const int words = std::min(a.word_count, Wanted_Words(p.request));
    for (int i = 0; i < 8; ++i)
        out.Data[i] = i < words ? a.words[i] : 0;
    if (words > 0) {
        Invocation::Set_Flag(out, Invocation_Flag::SEND_WORDS);
        Invocation::Set_Last_Sent_Word(out, words - 1);
    }
    for (int i = 0; i < 4; ++i)
        out.Caps[i] = i < a.cap_count ? a.caps[i] : 0;
    if (a.cap_count > 0) {
        Invocation::Set_Flag(out, Invocation_Flag::SEND_CAPS);
        Invocation::Set_Last_Sent_Cap(out, a.cap_count - 1);
    }
    std::uint32_t length = 0;
    const bool landed = a.has_buffer && p.offered;
    if (landed) {
        length = std::min(a.length, p.capacity);
        if (!a.write_back) {
            Invocation::Set_Flag(out, Invocation_Flag::SEND_BUFFER);
            if (a.writable)
                Invocation::Set_Flag(out, Invocation_Flag::WRITABLE_BUFFER);
            out.Buffer_Length = length;
        }
    }
    if (a.continued)
        Invocation::Set_Flag(out, Invocation_Flag::CONTINUED);
    if (a.is_error) {
        Invocation::Set_Flag(out, Invocation_Flag::ERROR);
        Invocation::Put_Field(out.Control, Invocation::Control_Fields::Error_Shift, 31,
                              static_cast<int>(a.error & 31));
    }
    if (a.received) {
        out.Reply_Cap = a.reply_cap;
        out.Set_Endpoint(a.endpoint);
        out.Identifier = a.identifier;
    }
    Wire::Reply_Head head;
    if (p.heap_mapped != p.heap_bound) {
        head.Flags |= Wire::Reply_Heap;
        head.Heap_End = p.heap_bound;
        p.heap_mapped = p.heap_bound;
    }
    if (landed && a.write_back)
        head.Flags |= Wire::Reply_Write_Back;
    if (a.map_fd >= 0 || a.unmap) {
        head.Flags |= a.unmap ? Wire::Reply_Unmap : Wire::Reply_Map;
        head.Map_Page = a.map_page;
        head.Map_Pages = a.map_pages;
        head.Map_Offset = a.map_offset;
        head.Map_Writable = a.map_writable ? 1 : 0;
    }
    p.run = Run::RUNNING;
    p.waiting_reply = {};
    p.waiting_queue = {};
    if (p.fd < 0)
        return;
    // Large bytes go straight into the landing the request named, when the host lets the kernel
    // write there (never into a process with pages out: a dropped page would fault to the
    // kernel itself); otherwise through the socket, which the backend lands in the same place.
    if (length >= Wire::In_Place_Least && p.landing != 0 && p.pid > 0 && !pager.Has_Pages_Out(p)) {
        iovec local{const_cast<std::uint8_t*>(a.bytes), length};
        iovec remote{reinterpret_cast<void*>(std::uintptr_t{p.landing}), length};
        if (process_vm_writev(p.pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length)) {
            head.Flags |= Wire::Reply_In_Place;
            head.Landed = length;
            length = 0;
        }
    }
    p.landing = 0;
    iovec parts[3] = {{&head, Wire::Reply_Head_Size},
                      {&out, Wire::Record_Size},
                      {const_cast<std::uint8_t*>(a.bytes), length}};
    // An answer that brings no memfd goes through the answer page while the backend polls it.
    if ((a.map_fd < 0 || a.unmap) && Answer_Through_Page(p, parts, Wire::Reply_Fixed_Size + length))
        return;
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = length != 0 ? 3 : 2;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (a.map_fd >= 0 && !a.unmap) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &a.map_fd, sizeof(int));
    }
    // An answer is never dropped without a word: the process would wait for it for ever. The
    // host may be short of memory for a large message a moment; what still cannot be sent ends
    // the process with the reason.
    for (int short_of_memory = 0;;) {
        if (sendmsg(p.fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return;
        if (errno == EINTR)
            continue;
        if ((errno == ENOBUFS || errno == ENOMEM) && ++short_of_memory < 200) {
            const timespec pause{0, 500'000};
            nanosleep(&pause, nullptr);
            continue;
        }
        if (errno == EAGAIN)
            doomed.emplace_back(p.id, "sends requests without reading the answers");
        else if (errno != EPIPE && errno != ECONNRESET && errno != ENOTCONN)
            doomed.emplace_back(p.id,
                                std::string("cannot be sent its answer: ") + std::strerror(errno));
        return; // a broken channel: its end is seen on the channel or the pidfd
    }
}

void State::Answer_Ok(Process& p) {
    Send_Answer(p, Answer{});
}

void State::Answer_Error(Process& p, Error_Kind e) {
    Send_Answer(p, Error_Answer(e));
}

void State::Answer_Words(Process& p, std::initializer_list<Word> values) {
    std::array<Word, 8> words{};
    std::copy(values.begin(), values.end(), words.begin());
    Answer a;
    a.words = words.data();
    a.word_count = static_cast<int>(values.size());
    Send_Answer(p, a);
}

void State::Answer_Bytes(Process& p, std::span<const std::uint8_t> bytes, bool with_length) {
    const Word length = static_cast<Word>(std::min<std::size_t>(bytes.size(), p.capacity));
    Answer a;
    a.words = &length;
    a.word_count = with_length ? 1 : 0;
    a.has_buffer = true;
    a.bytes = bytes.data();
    a.length = length;
    Send_Answer(p, a);
}

void State::Answer_Object(Process& p, const Object& o) {
    Answer a;
    Give(p, a, {{o, Node_Ref{}}});
    Send_Answer(p, a);
}

const Object* Request::Argument(int i, Kind kind, std::uint32_t views) const {
    if (i >= sent_count || !sent[i])
        return nullptr;
    const Object& o = kernel.caps[sent[i]].object;
    return o.kind == kind && o.extra < 32 && ((views >> o.extra) & 1) != 0 ? &o : nullptr;
}

} // namespace Vorn::Host_Kernel
