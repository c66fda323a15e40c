// Object tree and property operations over the story's memory; every read and write goes
// through the memory's checks.
#include "programs/murlow/z_machine_objects.hpp"

#include "library/kernel/errors.hpp"
#include "programs/murlow/z_machine.hpp"

namespace Vorn::Z_Machine::Objects {

namespace {

// Reads and changes the object tree, attributes and property lists directly in the story's bytes,
// keeping no state of its own. Each operation finds the object's entry through the table address
// in the header, and property operations go on from there to the object's own property table.
// Object 0 means no object: tree and attribute operations and address lookups treat it as empty,
// while reading, writing or stepping through its properties raises Machine_Error. Numbers out of
// range raise Program_Error instead, so callers must test them first.
constexpr unsigned Last_Object = 255;
// Four bytes of attributes, one byte each for parent, sibling and child, then a word with the
// property table's address.
constexpr std::uint32_t Entry_Length = 9;
// The default values, one word for each of the properties 1 .. 31, stand before the first entry.
constexpr std::uint32_t Defaults_Length = 31 * 2;
constexpr std::uint32_t Parent_Field = 4;
constexpr std::uint32_t Sibling_Field = 5;
constexpr std::uint32_t Child_Field = 6;
constexpr std::uint32_t Properties_Field = 7;

std::uint32_t Table(const Story_Memory& memory) {
    return memory.Read_Word(Memory::Object_Table_Offset);
}

// Objects count from 1, so object 1 is at the table + 62 and object 2 at the table + 71. Object 0
// has no entry, and callers must deal with it before they come here.
std::uint32_t Entry(const Story_Memory& memory, unsigned object) {
    if (object < 1 || object > Last_Object)
        throw Vorn::Program_Error("an object number outside 1 .. 255");
    return Table(memory) + Defaults_Length + Entry_Length * (object - 1);
}

void Check_Attribute(unsigned attribute) {
    if (attribute > 31)
        throw Vorn::Program_Error("an attribute number above 31");
}

void Set_Field(Story_Memory& memory, unsigned object, std::uint32_t field, unsigned value) {
    memory.Write_Byte(Entry(memory, object) + field, static_cast<std::uint8_t>(value));
}

// The first size byte after the short name.
std::uint32_t First_Property(const Story_Memory& memory, unsigned object) {
    const std::uint32_t table = memory.Read_Word(Entry(memory, object) + Properties_Field);
    // The table opens with the name's length in words: a length of 3 puts the first size byte at
    // table + 7, past the length byte and six bytes of text.
    return table + 2 * memory.Read_Byte(table) + 1;
}

// The top three bits hold the length less one and the low five the property number: 0x52 is
// property 18 with 3 bytes of data.
unsigned Size_Of(std::uint8_t size_byte) {
    return size_byte / 32 + 1;
}

std::string Named(unsigned property, unsigned object) {
    return " of property" + Image(property) + " of object" + Image(object);
}

std::string Lacking(unsigned property, unsigned object) {
    return " of property" + Image(property) + ", which object" + Image(object) + " hasn't got";
}

} // namespace

std::uint8_t Parent(const Story_Memory& memory, unsigned object) {
    return object == 0 ? 0 : memory.Read_Byte(Entry(memory, object) + Parent_Field);
}

std::uint8_t Sibling(const Story_Memory& memory, unsigned object) {
    return object == 0 ? 0 : memory.Read_Byte(Entry(memory, object) + Sibling_Field);
}

std::uint8_t Child(const Story_Memory& memory, unsigned object) {
    return object == 0 ? 0 : memory.Read_Byte(Entry(memory, object) + Child_Field);
}

bool Test_Attribute(const Story_Memory& memory, unsigned object, unsigned attribute) {
    Check_Attribute(attribute);
    if (object == 0)
        return false;
    const std::uint8_t byte = memory.Read_Byte(Entry(memory, object) + attribute / 8);
    // Attributes count from the top bit of the first byte: attribute 10 is bit 5 (0x20) of byte 1.
    return (byte >> (7 - attribute % 8) & 1) != 0;
}

void Set_Attribute(Story_Memory& memory, unsigned object, unsigned attribute, bool value) {
    Check_Attribute(attribute);
    if (object == 0)
        return;
    const std::uint32_t address = Entry(memory, object) + attribute / 8;
    const unsigned mask = 0x80u >> attribute % 8;
    const unsigned byte = memory.Read_Byte(address);
    memory.Write_Byte(address, static_cast<std::uint8_t>(value ? byte | mask : byte & ~mask));
}

std::uint32_t Short_Name_Address(const Story_Memory& memory, unsigned object) {
    if (object == 0)
        return 0;
    const std::uint32_t table = memory.Read_Word(Entry(memory, object) + Properties_Field);
    // A length byte of 0 means that there is no name, which is given as address 0 so that the
    // caller doesn't decode what follows as text.
    return memory.Read_Byte(table) == 0 ? 0 : table + 1;
}

// Gives the address of the property's data, not of its size byte, or 0 when the object lacks it.
std::uint32_t Find_Property(const Story_Memory& memory, unsigned object, unsigned property) {
    if (property < 1 || property > 31)
        throw Vorn::Program_Error("a property number outside 1 .. 31");
    if (object == 0)
        return 0;
    // Each step moves forward, so the walk ends at the story's end at the latest.
    std::uint32_t address = First_Property(memory, object);
    for (;;) {
        const std::uint8_t size_byte = memory.Read_Byte(address);
        const unsigned number = size_byte & 31;
        if (number == property)
            return address + 1;
        // Properties stand in descending order, so a smaller number means that the wanted one is
        // missing. The size byte 0 that ends the list has number 0 and stops the walk here too.
        if (number < property)
            return 0;
        // Skips the size byte and its data: after 0x52 the next size byte is 4 further on.
        address += Size_Of(size_byte) + 1;
    }
}

std::uint32_t Property_Address(const Story_Memory& memory, unsigned object, unsigned property) {
    return object == 0 ? 0 : Find_Property(memory, object, property);
}

// Expects the address of a property's data, as Find_Property gives it, since the size byte is
// taken from just before it. Address 0 gives length 0 and must be caught first, or address - 1
// would wrap.
unsigned Property_Length(const Story_Memory& memory, std::uint32_t address) {
    return address == 0 ? 0 : Size_Of(memory.Read_Byte(address - 1));
}

std::uint16_t Get_Property(const Story_Memory& memory, unsigned object, unsigned property) {
    if (object == 0)
        throw Machine_Error("a property of object 0");
    const std::uint32_t address = Find_Property(memory, object, property);
    // A property that the object lacks has its default from the head of the object table: property
    // 18 is at the table + 34. Put_Property has no such fallback and raises an error.
    if (address == 0)
        return memory.Read_Word(Table(memory) + 2 * (property - 1));
    switch (Property_Length(memory, address)) {
    case 1:
        return memory.Read_Byte(address);
    case 2:
        return memory.Read_Word(address);
    default:
        throw Machine_Error("get_prop" + Named(property, object) + ", which is longer than a word");
    }
}

void Put_Property(Story_Memory& memory, unsigned object, unsigned property, std::uint16_t value) {
    if (object == 0)
        throw Machine_Error("a property of object 0");
    const std::uint32_t address = Find_Property(memory, object, property);
    if (address == 0)
        throw Machine_Error("put_prop" + Lacking(property, object));
    switch (Property_Length(memory, address)) {
    case 1:
        // Only the low byte is kept: 0x1234 is stored as 0x34.
        memory.Write_Byte(address, static_cast<std::uint8_t>(value & 0xFF));
        return;
    case 2:
        memory.Write_Word(address, value);
        return;
    default:
        throw Machine_Error("put_prop" + Named(property, object) + ", which is longer than a word");
    }
}

unsigned Next_Property(const Story_Memory& memory, unsigned object, unsigned property) {
    if (object == 0)
        throw Machine_Error("a property of object 0");
    // Property 0 asks for the first one, so a story can list them all by passing each result back
    // in until it gets 0.
    if (property == 0)
        return memory.Read_Byte(First_Property(memory, object)) & 31;
    const std::uint32_t address = Find_Property(memory, object, property);
    if (address == 0)
        throw Machine_Error("get_next_prop" + Lacking(property, object));
    // The byte right after this property's data is the next size byte; at the end of the list it
    // is 0, which gives 0.
    return memory.Read_Byte(address + Property_Length(memory, address)) & 31;
}

// Takes the object out of its parent's chain of children; its own children stay with it. With
// children 3, 7, 9, removing 7 makes 9 the sibling of 3.
void Remove_Object(Story_Memory& memory, unsigned object) {
    if (object == 0)
        return;
    const unsigned parent = Parent(memory, object);
    if (parent == 0)
        return;
    const unsigned sibling = Sibling(memory, object);
    const unsigned first = Child(memory, parent);
    if (first == object) {
        Set_Field(memory, parent, Child_Field, sibling);
    } else {
        // A story's tree may be broken (the object missing from its parent's children, or a
        // sibling chain that loops); there are at most 255 objects, so the walk stops there.
        unsigned elder = first;
        for (unsigned steps = 0; elder != 0 && steps < Last_Object; ++steps) {
            const unsigned next = Sibling(memory, elder);
            if (next == object) {
                Set_Field(memory, elder, Sibling_Field, sibling);
                break;
            }
            elder = next;
        }
    }
    // Done even when the walk didn't find the object, so it ends up with no parent and no sibling
    // in any case.
    Set_Field(memory, object, Parent_Field, 0);
    Set_Field(memory, object, Sibling_Field, 0);
}

void Insert_Object(Story_Memory& memory, unsigned object, unsigned destination) {
    if (object == 0 || destination == 0)
        return;
    // Must come before the destination's first child is read: if the object already were that
    // child, it would become its own sibling and the chain would loop.
    Remove_Object(memory, object);
    // The old first child is saved as the sibling before the next line overwrites it. Inserting 7
    // into an object with children 3, 9 gives 7, 3, 9.
    Set_Field(memory, object, Sibling_Field, Child(memory, destination));
    Set_Field(memory, destination, Child_Field, object);
    Set_Field(memory, object, Parent_Field, destination);
}

} // namespace Vorn::Z_Machine::Objects
