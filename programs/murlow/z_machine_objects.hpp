// The story's object table in version-3 layout: the object tree, attributes and properties.
// Object 0 is "no object"; numbers above 255, attributes above 31 and properties above 31 are
// refused by the interpreter before these are called.
#pragma once

#include <cstdint>

#include "programs/murlow/z_machine_memory.hpp"

namespace Vorn::Z_Machine::Objects {

using Memory::Story_Memory;

std::uint8_t Parent(const Story_Memory& memory, unsigned object);
std::uint8_t Sibling(const Story_Memory& memory, unsigned object);
std::uint8_t Child(const Story_Memory& memory, unsigned object);

bool Test_Attribute(const Story_Memory& memory, unsigned object, unsigned attribute);
void Set_Attribute(Story_Memory& memory, unsigned object, unsigned attribute, bool value);

// The encoded short name (after its length byte), or 0 when it is empty.
std::uint32_t Short_Name_Address(const Story_Memory& memory, unsigned object);

// The address of a property's data, or 0 when the object has no such property.
std::uint32_t Find_Property(const Story_Memory& memory, unsigned object, unsigned property);
std::uint32_t Property_Address(const Story_Memory& memory, unsigned object, unsigned property);
unsigned Property_Length(const Story_Memory& memory, std::uint32_t address);

std::uint16_t Get_Property(const Story_Memory& memory, unsigned object, unsigned property);
void Put_Property(Story_Memory& memory, unsigned object, unsigned property, std::uint16_t value);
unsigned Next_Property(const Story_Memory& memory, unsigned object, unsigned property);

void Remove_Object(Story_Memory& memory, unsigned object);
void Insert_Object(Story_Memory& memory, unsigned object, unsigned destination);

} // namespace Vorn::Z_Machine::Objects
