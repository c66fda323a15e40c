// The test stories' assembler.
#include "programs/murlow/tests/story_builder.hpp"

#include <stdexcept>

namespace Vorn::Murlow_Tests {

namespace {

// A symbol's position plus 8 is its Z-character in alphabet A2, so the order here is part of the
// encoding: '0' gives 8, '.' gives 18 and ')' gives 31.
constexpr std::string_view Symbols = "0123456789.,!?_#'\"/\\-:()";

} // namespace

// Starts from a zeroed image and fills in the header words and an empty dictionary, so a test adds
// only what it needs. The file length and checksum words stay zero until Seal, and code goes in at
// Code because pc_ starts there.
Story_Builder::Story_Builder() : bytes_(Length, 0) {
    Byte(0, 3);
    Word(6, Code);
    Word(8, Dictionary);
    Word(10, Objects);
    Word(12, Globals);
    Word(14, Static_Base);
    Word(24, Abbreviations);
    Dictionary_Words("", {});
}

// The checked access throws std::out_of_range past the end, so a fixture that outgrows the image
// stops the test instead of growing the vector.
void Story_Builder::Byte(std::uint32_t address, std::uint8_t value) {
    bytes_.at(address) = value;
}

// Story words are big-endian: 0x1234 is stored as 0x12, then 0x34.
void Story_Builder::Word(std::uint32_t address, std::uint16_t value) {
    Byte(address, static_cast<std::uint8_t>(value >> 8));
    Byte(address + 1, static_cast<std::uint8_t>(value));
}

std::uint16_t Story_Builder::Read_Word(std::uint32_t address) const {
    return static_cast<std::uint16_t>(bytes_.at(address) << 8 | bytes_.at(address + 1));
}

// Three five-bit Z-characters fill a word, so each value must be below 32 or it spills into its
// neighbour. An empty list becomes three pads, the single word 0x94A5, which also guarantees a
// last word to mark.
std::vector<std::uint16_t> Story_Builder::Pack(std::vector<unsigned> z) {
    if (z.empty())
        z.push_back(5);
    while (z.size() % 3 != 0)
        z.push_back(5);
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < z.size(); i += 3)
        words.push_back(static_cast<std::uint16_t>(z[i] << 10 | z[i + 1] << 5 | z[i + 2]));
    // The top bit of the last word is the only end mark of a text; without it a reader would run
    // on into the bytes that follow.
    words.back() |= 0x8000;
    return words;
}

// Turns each character into one to four Z-characters and leaves padding to Pack. "Hi" becomes 4,
// 13, 14, which packs to 0x91AE.
std::vector<std::uint16_t> Story_Builder::Encode(std::string_view text) {
    std::vector<unsigned> z;
    for (const char c : text) {
        const unsigned code = static_cast<unsigned char>(c);
        if (c >= 'a' && c <= 'z') {
            z.push_back(code - 'a' + 6);
        } else if (c == ' ') {
            z.push_back(0);
        } else if (c >= 'A' && c <= 'Z') {
            // In version 3 a shift covers just the next Z-character, so each capital carries its
            // own 4.
            z.insert(z.end(), {4, code - 'A' + 6});
        } else if (c == '\n') {
            z.insert(z.end(), {5, 7});
        } else if (Symbols.find(c) != std::string_view::npos) {
            z.insert(z.end(), {5, static_cast<unsigned>(Symbols.find(c)) + 8});
        } else {
            // The escape splits the code into its upper and lower five bits: '>' is 62, giving 5,
            // 6, 1, 30.
            z.insert(z.end(), {5, 6, code >> 5, code & 31});
        }
    }
    return Pack(z);
}

std::uint32_t Story_Builder::Put_Words(std::uint32_t address,
                                       const std::vector<std::uint16_t>& words) {
    for (const std::uint16_t word : words) {
        Word(address, word);
        address += 2;
    }
    return address;
}

void Story_Builder::Object(unsigned n, unsigned parent, unsigned sibling, unsigned child,
                           std::uint32_t properties, std::uint32_t attributes) {
    // The 31 default property words take 62 bytes, then come nine-byte entries numbered from 1, so
    // object 1 lies at 0x33E. Seven entries fit before Property_Tables at 0x380; an eighth would
    // overlap it.
    const std::uint32_t entry = Objects + 62 + 9 * (n - 1);
    Word(entry, static_cast<std::uint16_t>(attributes >> 16));
    Word(entry + 2, static_cast<std::uint16_t>(attributes));
    Byte(entry + 4, static_cast<std::uint8_t>(parent));
    Byte(entry + 5, static_cast<std::uint8_t>(sibling));
    Byte(entry + 6, static_cast<std::uint8_t>(child));
    Word(entry + 7, static_cast<std::uint16_t>(properties));
}

std::uint32_t Story_Builder::Property_Table(std::uint32_t address, std::string_view name,
                                            const std::vector<Property>& properties) {
    if (name.empty()) {
        // A nameless object gets a text length of 0. Encode would give one word of padding
        // instead.
        Byte(address++, 0);
    } else {
        const auto words = Encode(name);
        Byte(address++, static_cast<std::uint8_t>(words.size()));
        address = Put_Words(address, words);
    }
    for (const Property& property : properties) {
        // The size byte holds the length less one above the five-bit number: property 5 with two
        // bytes is 0x25. Data must therefore be 1 to 8 bytes long. The properties are written in
        // the order given, without sorting.
        Byte(address++,
             static_cast<std::uint8_t>((property.data.size() - 1) << 5 | property.number));
        for (const std::uint8_t byte : property.data)
            Byte(address++, byte);
    }
    // Property number 0 ends the list.
    Byte(address++, 0);
    return address;
}

void Story_Builder::Default_Property(unsigned number, std::uint16_t value) {
    Word(Objects + 2 * (number - 1), value);
}

void Story_Builder::Dictionary_Words(std::string_view separators,
                                     const std::vector<std::string>& words) {
    std::uint32_t address = Dictionary;
    Byte(address++, static_cast<std::uint8_t>(separators.size()));
    for (const char c : separators)
        Byte(address++, static_cast<std::uint8_t>(c));
    Byte(address++, 7);
    Word(address, static_cast<std::uint16_t>(words.size()));
    address += 2;
    for (const std::string& word : words) {
        // Six Z-characters of the word, as the player encodes typed words.
        std::vector<std::uint16_t> encoded = Encode(word.substr(0, 6));
        // Encode pads to whole words and may give more than six Z-characters, as capitals and
        // digits take several. Unpacking drops the end bit, so the list can be cut or padded to
        // exactly six and packed again with the mark on the second word. "go" becomes 12, 20, 5,
        // 5, 5, 5.
        std::vector<unsigned> z;
        for (const std::uint16_t w : encoded)
            z.insert(z.end(), {unsigned(w >> 10 & 31), unsigned(w >> 5 & 31), unsigned(w & 31)});
        z.resize(6, 5);
        const auto two = Pack(z);
        Word(address, two[0]);
        Word(address + 2, two[1]);
        // Four bytes of text and three data bytes, which are left as they were.
        address += 7;
    }
}

// Reads the separator count back from the image, so call it after Dictionary_Words. With one
// separator, entry 0 is at 0x605 and entry 1 at 0x60C.
std::uint32_t Story_Builder::Dictionary_Entry(std::size_t index) const {
    const std::uint32_t separators = bytes_.at(Dictionary);
    return Dictionary + 4 + separators + 7 * static_cast<std::uint32_t>(index);
}

void Story_Builder::Emit(std::uint8_t byte) {
    Byte(pc_++, byte);
}

void Story_Builder::Emit_Operand(const Operand& operand) {
    if (operand.type == Operand::LARGE) {
        Emit(static_cast<std::uint8_t>(operand.value >> 8));
        Emit(static_cast<std::uint8_t>(operand.value));
    } else {
        Emit(static_cast<std::uint8_t>(operand.value));
    }
}

// The short encoding has one type bit per operand, which can't express a large constant. Such
// operands, or a count other than two, take the variable form: LOADW with L and S starts with
// 0xCF.
Story_Builder& Story_Builder::Op2(unsigned number, std::vector<Operand> operands) {
    const bool long_form = operands.size() == 2 && operands[0].type != Operand::LARGE &&
                           operands[1].type != Operand::LARGE;
    if (!long_form) {
        Emit_Variable_Form(0xC0 | number, operands);
        return *this;
    }
    Emit(static_cast<std::uint8_t>(number | (operands[0].type == Operand::VARIABLE ? 0x40 : 0) |
                                   (operands[1].type == Operand::VARIABLE ? 0x20 : 0)));
    Emit_Operand(operands[0]);
    Emit_Operand(operands[1]);
    return *this;
}

Story_Builder& Story_Builder::Op1(unsigned number, Operand operand) {
    const unsigned type = operand.type == Operand::LARGE   ? 0
                          : operand.type == Operand::SMALL ? 1
                                                           : 2;
    Emit(static_cast<std::uint8_t>(0x80 | type << 4 | number));
    Emit_Operand(operand);
    return *this;
}

Story_Builder& Story_Builder::Op0(unsigned number) {
    Emit(static_cast<std::uint8_t>(0xB0 | number));
    return *this;
}

Story_Builder& Story_Builder::Var(unsigned number, std::vector<Operand> operands) {
    Emit_Variable_Form(0xE0 | number, operands);
    return *this;
}

// The type byte gives two bits per operand, first operand highest, with 3 for an absent one: L
// then S makes 0x1F. The count is checked before anything is emitted.
void Story_Builder::Emit_Variable_Form(unsigned opcode, const std::vector<Operand>& operands) {
    if (operands.size() > 4)
        throw std::logic_error("more than four operands");
    Emit(static_cast<std::uint8_t>(opcode));
    unsigned types = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        unsigned type = 3;
        if (i < operands.size())
            type = operands[i].type == Operand::LARGE   ? 0
                   : operands[i].type == Operand::SMALL ? 1
                                                        : 2;
        types = types << 2 | type;
    }
    Emit(static_cast<std::uint8_t>(types));
    for (const Operand& operand : operands)
        Emit_Operand(operand);
}

Story_Builder& Story_Builder::Raw(std::vector<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes)
        Emit(byte);
    return *this;
}

Story_Builder& Story_Builder::Store(std::uint8_t variable) {
    Emit(variable);
    return *this;
}

// Offsets 0 to 63 take one byte, marked by 0x40; others take 14 bits in two's complement.
// Branch(true, 1) is 0xC1, and Branch(true, -2) is 0xBF 0xFE.
Story_Builder& Story_Builder::Branch(bool condition, int offset) {
    const std::uint8_t on = condition ? 0x80 : 0;
    if (offset >= 0 && offset <= 63) {
        Emit(static_cast<std::uint8_t>(on | 0x40 | offset));
        return *this;
    }
    const unsigned bits = static_cast<unsigned>(offset) & 0x3FFF;
    Emit(static_cast<std::uint8_t>(on | bits >> 8));
    Emit(static_cast<std::uint8_t>(bits));
    return *this;
}

// Reserves the two-byte form because the distance isn't known yet. The returned address must go to
// Land; until then the offset is 0, which means return false.
std::uint32_t Story_Builder::Branch_Forward(bool condition) {
    const std::uint32_t at = pc_;
    Emit(condition ? 0x80 : 0);
    Emit(0);
    return at;
}

void Story_Builder::Land(std::uint32_t branch) {
    // The offset counts from the address after the two branch bytes, plus 2.
    const int offset = static_cast<int>(pc_) - static_cast<int>(branch + 2) + 2;
    const unsigned bits = static_cast<unsigned>(offset) & 0x3FFF;
    bytes_.at(branch) = static_cast<std::uint8_t>((bytes_.at(branch) & 0x80) | bits >> 8);
    bytes_.at(branch + 1) = static_cast<std::uint8_t>(bits);
}

Story_Builder& Story_Builder::Text(std::string_view text) {
    pc_ = Put_Words(pc_, Encode(text));
    return *this;
}

std::uint16_t Story_Builder::Routine(std::vector<std::uint16_t> locals) {
    // A packed address is half the byte address, so a routine must start on an even one: from
    // 0x811 it moves to 0x812 and returns 0x409.
    if (pc_ % 2 != 0)
        Emit(0);
    const std::uint32_t address = pc_;
    Emit(static_cast<std::uint8_t>(locals.size()));
    for (const std::uint16_t value : locals) {
        Emit(static_cast<std::uint8_t>(value >> 8));
        Emit(static_cast<std::uint8_t>(value));
    }
    return static_cast<std::uint16_t>(address / 2);
}

void Story_Builder::One_Room(const std::vector<std::string>& words) {
    Dictionary_Words(".", words);
    Property_Table(Property_Tables, "West of House", {});
    Object(1, 0, 0, 0, Property_Tables);
    Word(Globals, 1);
    Word(Globals + 4, 1);
    // The first byte of each buffer is its capacity, which the interpreter reads before filling
    // it.
    Byte(Text_Buffer, 20);
    Byte(Parse_Buffer, 2);
}

Story_Builder& Story_Builder::Read_Command() {
    Var(Op::SREAD, {L(Text_Buffer), L(Parse_Buffer)});
    // Word 1 of the parse buffer is the first token's dictionary address, or 0 for an unknown
    // word. The store byte must directly follow the operands.
    return Op2(Op::LOADW, {L(Parse_Buffer), S(1)}).Store(Stack);
}

// Call One_Room with "look" and "quit", in that order, first: the entry addresses are built into
// the code as constants. Each JE pops the value that Read_Command pushed.
void Look_Then_Quit(Story_Builder& b) {
    b.Read_Command();
    b.Op2(Op::JE, {V(Stack), L(static_cast<std::uint16_t>(b.Dictionary_Entry(0)))});
    const std::uint32_t not_look = b.Branch_Forward(false);
    b.Op0(Op::PRINT).Text("You see a small house.\n");
    b.Land(not_look);
    b.Op2(Op::STORE, {S(Global(2)), S(2)});
    b.Op0(Op::PRINT).Text(">");
    b.Read_Command();
    b.Op2(Op::JE, {V(Stack), L(static_cast<std::uint16_t>(b.Dictionary_Entry(1)))});
    const std::uint32_t not_quit = b.Branch_Forward(false);
    b.Op0(Op::PRINT).Text("Bye.");
    b.Op0(Op::QUIT);
    b.Land(not_quit);
    b.Op0(Op::PRINT).Text("What?");
    b.Op0(Op::QUIT);
}

// Call this last, since a later write from byte 64 on makes the checksum stale. The header is left
// out of the sum, so setting these two words doesn't change it.
void Story_Builder::Seal() {
    Word(26, static_cast<std::uint16_t>(bytes_.size() / 2));
    std::uint32_t sum = 0;
    for (std::size_t i = 64; i < bytes_.size(); ++i)
        sum += bytes_[i];
    Word(28, static_cast<std::uint16_t>(sum));
}

} // namespace Vorn::Murlow_Tests
