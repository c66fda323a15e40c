// Vorn.Interfaces.Names: the name of every interface id and endpoint id of the interface
// definitions, for printing invocations: "Family.Interface.Method" for a method's endpoint id
// (an inherited method has its declaring interface's id and name), "Family.Interface" for an
// interface id (the endpoint of an interface cap).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Vorn::Interfaces::Names {

enum class Name_Kind : std::uint8_t { INTERFACE, METHOD };

struct Name_Entry {
    std::uint64_t Id = 0;
    std::string_view Name{};
    Name_Kind Kind = Name_Kind::METHOD;
};

// Every entry, ascending by id; no two share an id. (Generated from the definitions.)
std::span<const Name_Entry> Entries();

// The entry of an id; null when no definition has it.
const Name_Entry* Find(std::uint64_t id);
// Its name; empty when no definition has it.
std::string_view Name_Of(std::uint64_t id);

} // namespace Vorn::Interfaces::Names
