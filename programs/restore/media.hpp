// The install media's file tree as restore reads it: paths resolved from the root over a
// tree of directories and ordinary files. The tree itself (the
// directory and file clients on restore's cap 17, or a tree held in memory by a test) is
// behind the Tree interface; this unit walks it and reports what it cannot find.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "programs/restore/console.hpp"

namespace Restore::Media {

constexpr std::size_t Max_Path_Text = 400;

enum class Entry_Kind : std::uint8_t { DIRECTORY = 0, ORDINARY_FILE = 1, OTHER = 2 };

// Directories and files the tree holds open, by small non-negative numbers; -1 for none.
using Directory = int;
using File = int;
constexpr int None = -1;

class Tree {
  public:
    virtual Directory Root() = 0;
    // The entry's index in the directory, 0 when there is none of that name.
    virtual std::uint32_t Find(Directory directory, std::string_view name) = 0;
    virtual Entry_Kind Kind(Directory directory, std::uint32_t index) = 0;
    virtual std::uint64_t Size(Directory directory, std::uint32_t index) = 0;
    virtual Directory Open_Directory(Directory directory, std::uint32_t index) = 0;
    // Root() is never closed.
    virtual void Close_Directory(Directory directory) = 0;
    virtual File Open_File(Directory directory, std::uint32_t index) = 0;
    // The bytes placed at the start of the buffer, 0 at the end, -1 on an error.
    virtual std::int64_t Read(File file, std::span<std::uint8_t> buffer) = 0;
    virtual void Close_File(File file) = 0;

  protected:
    ~Tree() = default;
};

// A path built from pieces in a fixed buffer; pieces past Max_Path_Text are cut.
class Path {
  public:
    Path() = default;
    explicit Path(std::string_view start) { Add(start); }
    Path& Add(std::string_view piece);
    Path& Add(char c) { return Add(std::string_view(&c, 1)); }
    std::string_view View() const { return {text_.data(), length_}; }

  private:
    std::array<char, Max_Path_Text> text_{};
    std::size_t length_ = 0;
};

// Reads up to buffer.size() bytes, reading again while the file gives less: the count placed,
// or -1 when a read failed or answered more than was asked.
std::int64_t Read_Fully(Tree& tree, File file, std::span<std::uint8_t> buffer);

class Media {
  public:
    Media(Tree& tree, Console::Writer& console) : tree_(tree), console_(console) {}

    // True when the path names a directory or an ordinary file.
    bool Exists(std::string_view path);
    // The size of the ordinary file the path names; 0 when it does not name one.
    std::uint64_t Size(std::string_view path);
    // An open file the caller closes with Close; None when the path names no ordinary file.
    File Open(std::string_view path);
    void Close(File file) { tree_.Close_File(file); }
    std::int64_t Read(File file, std::span<std::uint8_t> buffer) {
        return tree_.Read(file, buffer);
    }
    // The kind of what the path names; OTHER when it resolves to nothing.
    Entry_Kind Kind_Of(std::string_view path);
    Tree& Files() { return tree_; }

  private:
    // What a path names: the directory that holds the file (or the directory itself), open,
    // and whether the walk opened it (then the caller closes it).
    struct Resolved {
        bool Found = false;
        bool Is_File = false;
        Directory Holder = None;
        bool Holder_Opened = false;
        std::uint32_t Index = 0;
    };
    // Paths resolve from the root; relative ones too, since restore never changes directory.
    Resolved Resolve(std::string_view path);
    void Release(const Resolved& resolved);

    Tree& tree_;
    Console::Writer& console_;
};

} // namespace Restore::Media
