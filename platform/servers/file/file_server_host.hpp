// A file server's file kept in a host file, for the host folders vorn run serves: the bytes are
// read from the host file when the server starts, and every change is written through before it
// is answered. A change is written whole or not at all, even when the server is killed in the
// middle: the new bytes go into an unnamed file (O_TMPFILE) beside the host file, which is
// fsynced, named for a moment and exchanged with the host file (RENAME_EXCHANGE); the old
// bytes then go. The server finds the host file by its inode each time, so that the directory
// that serves the folder may rename it meanwhile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/servers/file/file_server_state.hpp"

namespace Vorn::File_Server {

class Host_File {
  public:
    // The host file at the path (absolute), not followed through a link, a regular file of the
    // folder's file system. Refused (with the reason) otherwise. A new host file (one the
    // directory has just made for it) goes again when its first write is refused: a create that
    // fails leaves nothing in the folder.
    static std::unique_ptr<Host_File> Open(const std::string& path, std::uint64_t default_kind,
                                           bool is_new);
    ~Host_File();
    Host_File(const Host_File&) = delete;
    Host_File& operator=(const Host_File&) = delete;

    // The bytes and times the host file holds now.
    State::Content Load();
    // The host file's bytes become these, stamped now; Refused when the host refuses.
    void Store(const State::Bytes& bytes, State::Time created, State::Time now);
    // Whether a new host file went with its first refused write.
    bool Gone() const { return gone_; }

  private:
    Host_File() = default;
    // The name the host file has in its folder now; empty when it is gone.
    std::string Current_Name();

    int directory_ = -1;
    std::string name_;
    ino_t inode_ = 0;
    dev_t device_ = 0;
    std::uint64_t kind_ = 0;
    std::uint64_t pending_count_ = 0;
    bool new_ = false;
    bool gone_ = false;
    void Write(const State::Bytes& bytes, State::Time created, State::Time now);
};

} // namespace Vorn::File_Server
