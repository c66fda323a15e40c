// Resolving install-media paths.
#include "programs/restore/media.hpp"

namespace Restore::Media {

Path& Path::Add(std::string_view piece) {
    for (const char c : piece) {
        if (length_ == text_.size())
            break;
        text_[length_++] = c;
    }
    return *this;
}

std::int64_t Read_Fully(Tree& tree, File file, std::span<std::uint8_t> buffer) {
    std::size_t placed = 0;
    while (placed < buffer.size()) {
        const std::int64_t got = tree.Read(file, buffer.subspan(placed));
        if (got < 0 || static_cast<std::uint64_t>(got) > buffer.size() - placed)
            return -1;
        if (got == 0)
            break;
        placed += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(placed);
}

Media::Resolved Media::Resolve(std::string_view path) {
    Directory directory = tree_.Root();
    bool opened = false;
    const auto leave = [&]() {
        if (opened)
            tree_.Close_Directory(directory);
    };
    Resolved resolved;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty())
            continue;
        if (resolved.Is_File) {
            console_.Put_Line("declining to treat file as directory");
            leave();
            return {};
        }
        const std::uint32_t index = tree_.Find(directory, part);
        if (index == 0) {
            console_.Put_Outside(part);
            console_.Put_Line(": no such file or directory");
            leave();
            return {};
        }
        const Entry_Kind kind = tree_.Kind(directory, index);
        if (kind == Entry_Kind::DIRECTORY) {
            const Directory next = tree_.Open_Directory(directory, index);
            leave();
            if (next == None)
                return {};
            directory = next;
            opened = true;
            continue;
        }
        if (kind != Entry_Kind::ORDINARY_FILE) {
            leave();
            return {};
        }
        resolved.Is_File = true;
        resolved.Index = index;
    }
    resolved.Found = true;
    resolved.Holder = directory;
    resolved.Holder_Opened = opened;
    return resolved;
}

void Media::Release(const Resolved& resolved) {
    if (resolved.Holder_Opened)
        tree_.Close_Directory(resolved.Holder);
}

bool Media::Exists(std::string_view path) {
    const Resolved resolved = Resolve(path);
    Release(resolved);
    return resolved.Found;
}

std::uint64_t Media::Size(std::string_view path) {
    const Resolved resolved = Resolve(path);
    std::uint64_t size = 0;
    if (resolved.Found && resolved.Is_File)
        size = tree_.Size(resolved.Holder, resolved.Index);
    Release(resolved);
    return size;
}

File Media::Open(std::string_view path) {
    const Resolved resolved = Resolve(path);
    File file = None;
    if (resolved.Found && resolved.Is_File)
        file = tree_.Open_File(resolved.Holder, resolved.Index);
    Release(resolved);
    return file;
}

Entry_Kind Media::Kind_Of(std::string_view path) {
    const Resolved resolved = Resolve(path);
    Release(resolved);
    if (!resolved.Found)
        return Entry_Kind::OTHER;
    return resolved.Is_File ? Entry_Kind::ORDINARY_FILE : Entry_Kind::DIRECTORY;
}

} // namespace Restore::Media
