// The host terminal's Linux side: termios modes, the guard process, the size, reads and writes.
#include "platform/servers/terminal/host_terminals_device.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Vorn::Host_Terminals::Device {

namespace {

constexpr Output::Size Default_Size{80, 24};
constexpr int Most_Descriptors = 4096;

// The guard: waits until the stand-in's end closes the pipe, then puts the terminal's first
// settings and plain attributes back.
[[noreturn]] void Guard_Until_End(int pipe, int input, int output, bool output_terminal,
                                  const termios& original) {
    // Ctrl+C and its kin reach the whole process group; the guard outlives them.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    for (int fd = 3; fd < Most_Descriptors; ++fd)
        if (fd != pipe && fd != input && fd != output)
            close(fd);
    char byte = 0;
    while (read(pipe, &byte, 1) < 0 && errno == EINTR) {
    }
    tcsetattr(input, TCSANOW, &original);
    if (output_terminal) {
        const char plain[] = "\x1b[0m";
        [[maybe_unused]] const ssize_t written = write(output, plain, sizeof plain - 1);
    }
    _exit(0);
}

} // namespace

Host_Device::Host_Device(int input, int output)
    : input_(input), output_(output), input_terminal_(isatty(input) == 1),
      output_terminal_(isatty(output) == 1) {
    if (input_terminal_ && tcgetattr(input_, &original_) != 0)
        input_terminal_ = false;
}

void Host_Device::Guard() {
    if (guarded_ || !input_terminal_)
        return;
    guarded_ = true;
    int ends[2];
    if (pipe(ends) != 0)
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[1]);
        Guard_Until_End(ends[0], input_, output_, output_terminal_, original_);
    }
    close(ends[0]);
    // The write end stays open for the stand-in's life; the guard sees it close at the end.
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    if (pid < 0)
        close(ends[1]);
}

void Host_Device::Set_Mode(bool line_editing, bool echo) {
    if (!input_terminal_)
        return;
    termios mode = original_;
    if (line_editing) {
        mode.c_lflag |= ICANON | ISIG | IEXTEN;
        if (echo)
            mode.c_lflag |= ECHO | ECHOE | ECHOK;
        else
            mode.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
        mode.c_iflag |= ICRNL;
    } else {
        mode.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
        mode.c_lflag |= ISIG;
        mode.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        // Ctrl+Z is a key: stopping the stand-in would stop the terminal under its program.
        mode.c_cc[VSUSP] = _POSIX_VDISABLE;
    }
    tcsetattr(input_, TCSANOW, &mode);
}

Output::Size Host_Device::Size() const {
    winsize size{};
    for (const int fd : {output_, input_})
        if (isatty(fd) == 1 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col != 0 &&
            size.ws_row != 0)
            return {size.ws_col, size.ws_row};
    return Default_Size;
}

void Host_Device::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(output_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

Received Host_Device::Receive(std::span<std::uint8_t> buffer, int timeout_ms) {
    for (;;) {
        pollfd ready{input_, POLLIN, 0};
        const int polled = poll(&ready, 1, timeout_ms);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            return {0, false, true};
        if (polled < 0)
            return {0, true, false};
        const ssize_t n = read(input_, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return {0, true, false};
        return {static_cast<std::size_t>(n), false, false};
    }
}

} // namespace Vorn::Host_Terminals::Device
