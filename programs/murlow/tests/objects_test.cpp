// The object tree, attributes and properties over a small built object table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "programs/murlow/tests/machine_error_text.hpp"
#include "programs/murlow/tests/story_builder.hpp"
#include "programs/murlow/z_machine.hpp"
#include "programs/murlow/z_machine_objects.hpp"

namespace {

using namespace Vorn::Z_Machine::Objects;
using Vorn::Murlow_Tests::Message_Of;
using Vorn::Murlow_Tests::Property;
using Vorn::Murlow_Tests::Story_Builder;

// Room 1 holds the lamp 2, the box 3 and the key 4, in that order.
class Object_Table : public testing::Test {
  protected:
    // Lays the property tables one after another, each call giving the address where the next can
    // start. Objects 3, 4 and 5 share the last table, which has no name and no properties. The
    // numbers given to Object are the object, its parent, its sibling and its first child, with 0
    // for none.
    void SetUp() override {
        std::uint32_t at = Story_Builder::Property_Tables;
        const std::uint32_t room = at;
        at = builder.Property_Table(at, "room", {{5, {1, 2}}, {3, {9}}});
        const std::uint32_t lamp = at;
        at = builder.Property_Table(at, "lamp", {{20, {1, 2, 3}}, {10, {0, 7}}});
        const std::uint32_t box = at;
        at = builder.Property_Table(at, "", {});
        builder.Object(1, 0, 0, 2, room);
        // Attribute 0 is the highest bit of the 32 and attribute 31 the lowest, so $80000001 gives
        // the lamp just those two.
        builder.Object(2, 1, 3, 0, lamp, 0x80000001);
        builder.Object(3, 1, 4, 0, box);
        builder.Object(4, 1, 0, 0, box);
        builder.Object(5, 0, 0, 0, box);
        // None of the objects has property 7, so reading it must fall back on this default.
        builder.Default_Property(7, 0x0777);
        Load();
    }

    // Loads a fresh image from the builder, which drops changes a test made in memory. A change
    // made through the builder reaches memory only after another call of this.
    void Load() { memory.Load_Story(builder.Image()); }

    // Follows the chain from the first child through the siblings. It stops after 10 children, so
    // a chain that loops fails a comparison and doesn't hang the test.
    std::vector<unsigned> Children(unsigned parent) {
        std::vector<unsigned> children;
        for (unsigned child = Child(memory, parent); child != 0 && children.size() < 10;
             child = Sibling(memory, child))
            children.push_back(child);
        return children;
    }

    Story_Builder builder;
    Vorn::Z_Machine::Memory::Story_Memory memory;
};

TEST_F(Object_Table, RemovingRelinksTheParentOrTheElderSibling) {
    // The lamp is the first child, so the room's child link must move on to 3. The removed
    // object's own parent and sibling links are cleared as well.
    Remove_Object(memory, 2);
    EXPECT_EQ(Children(1), (std::vector<unsigned>{3, 4}));
    EXPECT_EQ(Parent(memory, 2), 0);
    EXPECT_EQ(Sibling(memory, 2), 0);

    Load();
    // The box is in the middle, so it is the lamp's sibling link that must now skip to 4, while
    // the room's child link stays.
    Remove_Object(memory, 3);
    EXPECT_EQ(Children(1), (std::vector<unsigned>{2, 4}));

    // Objects without a parent, and object 0, are left alone.
    Remove_Object(memory, 5);
    Remove_Object(memory, 0);
    EXPECT_EQ(Children(1), (std::vector<unsigned>{2, 4}));
}

TEST_F(Object_Table, InsertingPutsTheObjectFirst) {
    // The key is already in the room, at the end of the chain. Inserting it again moves it to the
    // front and must not leave a second link to it.
    Insert_Object(memory, 4, 1);
    EXPECT_EQ(Children(1), (std::vector<unsigned>{4, 2, 3}));
    Insert_Object(memory, 2, 5);
    EXPECT_EQ(Children(1), (std::vector<unsigned>{4, 3}));
    EXPECT_EQ(Children(5), (std::vector<unsigned>{2}));
    EXPECT_EQ(Parent(memory, 2), 5);
    // Object 0 is no object, either as the one moved or as the destination. Both calls change
    // nothing, so the box stays in the room.
    Insert_Object(memory, 0, 1);
    Insert_Object(memory, 3, 0);
    EXPECT_EQ(Children(1), (std::vector<unsigned>{4, 3}));
}

TEST_F(Object_Table, ABrokenTreeDoesNotHang) {
    // The key claims the room as parent, but the room's children loop without it.
    builder.Object(2, 1, 3, 0, Story_Builder::Property_Tables);
    // The siblings now run 2, 3, 2, 3 and never reach the key, so a search for its elder sibling
    // has to give up by itself. The key's parent is still cleared, and the room's child link stays
    // at 2.
    builder.Object(3, 1, 2, 0, Story_Builder::Property_Tables);
    Load();
    Remove_Object(memory, 4);
    EXPECT_EQ(Parent(memory, 4), 0);
    EXPECT_EQ(Child(memory, 1), 2);
}

TEST_F(Object_Table, Attributes) {
    EXPECT_TRUE(Test_Attribute(memory, 2, 0));
    EXPECT_TRUE(Test_Attribute(memory, 2, 31));
    EXPECT_FALSE(Test_Attribute(memory, 2, 1));
    // Attributes 0 and 1 are neighbouring bits of one byte, so setting one and clearing the other
    // shows that each change leaves the rest of the byte alone.
    Set_Attribute(memory, 2, 1, true);
    Set_Attribute(memory, 2, 0, false);
    EXPECT_TRUE(Test_Attribute(memory, 2, 1));
    EXPECT_FALSE(Test_Attribute(memory, 2, 0));
    EXPECT_FALSE(Test_Attribute(memory, 0, 1));
    // Setting an attribute of object 0 must be ignored, as an error raised here would fail the
    // test.
    Set_Attribute(memory, 0, 1, true);
}

TEST_F(Object_Table, PropertyValuesAddressesAndLengths) {
    // A two-byte value is read high byte first, and a one-byte value is taken as it is. Property 7
    // comes from the default table.
    EXPECT_EQ(Get_Property(memory, 1, 5), 0x0102);
    EXPECT_EQ(Get_Property(memory, 1, 3), 9);
    EXPECT_EQ(Get_Property(memory, 1, 7), 0x0777);
    EXPECT_EQ(Get_Property(memory, 2, 10), 7);

    // A 3-byte property cannot be read as a value, but has an address and a length.
    EXPECT_EQ(Message_Of([&] { Get_Property(memory, 2, 20); }),
              "get_prop of property 20 of object 2, which is longer than a word");
    const std::uint32_t address = Property_Address(memory, 2, 20);
    ASSERT_NE(address, 0u);
    // The address is that of the data, not of the size byte before it: the third byte, 3, is at
    // address + 2. The length is found from that address alone.
    EXPECT_EQ(Property_Length(memory, address), 3u);
    EXPECT_EQ(memory.Read_Byte(address + 2), 3);
    // A property the object hasn't got has address 0, and length 0 goes with that address, so a
    // story can ask for both without a check between.
    EXPECT_EQ(Property_Address(memory, 2, 11), 0u);
    EXPECT_EQ(Property_Address(memory, 0, 5), 0u);
    EXPECT_EQ(Property_Length(memory, 0), 0u);

    Put_Property(memory, 1, 5, 0xBEEF);
    // Property 3 is one byte long, so only the low byte of $1234 is kept and $34 is read back.
    Put_Property(memory, 1, 3, 0x1234);
    EXPECT_EQ(Get_Property(memory, 1, 5), 0xBEEF);
    EXPECT_EQ(Get_Property(memory, 1, 3), 0x34);
}

TEST_F(Object_Table, PropertyErrors) {
    struct Case {
        std::function<void()> operation;
        std::string message;
    };
    // Property 7 has a default that can be read for the lamp, but there is nowhere in the lamp to
    // store a value, so writing it is an error.
    const std::vector<Case> cases = {
        {[&] { Get_Property(memory, 0, 5); }, "a property of object 0"},
        {[&] { Put_Property(memory, 0, 5, 1); }, "a property of object 0"},
        {[&] { Next_Property(memory, 0, 0); }, "a property of object 0"},
        {[&] { Put_Property(memory, 2, 20, 1); },
         "put_prop of property 20 of object 2, which is longer than a word"},
        {[&] { Put_Property(memory, 2, 7, 1); },
         "put_prop of property 7, which object 2 hasn't got"},
        {[&] { Next_Property(memory, 1, 4); },
         "get_next_prop of property 4, which object 1 hasn't got"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Message_Of(c.operation), c.message);
}

TEST_F(Object_Table, NextPropertyWalksInDescendingOrder) {
    // Asking for the property after 0 gives the first one, and 0 comes back after the last. The
    // room's walk is therefore 0, 5, 3, 0.
    EXPECT_EQ(Next_Property(memory, 1, 0), 5u);
    EXPECT_EQ(Next_Property(memory, 1, 5), 3u);
    EXPECT_EQ(Next_Property(memory, 1, 3), 0u);
    EXPECT_EQ(Next_Property(memory, 3, 0), 0u);
    // An empty name has no text to point to and gives 0. Otherwise the text starts one byte into
    // the property table, after the byte that holds its length.
    EXPECT_EQ(Short_Name_Address(memory, 3), 0u);
    EXPECT_EQ(Short_Name_Address(memory, 1), Story_Builder::Property_Tables + 1);
}

TEST_F(Object_Table, WritesOutsideDynamicMemoryFail) {
    // An object table in static memory: reads work, changes fail as memory writes.
    builder.Word(10, Story_Builder::Static_Base + 0x100);
    std::uint32_t table = Story_Builder::Static_Base + 0x100;
    // The defaults are 31 words, or 62 bytes, so object 1 starts at table + 62. Its four attribute
    // bytes come first, then the parent written here. Attribute 0 is in the first of those bytes,
    // which is the address the error below must name.
    builder.Byte(table + 62 + 4, 0);
    Load();
    EXPECT_EQ(Parent(memory, 1), 0);
    EXPECT_EQ(Message_Of([&] { Set_Attribute(memory, 1, 0, true); }),
              "write outside dynamic memory at " + Vorn::Z_Machine::Hex_Image(table + 62));
}

} // namespace
