// Decoding and executing version-3 instructions. Operand values are unsigned 16-bit words;
// where the instruction is signed they are taken as two's complement.
#include "programs/murlow/z_machine_execution.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "programs/murlow/z_machine.hpp"
#include "programs/murlow/z_machine_dictionary.hpp"
#include "programs/murlow/z_machine_objects.hpp"
#include "programs/murlow/z_machine_text.hpp"

namespace Vorn::Z_Machine::Execution {

namespace {

namespace Offsets = Vorn::Z_Machine::Memory;

enum class Form { TWO_OP, ONE_OP, ZERO_OP, VAR };

enum Operand_Type : unsigned { LARGE_CONSTANT = 0, SMALL_CONSTANT = 1, VARIABLE = 2, OMITTED = 3 };

constexpr unsigned Status_Name_Length = 80;

std::int16_t Signed(std::uint16_t value) {
    return static_cast<std::int16_t>(value);
}

std::uint16_t Word(std::int32_t value) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFF);
}

[[noreturn]] void Unsupported_Opcode(Form form, unsigned number) {
    static constexpr const char* names[] = {"2OP", "1OP", "0OP", "VAR"};
    throw Machine_Error(std::string("opcode ") + names[static_cast<int>(form)] + Image(number) +
                        ", which version 3 hasn't got");
}

void Set_Flags_1(Z_Machine::Memory::Story_Memory& memory) {
    // Status line and screen splitting available, variable-pitch font not the default.
    const unsigned flags = memory.Read_Byte(Offsets::Flags_1_Offset);
    memory.Write_Byte(Offsets::Flags_1_Offset, static_cast<std::uint8_t>((flags & 0x8F) | 0x20));
}

void Reset_Machine(Machine& machine) {
    machine.Stacks.Reset();
    machine.PC = machine.Memory.Read_Word(Offsets::Initial_PC_Offset);
    machine.Stream_3_Depth = 0;
    machine.Screen_Output = true;
    machine.Running = true;
    Set_Flags_1(machine.Memory);
}

// The longest version-3 instruction without inline text: opcode, operand types, four large
// constants, a store byte and two branch bytes.
constexpr std::uint32_t Longest_Instruction = 13;

class Executor {
  public:
    Executor(Machine& machine, Io::Screen& screen)
        : m_(machine), screen_(screen), data_(machine.Memory.Data()),
          length_(static_cast<std::uint32_t>(machine.Memory.Story_Length())),
          index_(machine.Decoded.Index.data()),
          indexed_(static_cast<std::uint32_t>(machine.Decoded.Index.size())),
          forms_(machine.Decoded.Forms.data()) {}

    // Executes one instruction; true when it ran from its decoded form (which never stops the
    // machine).
    bool Execute();
    void Run_On() { run_ = true; }

    // The operation of an instruction of a form (as Form numbers them) and number, by the
    // form * 32 + number that Operations indexes.
    template <unsigned Code> static void Operation(Executor& executor) {
        executor.Execute_Form(Code / 32, Code % 32);
    }

  private:
    void Execute_Read();
    std::uint32_t Decode(std::uint32_t address);
    void Execute_Decoded(const Decoded_Instruction& decoded);
    void Execute_Form(unsigned form, unsigned number);
    // An instruction that lies wholly inside the story (nearly all of them: the test is made
    // once per instruction) is read without testing each byte.
    [[gnu::always_inline]] std::uint8_t Next_Byte() {
        if (whole_)
            return data_[m_.PC++];
        const std::uint8_t byte = m_.Memory.Read_Byte(m_.PC);
        ++m_.PC;
        return byte;
    }

    [[gnu::always_inline]] std::uint16_t Next_Word() {
        if (whole_) {
            const auto word = static_cast<std::uint16_t>(data_[m_.PC] << 8 | data_[m_.PC + 1]);
            m_.PC += 2;
            return word;
        }
        const std::uint16_t word = m_.Memory.Read_Word(m_.PC);
        m_.PC += 2;
        return word;
    }

    [[gnu::always_inline]] void Decode_Operand(unsigned type);
    void Decode_Operands(std::uint8_t types);

    // Variables: 0 the stack, 1 .. 15 locals, 16 .. 255 globals.
    std::uint32_t Global_Address(unsigned variable) const;
    [[gnu::always_inline]] std::uint16_t Read_Variable(unsigned variable);
    [[gnu::always_inline]] void Write_Variable(unsigned variable, std::uint16_t value);
    // The forms of instructions that name a variable: variable 0 is the top of the stack,
    // read and replaced in place.
    [[gnu::always_inline]] std::uint16_t Read_In_Place(unsigned variable);
    [[gnu::always_inline]] void Write_In_Place(unsigned variable, std::uint16_t value);
    unsigned Variable_Operand() const { return operands_[0] & 0xFF; }

    // The store byte of the instruction being executed.
    std::uint8_t Store_Variable() { return decoded_ != nullptr ? decoded_->Store : Next_Byte(); }
    [[gnu::always_inline]] void Store(std::uint16_t value) {
        Write_Variable(Store_Variable(), value);
    }
    [[gnu::always_inline]] void Branch(bool outcome);
    void Jump_By(std::int32_t offset);
    void Return(std::uint16_t value);
    void Call();

    void Output(std::uint16_t code);
    // Prints the string at the address; gives the address after it.
    std::uint32_t Print_String(std::uint32_t address);
    void Print_Text(const std::string& text);
    void Show_Status();
    void Read_Input(std::uint32_t text_buffer, std::uint32_t parse_buffer);
    void Save();
    void Restore();
    void Restart();
    template <typename Change> void Keeping_Player_Flags(Change change);
    void Output_Stream(std::int16_t number, std::uint32_t table);

    unsigned Object(unsigned index) const;
    unsigned Attribute(unsigned index) const;
    unsigned Property(unsigned index, unsigned lowest) const;

    // Inline everywhere: an operation of a known form and number (Operation below) is then
    // the one case it runs, with no switch.
    [[gnu::always_inline]] void Two_Op(unsigned number);
    [[gnu::always_inline]] void One_Op(unsigned number);
    [[gnu::always_inline]] void Zero_Op(unsigned number);
    [[gnu::always_inline]] void Var_Op(unsigned number);

    Machine& m_;
    Io::Screen& screen_;
    const std::uint8_t* data_;
    std::uint32_t length_;
    // The decoded code: its index stays where it is for the whole run, its forms move when one
    // is added.
    std::uint32_t* index_;
    std::uint32_t indexed_;
    const Decoded_Instruction* forms_;
    bool whole_ = false;
    // The decoded form of the instruction being executed, when it has one.
    const Decoded_Instruction* decoded_ = nullptr;
    // Running on (not one step): a jump that follows an instruction is taken with it.
    bool run_ = false;
    std::array<std::uint16_t, 4> operands_{};
    unsigned count_ = 0;
};

inline void Executor::Decode_Operand(unsigned type) {
    std::uint16_t value = 0;
    if (type == LARGE_CONSTANT)
        value = Next_Word();
    else if (type == SMALL_CONSTANT)
        value = Next_Byte();
    else
        value = Read_Variable(Next_Byte());
    operands_[count_++] = value;
}

void Executor::Decode_Operands(std::uint8_t types) {
    for (int shift = 6; shift >= 0; shift -= 2) {
        const unsigned type = types >> shift & 3;
        if (type == OMITTED)
            return;
        Decode_Operand(type);
    }
}

std::uint32_t Executor::Global_Address(unsigned variable) const {
    // The header lies inside every story that loaded.
    const std::uint32_t table =
        data_[Offsets::Globals_Offset] << 8 | data_[Offsets::Globals_Offset + 1];
    return table + 2 * (variable - 16);
}

inline std::uint16_t Executor::Read_Variable(unsigned variable) {
    if (variable == 0)
        return m_.Stacks.Pop();
    if (variable < 16)
        return m_.Stacks.Local(variable);
    return m_.Memory.Read_Word(Global_Address(variable));
}

inline void Executor::Write_Variable(unsigned variable, std::uint16_t value) {
    if (variable == 0)
        m_.Stacks.Push(value);
    else if (variable < 16)
        m_.Stacks.Set_Local(variable, value);
    else
        m_.Memory.Write_Word(Global_Address(variable), value);
}

inline std::uint16_t Executor::Read_In_Place(unsigned variable) {
    return variable == 0 ? m_.Stacks.Peek() : Read_Variable(variable);
}

inline void Executor::Write_In_Place(unsigned variable, std::uint16_t value) {
    if (variable == 0)
        m_.Stacks.Set_Top(value);
    else
        Write_Variable(variable, value);
}

inline void Executor::Branch(bool outcome) {
    bool condition = false;
    std::int32_t offset = 0;
    if (decoded_ != nullptr) {
        if (outcome != decoded_->Condition)
            return;
        if (decoded_->Target_Known) {
            m_.PC = decoded_->Target;
            return;
        }
        condition = outcome;
        offset = decoded_->Offset;
    } else {
        const std::uint8_t first = Next_Byte();
        condition = (first & 0x80) != 0;
        offset = first & 0x3F;
        if ((first & 0x40) == 0) {
            offset = offset << 8 | Next_Byte();
            if (offset >= 0x2000)
                offset -= 0x4000;
        }
    }
    if (outcome != condition)
        return;
    if (offset == 0 || offset == 1)
        Return(static_cast<std::uint16_t>(offset));
    else
        Jump_By(offset);
}

void Executor::Jump_By(std::int32_t offset) {
    const std::int64_t target = static_cast<std::int64_t>(m_.PC) + offset - 2;
    if (target < 0 || target > Last_Address)
        throw Machine_Error("a jump outside the story");
    m_.PC = static_cast<std::uint32_t>(target);
}

void Executor::Return(std::uint16_t value) {
    const Stacks::Frame frame = Stacks::Return_From_Routine(m_.Stacks);
    m_.PC = frame.Return_Address;
    Write_Variable(frame.Store_Variable, value);
}

void Executor::Call() {
    const std::uint16_t packed = operands_[0];
    if (packed == 0) {
        Store(0);
        return;
    }
    const std::uint32_t address = 2u * packed;
    const unsigned locals = m_.Memory.Read_Byte(address);
    if (locals > Stacks::Most_Locals)
        throw Machine_Error("a routine at " + Hex_Image(address) + " with" + Image(locals) +
                            " locals");
    Stacks::Frame frame;
    frame.Local_Count = static_cast<std::uint8_t>(locals);
    for (unsigned i = 0; i < locals; ++i)
        frame.Locals[i] = m_.Memory.Read_Word(address + 1 + 2 * i);
    const unsigned arguments = count_ - 1;
    for (unsigned i = 0; i < arguments && i < locals; ++i)
        frame.Locals[i] = operands_[i + 1];
    frame.Store_Variable = Store_Variable();
    frame.Return_Address = m_.PC;
    m_.Stacks.Call_Routine(frame);
    m_.PC = address + 1 + 2 * locals;
}

void Executor::Output(std::uint16_t code) {
    if (m_.Stream_3_Depth > 0) {
        const std::uint32_t table = m_.Stream_3_Tables[m_.Stream_3_Depth];
        const std::uint16_t count = m_.Memory.Read_Word(table);
        m_.Memory.Write_Byte(table + 2 + count, static_cast<std::uint8_t>(code & 0xFF));
        m_.Memory.Write_Word(table, static_cast<std::uint16_t>(count + 1));
        return;
    }
    if (m_.Screen_Output)
        screen_.Put_Character(code);
}

std::uint32_t Executor::Print_String(std::uint32_t address) {
    return Text::Decode(m_.Memory, address, [this](std::uint16_t code) { Output(code); });
}

void Executor::Print_Text(const std::string& text) {
    for (const char character : text)
        Output(static_cast<unsigned char>(character));
}

void Executor::Show_Status() {
    const std::uint16_t location = m_.Memory.Read_Word(Global_Address(16));
    std::string name;
    if (location >= 1 && location <= 255) {
        const std::uint32_t address = Objects::Short_Name_Address(m_.Memory, location);
        if (address != 0)
            Text::Decode(m_.Memory, address, [&name](std::uint16_t code) {
                if (name.size() >= Status_Name_Length)
                    return;
                const bool shown = (code >= 32 && code <= 126) || (code >= 160 && code <= 255);
                name.push_back(static_cast<char>(shown ? code : '?'));
            });
    }
    const bool hours = (m_.Memory.Read_Byte(Offsets::Flags_1_Offset) & 2) != 0;
    screen_.Show_Status(
        name, hours ? Io::Status_Kind::HOURS_AND_MINUTES : Io::Status_Kind::SCORE_AND_MOVES,
        Signed(m_.Memory.Read_Word(Global_Address(17))),
        Signed(m_.Memory.Read_Word(Global_Address(18))));
}

void Executor::Read_Input(std::uint32_t text_buffer, std::uint32_t parse_buffer) {
    Show_Status();
    const unsigned most = std::max<unsigned>(m_.Memory.Read_Byte(text_buffer), 1) - 1;
    std::array<char, 255> line{};
    const std::size_t typed =
        std::min<std::size_t>(screen_.Read_Line(std::span(line.data(), most)), most);
    for (std::size_t i = 0; i < typed; ++i) {
        char character = line[i];
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
        m_.Memory.Write_Byte(text_buffer + 1 + static_cast<std::uint32_t>(i),
                             static_cast<std::uint8_t>(character));
    }
    m_.Memory.Write_Byte(text_buffer + 1 + static_cast<std::uint32_t>(typed), 0);
    Dictionary::Tokenise(m_.Memory, text_buffer, parse_buffer);
}

void Executor::Save() {
    // The saved place is the branch byte, so that a restore goes on as if this save had
    // just succeeded.
    m_.Snapshot.Save(m_.Memory, m_.Stacks, m_.PC);
    Branch(true);
}

// Changes dynamic memory as a whole, keeping the transcript and fixed-pitch bits of Flags 2:
// they belong to the player, not to the saved or the starting game.
template <typename Change> void Executor::Keeping_Player_Flags(Change change) {
    const unsigned kept = m_.Memory.Read_Byte(Offsets::Flags_2_Offset) & 3;
    change();
    const unsigned flags = m_.Memory.Read_Byte(Offsets::Flags_2_Offset);
    m_.Memory.Write_Byte(Offsets::Flags_2_Offset, static_cast<std::uint8_t>((flags & ~3u) | kept));
}

void Executor::Restore() {
    if (!m_.Snapshot.Has_Snapshot()) {
        Branch(false);
        return;
    }
    Keeping_Player_Flags([this] { m_.PC = m_.Snapshot.Restore(m_.Memory, m_.Stacks); });
    Branch(true);
}

void Executor::Restart() {
    Keeping_Player_Flags([this] { m_.Memory.Reset_Dynamic(); });
    Reset_Machine(m_);
}

void Executor::Output_Stream(std::int16_t number, std::uint32_t table) {
    switch (number) {
    case 1:
        m_.Screen_Output = true;
        return;
    case -1:
        m_.Screen_Output = false;
        return;
    case 3:
        if (m_.Stream_3_Depth == Deepest_Stream_3)
            throw Machine_Error("output stream 3 is nested too deeply");
        m_.Memory.Write_Word(table, 0);
        m_.Stream_3_Tables[++m_.Stream_3_Depth] = table;
        return;
    case -3:
        if (m_.Stream_3_Depth > 0)
            --m_.Stream_3_Depth;
        return;
    default:
        return;
    }
}

unsigned Executor::Object(unsigned index) const {
    const unsigned object = operands_[index];
    if (object > 255)
        throw Machine_Error("object" + Image(object));
    return object;
}

unsigned Executor::Attribute(unsigned index) const {
    const unsigned attribute = operands_[index];
    if (attribute > 31)
        throw Machine_Error("attribute" + Image(attribute));
    return attribute;
}

unsigned Executor::Property(unsigned index, unsigned lowest) const {
    const unsigned property = operands_[index];
    if (property < lowest || property > 31)
        throw Machine_Error("property" + Image(property));
    return property;
}

inline void Executor::Two_Op(unsigned number) {
    const std::uint16_t a = operands_[0];
    const std::uint16_t b = operands_[1];
    switch (number) {
    case 1: // je
        Branch(count_ >= 2 && (a == b || (count_ >= 3 && a == operands_[2]) ||
                               (count_ >= 4 && a == operands_[3])));
        return;
    case 2: // jl
        Branch(Signed(a) < Signed(b));
        return;
    case 3: // jg
        Branch(Signed(a) > Signed(b));
        return;
    case 4: { // dec_chk
        const std::int16_t value = Signed(Word(Signed(Read_In_Place(Variable_Operand())) - 1));
        Write_In_Place(Variable_Operand(), Word(value));
        Branch(value < Signed(b));
        return;
    }
    case 5: { // inc_chk
        const std::int16_t value = Signed(Word(Signed(Read_In_Place(Variable_Operand())) + 1));
        Write_In_Place(Variable_Operand(), Word(value));
        Branch(value > Signed(b));
        return;
    }
    case 6: // jin
        Branch(Objects::Parent(m_.Memory, Object(0)) == b);
        return;
    case 7: // test
        Branch((a & b) == b);
        return;
    case 8: // or
        Store(a | b);
        return;
    case 9: // and
        Store(a & b);
        return;
    case 10: // test_attr
        Branch(Objects::Test_Attribute(m_.Memory, Object(0), Attribute(1)));
        return;
    case 11: // set_attr
        Objects::Set_Attribute(m_.Memory, Object(0), Attribute(1), true);
        return;
    case 12: // clear_attr
        Objects::Set_Attribute(m_.Memory, Object(0), Attribute(1), false);
        return;
    case 13: // store
        Write_In_Place(Variable_Operand(), b);
        return;
    case 14: // insert_obj
        Objects::Insert_Object(m_.Memory, Object(0), Object(1));
        return;
    case 15: // loadw
        Store(m_.Memory.Read_Word((a + 2u * b) & 0xFFFF));
        return;
    case 16: // loadb
        Store(m_.Memory.Read_Byte((a + b) & 0xFFFFu));
        return;
    case 17: // get_prop
        Store(Objects::Get_Property(m_.Memory, Object(0), Property(1, 1)));
        return;
    case 18: // get_prop_addr
        Store(static_cast<std::uint16_t>(
            Objects::Property_Address(m_.Memory, Object(0), Property(1, 1))));
        return;
    case 19: // get_next_prop
        Store(static_cast<std::uint16_t>(
            Objects::Next_Property(m_.Memory, Object(0), Property(1, 0))));
        return;
    case 20: // add
        Store(Word(Signed(a) + Signed(b)));
        return;
    case 21: // sub
        Store(Word(Signed(a) - Signed(b)));
        return;
    case 22: // mul
        Store(Word(Signed(a) * Signed(b)));
        return;
    case 23: // div
        if (b == 0)
            throw Machine_Error("division by zero");
        Store(Word(Signed(a) / Signed(b)));
        return;
    case 24: // mod
        if (b == 0)
            throw Machine_Error("division by zero");
        Store(Word(Signed(a) % Signed(b)));
        return;
    default:
        Unsupported_Opcode(Form::TWO_OP, number);
    }
}

inline void Executor::One_Op(unsigned number) {
    const std::uint16_t a = operands_[0];
    switch (number) {
    case 0: // jz
        Branch(a == 0);
        return;
    case 1: { // get_sibling
        const std::uint8_t sibling = Objects::Sibling(m_.Memory, Object(0));
        Store(sibling);
        Branch(sibling != 0);
        return;
    }
    case 2: { // get_child
        const std::uint8_t child = Objects::Child(m_.Memory, Object(0));
        Store(child);
        Branch(child != 0);
        return;
    }
    case 3: // get_parent
        Store(Objects::Parent(m_.Memory, Object(0)));
        return;
    case 4: // get_prop_len
        Store(static_cast<std::uint16_t>(Objects::Property_Length(m_.Memory, a)));
        return;
    case 5: // inc
        Write_In_Place(Variable_Operand(),
                       static_cast<std::uint16_t>(Read_In_Place(Variable_Operand()) + 1));
        return;
    case 6: // dec
        Write_In_Place(Variable_Operand(),
                       static_cast<std::uint16_t>(Read_In_Place(Variable_Operand()) - 1));
        return;
    case 7: // print_addr
        Print_String(a);
        return;
    case 9: // remove_obj
        Objects::Remove_Object(m_.Memory, Object(0));
        return;
    case 10: { // print_obj
        const std::uint32_t address = Objects::Short_Name_Address(m_.Memory, Object(0));
        if (address != 0)
            Print_String(address);
        return;
    }
    case 11: // ret
        Return(a);
        return;
    case 12: // jump
        if (decoded_ != nullptr && decoded_->Target_Known)
            m_.PC = decoded_->Target;
        else
            Jump_By(Signed(a));
        return;
    case 13: // print_paddr
        Print_String(2u * a);
        return;
    case 14: // load
        Store(Read_In_Place(Variable_Operand()));
        return;
    case 15: // not
        Store(static_cast<std::uint16_t>(~a));
        return;
    default:
        Unsupported_Opcode(Form::ONE_OP, number);
    }
}

inline void Executor::Zero_Op(unsigned number) {
    switch (number) {
    case 0: // rtrue
        Return(1);
        return;
    case 1: // rfalse
        Return(0);
        return;
    case 2: // print
        m_.PC = Print_String(m_.PC);
        return;
    case 3: // print_ret
        m_.PC = Print_String(m_.PC);
        Output(13);
        Return(1);
        return;
    case 4: // nop
        return;
    case 5:
        Save();
        return;
    case 6:
        Restore();
        return;
    case 7:
        Restart();
        return;
    case 8: // ret_popped
        Return(m_.Stacks.Pop());
        return;
    case 9: // pop
        m_.Stacks.Pop();
        return;
    case 10: // quit
        m_.Running = false;
        return;
    case 11: // new_line
        Output(13);
        return;
    case 12:
        Show_Status();
        return;
    case 13: // verify
        Branch((m_.Memory.Checksum() & 0xFFFF) == m_.Memory.Read_Word(Offsets::Checksum_Offset));
        return;
    case 15: // piracy
        Branch(true);
        return;
    default:
        Unsupported_Opcode(Form::ZERO_OP, number);
    }
}

inline void Executor::Var_Op(unsigned number) {
    const std::uint16_t a = operands_[0];
    const std::uint16_t b = operands_[1];
    const std::uint16_t c = operands_[2];
    switch (number) {
    case 0:
        Call();
        return;
    case 1: // storew
        m_.Memory.Write_Word((a + 2u * b) & 0xFFFF, c);
        return;
    case 2: // storeb
        m_.Memory.Write_Byte((a + b) & 0xFFFFu, static_cast<std::uint8_t>(c & 0xFF));
        return;
    case 3: // put_prop
        Objects::Put_Property(m_.Memory, Object(0), Property(1, 1), c);
        return;
    case 4: // sread
        Read_Input(a, b);
        return;
    case 5: // print_char
        Output(a & 0x3FF);
        return;
    case 6: // print_num
        Print_Text(std::to_string(Signed(a)));
        return;
    case 7: { // random
        const std::int16_t range = Signed(a);
        if (range < 0) {
            m_.Random.Set_Seed(static_cast<std::uint32_t>(-static_cast<std::int32_t>(range)));
            Store(0);
        } else if (range == 0) {
            m_.Random.Randomise();
            Store(0);
        } else {
            Store(static_cast<std::uint16_t>(m_.Random.Random(static_cast<std::uint32_t>(range))));
        }
        return;
    }
    case 8: // push
        m_.Stacks.Push(a);
        return;
    case 9: { // pull
        const std::uint16_t value = m_.Stacks.Pop();
        Write_In_Place(Variable_Operand(), value);
        return;
    }
    case 10:
        screen_.Split_Window(a);
        return;
    case 11:
        screen_.Set_Window(a != 0 ? Io::Window::UPPER : Io::Window::LOWER);
        return;
    case 19:
        Output_Stream(Signed(a), b);
        return;
    case 20: // input_stream
        return;
    case 21:
        screen_.Sound_Effect(a);
        return;
    default:
        Unsupported_Opcode(Form::VAR, number);
    }
}

[[gnu::always_inline]] inline void Executor::Execute_Form(unsigned form, unsigned number) {
    switch (static_cast<Form>(form)) {
    case Form::TWO_OP:
        Two_Op(number);
        return;
    case Form::ONE_OP:
        One_Op(number);
        return;
    case Form::ZERO_OP:
        Zero_Op(number);
        return;
    case Form::VAR:
        Var_Op(number);
        return;
    }
}

bool Executor::Execute() {
    const std::uint32_t address = m_.PC;
    if (address < indexed_) {
        std::uint32_t form = index_[address];
        if (form == 0) {
            form = index_[address] = Decode(address);
            forms_ = m_.Decoded.Forms.data();
        }
        if (form != Decoded_Code::Not_Decoded) {
            Execute_Decoded(forms_[form - 1]);
            return true;
        }
    }
    Execute_Read();
    return false;
}

void Executor::Execute_Read() {
    const std::uint32_t address = m_.PC;
    decoded_ = nullptr;
    operands_ = {};
    count_ = 0;
    whole_ = address < length_ && length_ - address >= Longest_Instruction;
    const std::uint8_t opcode = Next_Byte();
    if (opcode < 0x80) {
        Decode_Operand((opcode & 0x40) != 0 ? VARIABLE : SMALL_CONSTANT);
        Decode_Operand((opcode & 0x20) != 0 ? VARIABLE : SMALL_CONSTANT);
        Two_Op(opcode & 31);
        return;
    }
    if (opcode < 0xC0) {
        const unsigned type = opcode >> 4 & 3;
        if (type == OMITTED) {
            Zero_Op(opcode & 15);
            return;
        }
        Decode_Operand(type);
        One_Op(opcode & 15);
        return;
    }
    Decode_Operands(Next_Byte());
    if ((opcode & 0x20) != 0)
        Var_Op(opcode & 31);
    else
        Two_Op(opcode & 31);
}

template <std::size_t... Codes>
constexpr std::array<void (*)(Executor&), sizeof...(Codes)>
Operation_Table(std::index_sequence<Codes...>) {
    return {&Executor::Operation<Codes>...};
}

// One entry per operation, so that a decoded instruction runs its own with one call.
constexpr std::array<void (*)(Executor&), 128> Operations =
    Operation_Table(std::make_index_sequence<128>());

// The operands come from the decoded form, the operands not given as 0 among them; its variable
// operands are read in order, from the first.
[[gnu::always_inline]] inline void Executor::Execute_Decoded(const Decoded_Instruction& decoded) {
    count_ = decoded.Count;
    operands_ = decoded.Values;
    for (unsigned variables = decoded.Variables; variables != 0; variables &= variables - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(variables));
        operands_[i] = Read_Variable(decoded.Values[i]);
    }
    m_.PC = run_ ? decoded.Onward : decoded.Next;
    decoded_ = &decoded;
    // The operations stories run most are cases of their own here, each its one case of the
    // form's operations; the rest are called through the table.
    constexpr auto two = [](unsigned number) { return number; };
    constexpr auto one = [](unsigned number) { return 32 + number; };
    constexpr auto zero = [](unsigned number) { return 64 + number; };
    constexpr auto var = [](unsigned number) { return 96 + number; };
    switch (decoded.Operation) {
    case two(1): // je
        return Two_Op(1);
    case two(2): // jl
        return Two_Op(2);
    case two(3): // jg
        return Two_Op(3);
    case two(4): // dec_chk
        return Two_Op(4);
    case two(5): // inc_chk
        return Two_Op(5);
    case two(6): // jin
        return Two_Op(6);
    case two(7): // test
        return Two_Op(7);
    case two(9): // and
        return Two_Op(9);
    case two(10): // test_attr
        return Two_Op(10);
    case two(13): // store
        return Two_Op(13);
    case two(15): // loadw
        return Two_Op(15);
    case two(16): // loadb
        return Two_Op(16);
    case two(17): // get_prop
        return Two_Op(17);
    case two(20): // add
        return Two_Op(20);
    case two(21): // sub
        return Two_Op(21);
    case two(22): // mul
        return Two_Op(22);
    case one(0): // jz
        return One_Op(0);
    case one(1): // get_sibling
        return One_Op(1);
    case one(2): // get_child
        return One_Op(2);
    case one(3): // get_parent
        return One_Op(3);
    case one(5): // inc
        return One_Op(5);
    case one(6): // dec
        return One_Op(6);
    case one(11): // ret
        return One_Op(11);
    case one(12): // jump
        return One_Op(12);
    case one(14): // load
        return One_Op(14);
    case zero(0): // rtrue
        return Zero_Op(0);
    case zero(1): // rfalse
        return Zero_Op(1);
    case zero(8): // ret_popped
        return Zero_Op(8);
    case var(0): // call
        return Var_Op(0);
    case var(1): // storew
        return Var_Op(1);
    case var(2): // storeb
        return Var_Op(2);
    case var(8): // push
        return Var_Op(8);
    case var(9): // pull
        return Var_Op(9);
    default:
        return Operations[decoded.Operation](*this);
    }
}

// What an instruction kept in decoded form has after its operands: a store byte, branch bytes.
struct Tail {
    bool Kept = false;
    bool Store = false;
    bool Branch = false;
};

// The instructions kept in decoded form: those that neither read inline text nor use the
// program counter but to go on, return, call or branch (save, restore, restart, quit, reading
// and the window and stream instructions run as they are read, every time).
Tail Tail_Of(Form form, unsigned number) {
    switch (form) {
    case Form::TWO_OP:
        if (number < 1 || number > 24)
            return {};
        return {true, number == 8 || number == 9 || number >= 15, number <= 7 || number == 10};
    case Form::ONE_OP:
        if (number == 8)
            return {};
        return {true, (number >= 1 && number <= 4) || number >= 14, number <= 2};
    case Form::ZERO_OP:
        return {number == 0 || number == 1 || number == 4 || number == 8 || number == 9 ||
                    number == 11,
                false, false};
    case Form::VAR:
        return {number <= 3 || (number >= 5 && number <= 9), number == 0 || number == 7, false};
    }
    return {};
}

// Decodes the instruction at an address of static memory and keeps it; gives the number of its
// decoded form, or Not_Decoded for one that runs as it is read.
std::uint32_t Executor::Decode(std::uint32_t address) {
    if (length_ - address < Longest_Instruction)
        return Decoded_Code::Not_Decoded;
    Decoded_Instruction decoded;
    std::uint32_t at = address;
    const std::uint8_t opcode = data_[at++];
    Form form = Form::VAR;
    std::uint8_t types = 0;
    if (opcode < 0x80) {
        form = Form::TWO_OP;
        types = static_cast<std::uint8_t>(((opcode & 0x40) != 0 ? VARIABLE : SMALL_CONSTANT) << 6 |
                                          ((opcode & 0x20) != 0 ? VARIABLE : SMALL_CONSTANT) << 4 |
                                          0x0F);
        decoded.Number = opcode & 31;
    } else if (opcode < 0xC0) {
        form = (opcode >> 4 & 3) == OMITTED ? Form::ZERO_OP : Form::ONE_OP;
        types = static_cast<std::uint8_t>((opcode >> 4 & 3) << 6 | 0x3F);
        decoded.Number = opcode & 15;
    } else {
        form = (opcode & 0x20) != 0 ? Form::VAR : Form::TWO_OP;
        types = data_[at++];
        decoded.Number = opcode & 31;
    }
    const Tail tail = Tail_Of(form, decoded.Number);
    if (!tail.Kept)
        return Decoded_Code::Not_Decoded;
    decoded.Form = static_cast<std::uint8_t>(form);
    for (int shift = 6; shift >= 0; shift -= 2) {
        const unsigned type = types >> shift & 3;
        if (type == OMITTED)
            break;
        std::uint16_t value = data_[at++];
        if (type == LARGE_CONSTANT)
            value = static_cast<std::uint16_t>(value << 8 | data_[at++]);
        if (type == VARIABLE)
            decoded.Variables |= static_cast<std::uint8_t>(1u << decoded.Count);
        decoded.Values[decoded.Count++] = value;
    }
    if (tail.Store)
        decoded.Store = data_[at++];
    if (tail.Branch) {
        const std::uint8_t first = data_[at++];
        decoded.Condition = (first & 0x80) != 0;
        std::int32_t offset = first & 0x3F;
        if ((first & 0x40) == 0) {
            offset = offset << 8 | data_[at++];
            if (offset >= 0x2000)
                offset -= 0x4000;
        }
        decoded.Offset = static_cast<std::int16_t>(offset);
    }
    decoded.Next = at;
    // Where a branch or a jump by a constant goes, worked out here when it lies in the story's
    // address range (else the jump itself fails, every time it is taken).
    std::int64_t target = -1;
    if (tail.Branch && decoded.Offset != 0 && decoded.Offset != 1)
        target = std::int64_t{at} + decoded.Offset - 2;
    if (form == Form::ONE_OP && decoded.Number == 12 && decoded.Variables == 0)
        target = std::int64_t{at} + static_cast<std::int16_t>(decoded.Values[0]) - 2;
    if (target >= 0 && target <= Last_Address) {
        decoded.Target = static_cast<std::uint32_t>(target);
        decoded.Target_Known = true;
    }
    // A jump by a constant that follows in static memory is where the story goes on: a run
    // goes there at once (a jump does nothing else, and such a jump cannot fail).
    decoded.Onward = at;
    if (at < length_ && length_ - at >= 3 && (data_[at] == 0x8C || data_[at] == 0x9C)) {
        const bool large = data_[at] == 0x8C;
        const std::int32_t offset =
            large ? static_cast<std::int16_t>(data_[at + 1] << 8 | data_[at + 2]) : data_[at + 1];
        const std::int64_t onward = std::int64_t{at} + (large ? 3 : 2) + offset - 2;
        if (onward >= 0 && onward <= Last_Address)
            decoded.Onward = static_cast<std::uint32_t>(onward);
    }
    decoded.Operation = static_cast<std::uint8_t>(decoded.Form * 32u + decoded.Number);
    m_.Decoded.Forms.push_back(decoded);
    return static_cast<std::uint32_t>(m_.Decoded.Forms.size());
}

} // namespace

void Start(Machine& machine, std::span<const std::uint8_t> story, std::uint32_t seed) {
    machine.Running = false;
    // A snapshot of an earlier story must never be restored into this one.
    machine.Snapshot = Vorn::Z_Machine::Snapshots::Snapshot{};
    machine.Decoded = Decoded_Code{};
    machine.Memory.Load_Story(story);
    // Only static memory never changes: its instructions are the ones decoded once.
    const std::size_t static_base = machine.Memory.Dynamic_Length();
    machine.Decoded.Index.assign(machine.Memory.Story_Length(), 0);
    std::fill_n(machine.Decoded.Index.begin(), static_base, Decoded_Code::Not_Decoded);
    machine.Random.Initialise(seed);
    Reset_Machine(machine);
}

namespace {

// Executes instructions while the machine runs (one at most when once); a failure names the
// instruction it happened in.
void Execute(Machine& machine, Io::Screen& screen, bool once) {
    Executor executor(machine, screen);
    if (!once)
        executor.Run_On();
    const auto at_instruction = [&machine](const char* what) {
        return Machine_Error(std::string(what) + " (at " + Hex_Image(machine.Instruction) + ")");
    };
    try {
        // Only an instruction run as it is read can stop the machine (quit is never decoded).
        do {
            machine.Instruction = machine.PC;
            if (!executor.Execute() && !machine.Running)
                return;
        } while (!once);
    } catch (const Machine_Error& error) {
        throw at_instruction(error.what());
    } catch (const std::out_of_range& error) {
        throw at_instruction(error.what());
    }
}

} // namespace

void Step(Machine& machine, Io::Screen& screen) {
    Execute(machine, screen, true);
}

void Run(Machine& machine, Io::Screen& screen) {
    if (machine.Running)
        Execute(machine, screen, false);
}

bool Is_Running(const Machine& machine) {
    return machine.Running;
}

} // namespace Vorn::Z_Machine::Execution
