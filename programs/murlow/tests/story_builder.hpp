// A small assembler for test stories: a version-3 header, abbreviations, globals, an object
// table, a dictionary and instructions, written into an image the test then loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vorn::Murlow_Tests {

struct Operand {
    enum Type { LARGE, SMALL, VARIABLE } type;
    std::uint16_t value;
};

inline Operand L(std::uint16_t value) {
    return {Operand::LARGE, value};
}
inline Operand S(std::uint8_t value) {
    return {Operand::SMALL, value};
}
inline Operand V(std::uint8_t variable) {
    return {Operand::VARIABLE, variable};
}

// Variables: the stack, the first local, and global g (16 + g).
inline constexpr std::uint8_t Stack = 0;
inline constexpr std::uint8_t Global(unsigned g) {
    return static_cast<std::uint8_t>(16 + g);
}

// Opcode numbers by form.
namespace Op {
// 2OP
inline constexpr unsigned JE = 1, JL = 2, JG = 3, DEC_CHK = 4, INC_CHK = 5, JIN = 6, TEST = 7,
                          OR = 8, AND = 9, TEST_ATTR = 10, SET_ATTR = 11, CLEAR_ATTR = 12,
                          STORE = 13, INSERT_OBJ = 14, LOADW = 15, LOADB = 16, GET_PROP = 17,
                          GET_PROP_ADDR = 18, GET_NEXT_PROP = 19, ADD = 20, SUB = 21, MUL = 22,
                          DIV = 23, MOD = 24;
// 1OP
inline constexpr unsigned JZ = 0, GET_SIBLING = 1, GET_CHILD = 2, GET_PARENT = 3, GET_PROP_LEN = 4,
                          INC = 5, DEC = 6, PRINT_ADDR = 7, REMOVE_OBJ = 9, PRINT_OBJ = 10,
                          RET = 11, JUMP = 12, PRINT_PADDR = 13, LOAD = 14, NOT = 15;
// 0OP
inline constexpr unsigned RTRUE = 0, RFALSE = 1, PRINT = 2, PRINT_RET = 3, NOP = 4, SAVE = 5,
                          RESTORE = 6, RESTART = 7, RET_POPPED = 8, POP = 9, QUIT = 10,
                          NEW_LINE = 11, SHOW_STATUS = 12, VERIFY = 13, PIRACY = 15;
// VAR
inline constexpr unsigned CALL = 0, STOREW = 1, STOREB = 2, PUT_PROP = 3, SREAD = 4, PRINT_CHAR = 5,
                          PRINT_NUM = 6, RANDOM = 7, PUSH = 8, PULL = 9, SPLIT_WINDOW = 10,
                          SET_WINDOW = 11, OUTPUT_STREAM = 19, INPUT_STREAM = 20, SOUND_EFFECT = 21;
} // namespace Op

struct Property {
    unsigned number;
    std::vector<std::uint8_t> data;
};

class Story_Builder {
  public:
    // The fixture's layout: everything up to Static_Base is dynamic.
    static constexpr std::uint32_t Abbreviations = 0x40;
    static constexpr std::uint32_t Globals = 0x100;
    static constexpr std::uint32_t Objects = 0x300;
    static constexpr std::uint32_t Property_Tables = 0x380;
    static constexpr std::uint32_t Text_Buffer = 0x480;
    static constexpr std::uint32_t Parse_Buffer = 0x4C0;
    static constexpr std::uint32_t Table = 0x500;
    static constexpr std::uint32_t Static_Base = 0x600;
    static constexpr std::uint32_t Dictionary = 0x600;
    static constexpr std::uint32_t Strings = 0x700;
    static constexpr std::uint32_t Code = 0x800;
    static constexpr std::uint32_t Length = 0x1000;

    Story_Builder();

    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    void Byte(std::uint32_t address, std::uint8_t value);
    void Word(std::uint32_t address, std::uint16_t value);
    std::uint16_t Read_Word(std::uint32_t address) const;

    // The encoded words of a text (lower case, blanks, capitals by shift, A2 symbols, new
    // line, and the ten-bit escape for the rest), and of raw Z-characters.
    static std::vector<std::uint16_t> Encode(std::string_view text);
    static std::vector<std::uint16_t> Pack(std::vector<unsigned> z_characters);
    // Writes encoded words at an address and gives the address after them.
    std::uint32_t Put_Words(std::uint32_t address, const std::vector<std::uint16_t>& words);

    // Object n's entry, and a property table (name and properties in descending order)
    // written at an address; gives the address after it.
    void Object(unsigned n, unsigned parent, unsigned sibling, unsigned child,
                std::uint32_t properties, std::uint32_t attributes = 0);
    std::uint32_t Property_Table(std::uint32_t address, std::string_view name,
                                 const std::vector<Property>& properties);
    void Default_Property(unsigned number, std::uint16_t value);

    // The dictionary at its fixed place: separators and words (entry length 7).
    void Dictionary_Words(std::string_view separators, const std::vector<std::string>& words);
    std::uint32_t Dictionary_Entry(std::size_t index) const;

    // Code, written at the cursor (Code at first).
    std::uint32_t Here() const { return pc_; }
    void At(std::uint32_t address) { pc_ = address; }
    Story_Builder& Op2(unsigned number, std::vector<Operand> operands);
    Story_Builder& Op1(unsigned number, Operand operand);
    Story_Builder& Op0(unsigned number);
    Story_Builder& Var(unsigned number, std::vector<Operand> operands);
    Story_Builder& Raw(std::vector<std::uint8_t> bytes);
    Story_Builder& Store(std::uint8_t variable);
    // A branch with a given offset (0 and 1 return false and true).
    Story_Builder& Branch(bool condition, int offset);
    // A long-form branch to be landed later: Land makes it jump to the cursor.
    std::uint32_t Branch_Forward(bool condition);
    void Land(std::uint32_t branch);
    Story_Builder& Text(std::string_view text);
    // Starts a routine at the next even address; gives its packed address.
    std::uint16_t Routine(std::vector<std::uint16_t> locals);

    // The data of a one-room game: the dictionary's words, object 1 "West of House" as the
    // location (global 0), 1 in the moves (global 2), and the text and parse buffers for a
    // command of up to 20 characters and 2 words.
    void One_Room(const std::vector<std::string>& words);
    // Code that reads a command into those buffers and pushes its first word's dictionary entry.
    Story_Builder& Read_Command();

    // Sets the file length word and the checksum to match the image.
    void Seal();
    const std::vector<std::uint8_t>& Image() const { return bytes_; }

  private:
    void Emit(std::uint8_t byte);
    void Emit_Operand(const Operand& operand);
    void Emit_Variable_Form(unsigned opcode, const std::vector<Operand>& operands);

    std::vector<std::uint8_t> bytes_;
    std::uint32_t pc_ = Code;
};

// The code of a one-room game with the words "look" and "quit", after its greeting: it reads a
// command and answers "look" with "You see a small house.", makes the moves 2, prompts with ">"
// and reads again, then says "Bye." to "quit" and "What?" to anything else, and quits.
void Look_Then_Quit(Story_Builder& b);

} // namespace Vorn::Murlow_Tests
