// The store over a host folder. Every name is opened one step at a time below the folder, never
// following a symbolic link and never crossing into another file system, so nothing outside the
// folder can be read or written through it; symbolic links, devices, pipes and sockets in the
// folder are not entries. Kinds and creation times are kept in an extended attribute where the
// file system has them. A commit writes a new file beside the old one, makes it durable and
// renames it into place, so that a crash leaves the old bytes or the new ones, whole.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/servers/files/files_server_store.hpp"

namespace Vorn::Files_Server::Store {

// Refused, with the reason, when the folder cannot be opened as a directory.
std::unique_ptr<Store> Host_Store(std::string_view folder);

} // namespace Vorn::Files_Server::Store
