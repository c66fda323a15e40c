// The start of a process: a Linux process running the program's executable with its end of the
// channel on fd 3, and its record in the kernel (queues, launch endpoint, starting caps, heap,
// bank).
#include <fcntl.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

extern char** environ;

namespace Vorn::Host_Kernel {

namespace {

// Starts the executable with its end of the channel on fd 3. posix_spawn rather than fork: the
// child shares the kernel's address space until it execs, so starting a process does not copy
// (and tear down) the kernel's page tables.
pid_t Spawn(std::vector<char*>& argv, int channel, const std::vector<int>& more_fds,
            std::string& error) {
    // The copies go one after the other in the child: a source that is also the target of an
    // earlier copy (the machine's device memfds have low numbers) would be overwritten before
    // it is copied itself, so such sources are first lifted above every target.
    const int top = Wire::Restore_Fd + static_cast<int>(more_fds.size());
    std::vector<int> lifted;
    const auto source = [&](int fd) {
        if (fd < Wire::Channel_Fd || fd >= top)
            return fd;
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, top);
        if (high < 0)
            return fd;
        lifted.push_back(high);
        return high;
    };
    struct Closer {
        std::vector<int>& fds;
        ~Closer() {
            for (const int fd : fds)
                close(fd);
        }
    } closer{lifted};
    const int channel_source = source(channel);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A restored process gets its image on fd 4 and the memfds of its segments after it.
    for (std::size_t i = 0; i < more_fds.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, source(more_fds[i]),
                                         Wire::Restore_Fd + static_cast<int>(i));
    // dup2 onto fd 3 clears close-on-exec on the copy; the channel itself stays close-on-exec.
    // Every other descriptor the kernel's process holds without close-on-exec (a host file the
    // shell that started vorn left open) is closed: the process starts with its channel and the
    // standard streams, which a stand-in may use and a confined program closes.
    posix_spawn_file_actions_adddup2(&actions, channel_source, Wire::Channel_Fd);
    posix_spawn_file_actions_addclosefrom_np(&actions, Wire::Channel_Fd + 1 +
                                                           static_cast<int>(more_fds.size()));
    // An unlimited stack makes Linux lay the child's address space out bottom-up, into the
    // heap window: the child is started with a limited one. The limit is inherited at the
    // spawn, so the kernel's own is lowered for that moment only.
    rlimit stack{};
    const bool unlimited = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur == RLIM_INFINITY;
    if (unlimited) {
        rlimit limited = stack;
        limited.rlim_cur = 8 * 1024 * 1024;
        setrlimit(RLIMIT_STACK, &limited);
    }
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (unlimited)
        setrlimit(RLIMIT_STACK, &stack);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        error = "cannot start " + std::string(argv[0]) + ": " + std::strerror(failed);
        return -1;
    }
    return pid;
}

} // namespace

int State::Spawn_Program(const std::string& executable, const std::vector<std::string>& arguments,
                         int channel, const std::vector<int>& more_fds, pid_t& pid,
                         std::string& error) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid = Spawn(argv, channel, more_fds, error);
    return pid < 0 ? -1 : 0;
}

bool State::Watch(int fd, std::uint64_t key) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        return false;
    ++watched;
    return true;
}

// Starts a process in the bank (0: the bank Options.Bank names, or else a new sub-bank of the
// prime bank, so that every process has a bank of its own to be charged to).
Process_Id State::Create(const Process_Options& options, std::string& error, Storage::Bank_Id bank,
                         const std::vector<Node_Ref>* initial) {
    if (At_Process_Limit()) {
        error = "the limit of " + std::to_string(process_limit) + " processes is reached";
        return 0;
    }
    if (bank == 0 && options.Bank != 0) {
        const Node_Ref n = Host_Node(options.Bank);
        if (!Live(n) || caps[n].object.kind != Kind::BANK ||
            !storage.Bank_Live(caps[n].object.index)) {
            error = "the bank to start it in is not a live bank the host holds";
            return 0;
        }
        bank = caps[n].object.index;
    }
    if (options.Executable_Fd < 0 && access(options.Executable.c_str(), X_OK) != 0) {
        error = "cannot run " + options.Executable + ": " + std::strerror(errno);
        return 0;
    }
    if (options.Initial_Caps.size() + 1 >= Max_Table) {
        error = "more initial caps than a cap table holds";
        return 0;
    }
    for (std::size_t i = 0; i < options.Initial_Caps.size(); ++i) {
        const Host_Cap cap = options.Initial_Caps[i];
        if (cap != 0 && !Host_Node(cap)) {
            error = "initial cap " + std::to_string(i + 1) + " (" + std::to_string(cap) +
                    ") is not a cap the host holds";
            return 0;
        }
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("cannot make a channel: ") + std::strerror(errno);
        return 0;
    }
    for (const int fd : pair) {
        const int size = Wire::Socket_Buffer_Size;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    std::vector<char*> argv;
    // An executable given as a descriptor is started from the kernel's own descriptor, as
    // fexecve starts one: the child names it through the kernel's process, so that it holds no
    // descriptor more than any other process (its fd 4 would say it is a saved process).
    const std::string from_fd =
        "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(options.Executable_Fd);
    argv.push_back(const_cast<char*>(options.Executable_Fd >= 0 ? from_fd.c_str()
                                                                : options.Executable.c_str()));
    for (const auto& a : options.Arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = Spawn(argv, pair[1], {}, error);
    if (pid < 0) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    close(pair[1]);
    if (bank == 0) {
        Storage_Error ignored;
        bank = storage.Create_Sub_Bank(storage.Prime(), 0, 0, ignored);
    }
    const Process_Ref id = processes.Make();
    if (generations.size() <= id.Value())
        generations.resize(id.Value() + 1);
    Retain_Process(id); // the process's own, until it is gone and reaped
    Process& p = processes[id];
    p.id = id;
    p.public_id = id.Value() | (Process_Id{generations[id.Value()]} << 16);
    p.name = options.Name.empty() ? options.Executable : options.Name;
    p.executable = options.Executable;
    p.arguments = options.Arguments;
    p.transient = options.Transient;
    p.pid = pid;
    p.fd = pair[0];
    p.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    p.object_id = next_object_id++;
    p.heap_base = p.heap_bound = p.heap_mapped = Wire::Heap_Window_Base / Wire::Page_Size;
    p.heap_limit = std::min(options.Heap_Limit_Pages, Wire::Heap_Window_Pages);
    p.bank = bank;
    p.default_queue = New_Queue(p.id);
    p.launch_queue = New_Queue(p.id);
    p.queues = {p.default_queue, p.launch_queue};
    p.launch_endpoint = New_Endpoint(Launch_Endpoint, 0, p.launch_queue);
    endpoints.Retain(p.launch_endpoint); // the kernel's own, until the process ends
    ++live_processes;
    if (initial != nullptr) {
        p.table.assign(initial->size() + 1, Node_Ref{});
        for (std::size_t i = 0; i < initial->size(); ++i) {
            if (Live((*initial)[i]))
                p.table[i + 1] =
                    New_Node(caps[(*initial)[i]].object, (*initial)[i], Holder::PROCESS);
        }
        p.numbers.Reset();
    } else if (options.Initial_Caps.empty()) {
        Install(p, New_Node(Object{Kind::PROCESS, id.Value(), 0}, {}, Holder::PROCESS));
        Install(p, New_Node(options.Create_Endpoint_Second
                                ? Object{Kind::CREATE_ENDPOINT, 0, 0}
                                : Object{Kind::RECEIVE, p.launch_queue.Value(), 0},
                            {}, Holder::PROCESS));
    } else {
        // Copies derived from the host's caps, so that rescinding those reaches them; a dead cap
        // leaves its number empty, as 0 does.
        const std::size_t first = options.Own_Object_First ? 2 : 1;
        p.table.assign(options.Initial_Caps.size() + first, Node_Ref{});
        if (options.Own_Object_First)
            p.table[1] = New_Node(Object{Kind::PROCESS, id.Value(), 0}, {}, Holder::PROCESS);
        for (std::size_t i = 0; i < options.Initial_Caps.size(); ++i) {
            const Node_Ref n = Host_Node(options.Initial_Caps[i]);
            if (Live(n))
                p.table[i + first] = New_Node(caps[n].object, n, Holder::PROCESS);
        }
        p.numbers.Reset();
    }
    Watch(p.fd, std::uint64_t{id.Value()} << 1);
    if (p.pidfd >= 0)
        Watch(p.pidfd, (std::uint64_t{id.Value()} << 1) | 1);
    return p.public_id;
}

} // namespace Vorn::Host_Kernel
