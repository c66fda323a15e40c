// The interface definitions as the generator sees them: families of interfaces, each with its
// 64-bit id, its parents, its methods with their endpoint ids and argument and result shapes,
// and the enumerations and records its methods use; read from .vif files and resolved
// (ancestors numbered, method slots laid out, every reference and id checked).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Vorn::Interface_Generator {

struct Interface_Def;
struct Enum_Def;
struct Record_Def;

// How a value travels. The plain kinds are the lower-case words of the format.
enum class Shape : std::uint8_t {
    WORD,      // 32-bit unsigned
    INTEGER,   // 32-bit signed
    NATURAL,   // 32-bit, 0 .. 2**31 - 1
    POSITIVE,  // 32-bit, 1 .. 2**31 - 1 (an argument only)
    BOOLEAN,   // a word, true when not 0
    WORD64,    // two words, low first
    INTEGER64, // two words, low first, signed
    CAP,       // a plain cap
    TEXT,      // the invoke buffer (an argument: sent; a result: word 0 and the reply's buffer)
    BYTES,     // an argument: bytes sent in the invoke buffer, not writable
    BUFFER,    // an argument: a byte array the other side fills
    COUNT,     // a result: the count of bytes placed in the BUFFER argument (word 0, 64-bit)
    ENUM,      // a word: the literal's position
    RECORD,    // a result: its fields in consecutive words (and caps)
    OBJECT,    // an object of an interface: its one cap
};

struct Type_Ref {
    Shape Kind = Shape::WORD;
    const Enum_Def* Enum = nullptr;
    const Record_Def* Record = nullptr;
    const Interface_Def* Object = nullptr;
    std::string Written; // as in the file, for messages and late resolution
};

struct Param {
    std::string Name;
    Type_Ref Type;
};

struct Enum_Def {
    std::string Name;
    std::vector<std::string> Literals;
    // An enumeration declared by another unit that this one names instead of declaring its
    // own: its qualified C++ name ("::Vorn::Interfaces::Core::Files::File_Kind") and header.
    std::string Alias;
    std::string Alias_Header;
    const Interface_Def* Owner = nullptr;
    int Line = 0;
};

struct Record_Def {
    std::string Name;
    std::vector<Param> Fields;
    const Interface_Def* Owner = nullptr;
    int Line = 0;
};

struct Method_Def {
    std::string Name;
    std::uint64_t Id = 0;
    std::vector<Param> Params;
    bool Has_Result = false;
    Type_Ref Result;
    // Parts of the stub written by hand (see the family's hooks header).
    bool Custom_Client = false;
    bool Custom_Server = false;
    bool Custom_Boot = false;
    std::vector<std::string> Doc;
    const Interface_Def* Owner = nullptr;
    int Line = 0;
};

struct File_Def;

struct Interface_Def {
    std::string Family; // empty for an interface without a family (Held_Call)
    std::string Name;
    std::uint64_t Id = 0;
    std::vector<std::string> Parent_Names;
    // An interface whose methods belong to the program that serves it: only its ids.
    bool External = false;
    std::deque<Method_Def> Methods;
    std::deque<Enum_Def> Enums;
    std::deque<Record_Def> Records;
    std::vector<std::string> Doc;
    const File_Def* File = nullptr;
    int Line = 0;

    // Resolved.
    std::vector<const Interface_Def*> Parents;
    std::vector<const Interface_Def*> Ancestors; // index k - 1
    std::vector<const Method_Def*> Slots;        // method index order
    bool Has_Resource = false;                   // Common.Resource is an ancestor
    bool Resolved = false;
    bool Resolving = false;

    std::string Full_Name() const { return Family.empty() ? Name : Family + "." + Name; }
};

struct File_Def {
    std::string Path;
    std::string Family;
    std::vector<std::string> Uses;
    std::vector<std::string> Doc;
    std::deque<Interface_Def> Interfaces;
};

struct Definitions {
    std::deque<File_Def> Files;

    const Interface_Def* Find_Interface(const std::string& full_name) const;
    const File_Def* Find_Family(const std::string& family) const;
};

// Reads the files and resolves them; every fault is appended to errors as
// "file:line: message". Returns false when there was any.
bool Load(const std::vector<std::string>& paths, Definitions& definitions,
          std::vector<std::string>& errors);

// The names the generated code uses.
std::string Lower(const std::string& text);
bool Is_Common_Resource(const Interface_Def& interface);

} // namespace Vorn::Interface_Generator
