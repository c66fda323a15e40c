// Whole writes to a file descriptor.
#include "tools/vorn/vorn_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace Vorn::Vorn_Output {

// Loops until the text is written, dropping what each write took: 10 bytes of 30 leave 20. An
// interrupted write is repeated; other failures end it.
void Write_All(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace Vorn::Vorn_Output
