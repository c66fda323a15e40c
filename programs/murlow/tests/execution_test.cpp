// The interpreter on small assembled stories, against a screen that records what it is
// asked to do and answers reads from a script.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "programs/murlow/tests/story_builder.hpp"
#include "programs/murlow/z_machine.hpp"
#include "programs/murlow/z_machine_execution.hpp"
#include "programs/murlow/z_machine_random.hpp"

namespace {

using namespace Vorn::Murlow_Tests;
using Vorn::Z_Machine::Execution::Machine;
using Vorn::Z_Machine::Io::Status_Kind;
using Vorn::Z_Machine::Io::Window;
using SB = Story_Builder;

// A screen with no layout: text, status lines and window or sound requests go into separate
// records, so a test can check one kind without the others. The order between different kinds is
// not kept.
class Recording_Screen : public Vorn::Z_Machine::Io::Screen {
  public:
    struct Status {
        std::string name;
        Status_Kind kind;
        int first;
        int second;
    };

    void Put_Character(std::uint16_t code) override {
        // The machine ends a line with code 13, which is recorded as a newline so that expected
        // texts read naturally. Other codes are narrowed to one char.
        output += code == 13 ? '\n' : static_cast<char>(code);
    }
    void Show_Status(std::string_view name, Status_Kind kind, int first, int second) override {
        statuses.push_back({std::string(name), kind, first, second});
    }
    void Split_Window(unsigned lines) override {
        events.push_back("split " + std::to_string(lines));
    }
    void Set_Window(Window window) override {
        events.push_back(window == Window::UPPER ? "upper" : "lower");
    }
    std::size_t Read_Line(std::span<char> buffer) override {
        // When the script has run out, each further read gets an empty line, so a story that reads
        // too often goes on and doesn't fail here.
        const std::string line = next_input < input.size() ? input[next_input++] : "";
        // The line is cut to the buffer, so a buffer of no characters takes nothing and returns 0,
        // but the line still counts as used.
        const std::size_t length = std::min(line.size(), buffer.size());
        std::copy_n(line.begin(), length, buffer.begin());
        return length;
    }
    void Sound_Effect(unsigned number) override {
        events.push_back("sound " + std::to_string(number));
    }
    void Start() override {}
    void Finish() override {}

    std::string output;
    std::vector<Status> statuses;
    std::vector<std::string> events;
    std::vector<std::string> input;
    std::size_t next_input = 0;
};

// A test assembles its story in b, calls Play, and then looks at the machine, the screen and the
// error. Results are mostly passed out through the story's globals, which are easy to read once it
// has stopped.
class Story_Run : public testing::Test {
  protected:
    // Globals are words, so global g lies 2 * g bytes into their table: global 20 is at offset 40.
    // This writes to the image being built and has an effect only before Play; Value reads the
    // running machine's memory and makes sense only after it.
    void Set_Global(unsigned g, std::uint16_t value) { b.Word(SB::Globals + 2 * g, value); }

    std::uint16_t Value(unsigned g) const { return machine->Memory.Read_Word(SB::Globals + 2 * g); }

    // Runs the story (at most a bounded number of instructions) and keeps the error, if any.
    void Play(std::uint32_t seed = 4242) {
        // Each call starts the machine again from the image as it is now, so a test can change the
        // story and play it once more. The screen's records and the error are carried over from
        // the call before.
        Vorn::Z_Machine::Execution::Start(*machine, b.Image(), seed);
        try {
            // Stepping here, and not calling Run, puts a bound on a story that loops. Reaching the
            // bound sets no error, so it is the checks on the story's results that have to notice
            // it.
            for (int steps = 0; steps < 100000 && Vorn::Z_Machine::Execution::Is_Running(*machine);
                 ++steps)
                Vorn::Z_Machine::Execution::Step(*machine, screen);
        } catch (const Vorn::Z_Machine::Machine_Error& e) {
            error = e.what();
        }
    }

    // Global g ends as 1 when the branch instruction that emit writes is taken, 2 when not.
    void Expect_Branch(unsigned g, const std::function<void()>& emit) {
        // The 1 is stored before the instruction under test, and a taken branch jumps over the
        // store of 2. Both outcomes therefore leave a value other than the initial 0, which would
        // mean that the code wasn't reached.
        b.Op2(Op::STORE, {S(Global(g)), S(1)});
        emit();
        // The branch data belongs to the instruction that emit wrote and must follow it directly,
        // so emit must not add a branch or another instruction. An instruction that also stores
        // must have written its store variable by now.
        const std::uint32_t branch = b.Branch_Forward(true);
        b.Op2(Op::STORE, {S(Global(g)), S(2)});
        b.Land(branch);
    }

    SB b;
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    Recording_Screen screen;
    std::string error;
};

TEST_F(Story_Run, QuitAtOnceStopsTheMachine) {
    b.Op0(Op::QUIT);
    Vorn::Z_Machine::Execution::Start(*machine, b.Image(), 1);
    EXPECT_TRUE(Vorn::Z_Machine::Execution::Is_Running(*machine));
    Vorn::Z_Machine::Execution::Run(*machine, screen);
    EXPECT_FALSE(Vorn::Z_Machine::Execution::Is_Running(*machine));
    // The quit instruction is one byte long, and the program counter rests just behind it.
    EXPECT_EQ(machine->PC, SB::Code + 1);
    EXPECT_EQ(screen.output, "");
    // Status line and splitting available, variable pitch not the default.
    EXPECT_EQ(machine->Memory.Read_Byte(1), 0x20);
}

TEST(Story_Errors, CarryThePlaceOfTheFailingInstruction) {
    // A case is a function that writes the code and the whole message its story must fail with,
    // address included.
    struct Case {
        std::function<void(SB&)> code;
        std::string message;
    };
    // The code starts at $800, so most messages name that address. The address is that of the
    // instruction being run: the jump by $7FF succeeds, going from $803, the end of the jump, to
    // $803 + $7FF - 2 = $1000, and it is the fetch there that fails, so that message says $1000.
    const std::vector<Case> cases = {
        {[](SB& b) { b.Op1(Op::RET, S(1)); }, "a return from the main routine (at $800)"},
        {[](SB& b) {
             // Written raw: the top bits 10 mean the short form, the next two, 01, a small
             // constant, and the low four the opcode, 8.
             b.Raw({0x98, 1});
         },
         "opcode 1OP 8, which version 3 hasn't got (at $800)"},
        {[](SB& b) { b.Var(12, {}); }, "opcode VAR 12, which version 3 hasn't got (at $800)"},
        {[](SB& b) { b.Var(22, {}); }, "opcode VAR 22, which version 3 hasn't got (at $800)"},
        {[](SB& b) {
             // A zero byte is a long-form instruction with opcode 0 and two small constants, which
             // are the 1 and the 2.
             b.Raw({0x00, 1, 2});
         },
         "opcode 2OP 0, which version 3 hasn't got (at $800)"},
        {[](SB& b) {
             b.Op2(25, {S(1), S(2)});
         },
         "opcode 2OP 25, which version 3 hasn't got (at $800)"},
        {[](SB& b) { b.Op0(14); }, "opcode 0OP 14, which version 3 hasn't got (at $800)"},
        {[](SB& b) {
             // The one-byte nop moves the division to $801, which shows that the message gives the
             // failing instruction's address and not the start of the code.
             b.Op0(Op::NOP).Op2(Op::DIV, {S(5), S(0)}).Store(Global(0));
         },
         "division by zero (at $801)"},
        {[](SB& b) {
             b.Op2(Op::MOD, {S(5), S(0)}).Store(Global(0));
         },
         "division by zero (at $800)"},
        {[](SB& b) { b.Op1(Op::GET_PARENT, L(300)).Store(Global(0)); }, "object 300 (at $800)"},
        {[](SB& b) {
             // Version 3 numbers its objects in one byte, so 256 is the first number that can't
             // exist.
             b.Op2(Op::INSERT_OBJ, {S(1), L(256)});
         },
         "object 256 (at $800)"},
        {[](SB& b) {
             // Attributes run from 0 to 31, so 32 is the first one out of range.
             b.Op2(Op::TEST_ATTR, {S(1), S(32)}).Branch(true, 0);
         },
         "attribute 32 (at $800)"},
        {[](SB& b) {
             b.Op2(Op::GET_PROP, {S(1), S(0)}).Store(Global(0));
         },
         "property 0 (at $800)"},
        {[](SB& b) {
             // Property 0 is a valid operand here, as it asks for the first property, so the case
             // has to test the upper end, where 31 is the last.
             b.Op2(Op::GET_NEXT_PROP, {S(1), S(32)}).Store(Global(0));
         },
         "property 32 (at $800)"},
        {[](SB& b) {
             b.Var(Op::PUT_PROP, {S(1), S(32), S(0)});
         },
         "property 32 (at $800)"},
        {[](SB& b) {
             b.Op2(Op::GET_PROP, {S(0), S(1)}).Store(Global(0));
         },
         "a property of object 0 (at $800)"},
        {[](SB& b) {
             // A routine begins with its number of locals, at most 15. The call's packed address
             // is half the byte address: $500 * 2 = $A00.
             b.Byte(0xA00, 16);
             b.Var(Op::CALL, {L(0x500)}).Store(Stack);
         },
         "a routine at $A00 with 16 locals (at $800)"},
        {[](SB& b) {
             // Sixteen tables may be open at once. Each instruction takes 5 bytes, one for the
             // opcode, one for the operand types, one for the small constant and two for the large
             // one, so the seventeenth is at $800 + 16 * 5 = $850.
             for (int i = 0; i < 17; ++i)
                 b.Var(Op::OUTPUT_STREAM, {S(3), L(SB::Table)});
         },
         "output stream 3 is nested too deeply (at $850)"},
        {[](SB& b) { b.Op0(Op::POP); }, "the evaluation stack is empty (at $800)"},
        {[](SB& b) { b.Op1(Op::INC, S(1)); }, "local 1 of a routine with 0 locals (at $800)"},
        {[](SB& b) {
             // Static memory begins at $600, so this is the first address that a story may not
             // write to.
             b.Var(Op::STOREW, {L(SB::Static_Base), S(0), S(1)});
         },
         "write outside dynamic memory at $600 (at $800)"},
        {[](SB& b) { b.Op1(Op::JUMP, L(static_cast<std::uint16_t>(-0x900))); },
         "a jump outside the story (at $800)"},
        {[](SB& b) { b.Op1(Op::JUMP, L(0x7FF)); },
         "read beyond the end of the story at $1000 (at $1000)"},
        {[](SB& b) { b.Op1(Op::PRINT_PADDR, L(0x7FFF)); },
         "read beyond the end of the story at $FFFE (at $800)"},
    };
    // Each case has its own builder and machine, so its code starts at $800 again and nothing is
    // left over from the failure before it.
    for (const Case& c : cases) {
        SB builder;
        c.code(builder);
        auto machine = std::make_unique<Machine>();
        Recording_Screen screen;
        Vorn::Z_Machine::Execution::Start(*machine, builder.Image(), 7);
        try {
            // Run has no bound on its steps, so a case added to the table has to end by itself, by
            // its error or by a quit.
            Vorn::Z_Machine::Execution::Run(*machine, screen);
            ADD_FAILURE() << "no error, expected: " << c.message;
        } catch (const Vorn::Z_Machine::Machine_Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST_F(Story_Run, BranchesTakeTheirConditions) {
    b.Object(1, 0, 0, 2, SB::Property_Tables);
    // Attribute 0 is the top bit of the 32, so 0x20000000 sets attribute 2 alone, the one that
    // branch 9 tests.
    b.Object(2, 1, 0, 0, SB::Property_Tables, 0x20000000);
    b.Property_Table(SB::Property_Tables, "", {});
    Set_Global(20, 5);
    Set_Global(21, 0xFFFF);
    // je with one operand never branches; with four it compares with all of them.
    Expect_Branch(0, [&] { b.Op2(Op::JE, {S(5)}); });
    Expect_Branch(1, [&] { b.Op2(Op::JE, {S(3), S(1), S(2), S(3)}); });
    Expect_Branch(2, [&] { b.Op2(Op::JE, {S(4), S(1), S(2), S(3)}); });
    // 0xFFFF is -1, so it is less than 1 here and not greater in the next branch. An unsigned
    // comparison would turn both results round.
    Expect_Branch(3, [&] { b.Op2(Op::JL, {L(0xFFFF), S(1)}); });
    Expect_Branch(4, [&] { b.Op2(Op::JG, {L(0xFFFF), S(1)}); });
    Expect_Branch(5, [&] { b.Op1(Op::JZ, S(0)); });
    // The branch needs every bit of the mask: 0x0F has both bits of 0x05, while 0x0A has neither.
    Expect_Branch(6, [&] { b.Op2(Op::TEST, {S(0x0F), S(0x05)}); });
    Expect_Branch(7, [&] { b.Op2(Op::TEST, {S(0x0A), S(0x05)}); });
    Expect_Branch(8, [&] { b.Op2(Op::JIN, {S(2), S(1)}); });
    Expect_Branch(9, [&] { b.Op2(Op::TEST_ATTR, {S(2), S(2)}); });
    // The operand is the variable's number, not its value. This branch leaves global 20 at 6 and
    // the next brings it back to 5, so the two depend on their order.
    Expect_Branch(10, [&] { b.Op2(Op::INC_CHK, {S(Global(20)), S(5)}); }); // 6 > 5
    Expect_Branch(11, [&] { b.Op2(Op::DEC_CHK, {S(Global(20)), S(5)}); }); // 5 < 5 fails
    Expect_Branch(12, [&] { b.Op2(Op::INC_CHK, {S(Global(21)), S(0)}); }); // -1 + 1 = 0 > 0 fails
    // The child is stored whether or not the branch is taken, and the branch asks if there is one:
    // object 1 has child 2, while object 2 in the next line has no sibling and stores 0.
    Expect_Branch(13, [&] { b.Op1(Op::GET_CHILD, S(1)).Store(Global(22)); });
    Expect_Branch(14, [&] { b.Op1(Op::GET_SIBLING, S(2)).Store(Global(23)); });
    Expect_Branch(15, [&] { b.Op0(Op::PIRACY); });
    b.Op0(Op::QUIT);
    Play();
    ASSERT_EQ(error, "");
    // The entries are in the order of the branches above, 1 for taken and 2 for not, so a new
    // branch needs an entry at the same place.
    const std::vector<std::uint16_t> expected = {2, 1, 2, 1, 2, 1, 1, 2, 1, 1, 1, 2, 2, 1, 2, 1};
    for (unsigned g = 0; g < expected.size(); ++g)
        EXPECT_EQ(Value(g), expected[g]) << "branch " << g;
    EXPECT_EQ(Value(20), 5);
    EXPECT_EQ(Value(21), 0);
    EXPECT_EQ(Value(22), 2);
    EXPECT_EQ(Value(23), 0);
}

TEST_F(Story_Run, ArithmeticIsSixteenBitsAndSigned) {
    struct Case {
        unsigned opcode;
        std::uint16_t a, b, result;
    };
    // Products keep their low 16 bits, so 90000 becomes 24464. Division rounds towards zero and
    // the remainder has the dividend's sign: -7 by 2 gives -3 and -1. The one quotient that
    // doesn't fit, -32768 by -1, wraps to 0x8000 and leaves remainder 0.
    const std::vector<Case> cases = {
        {Op::ADD, 0x7FFF, 1, 0x8000},
        {Op::SUB, 0, 1, 0xFFFF},
        {Op::MUL, 300, 300, static_cast<std::uint16_t>(90000 % 65536)},
        {Op::MUL, 0xFFFF, 3, 0xFFFD},
        {Op::DIV, static_cast<std::uint16_t>(-7), 2, static_cast<std::uint16_t>(-3)},
        {Op::DIV, 0x8000, 0xFFFF, 0x8000},
        {Op::MOD, static_cast<std::uint16_t>(-7), 2, static_cast<std::uint16_t>(-1)},
        {Op::MOD, 7, static_cast<std::uint16_t>(-2), 1},
        {Op::MOD, 0x8000, 0xFFFF, 0},
        {Op::OR, 0x0F00, 0x00F0, 0x0FF0},
        {Op::AND, 0x0FF0, 0x00FF, 0x00F0},
    };
    // Results start at global 1, because global 0 is kept for the store through a wrapped address
    // below.
    for (unsigned i = 0; i < cases.size(); ++i)
        b.Op2(cases[i].opcode, {L(cases[i].a), L(cases[i].b)}).Store(Global(i + 1));
    b.Op1(Op::NOT, L(0x00FF)).Store(Global(20));
    // Table addresses wrap at 16 bits: 0xFFFE + 2 * 0x81 is the first global.
    b.Var(Op::STOREW, {L(0xFFFE), S(0x81), L(0xABCD)});
    // 0xFFFF + 0x101 wraps to 0x100, the first byte of global 0. Words have their high byte first,
    // so this loads the 0xAB of 0xABCD.
    b.Op2(Op::LOADB, {L(0xFFFF), L(0x101)}).Store(Global(21));
    b.Op2(Op::LOADW, {L(SB::Globals), S(0)}).Store(Global(22));
    // Offset 46 is the high byte of global 23. Just the low byte of 0x1234 is stored, and the
    // global becomes 0x3400.
    b.Var(Op::STOREB, {L(SB::Globals), S(46), L(0x1234)});
    b.Op0(Op::QUIT);
    Play();
    ASSERT_EQ(error, "");
    for (unsigned i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Value(i + 1), cases[i].result) << "case " << i;
    EXPECT_EQ(Value(0), 0xABCD);
    EXPECT_EQ(Value(20), 0xFF00);
    EXPECT_EQ(Value(21), 0xAB);
    EXPECT_EQ(Value(22), 0xABCD);
    EXPECT_EQ(Value(23), 0x3400);
}

TEST_F(Story_Run, VariableZeroIsTheTopOfTheStackInPlace) {
    b.Var(Op::PUSH, {S(5)});
    b.Op1(Op::INC, S(Stack));                   // 6, still one word
    b.Op1(Op::LOAD, S(Stack)).Store(Global(0)); // reads 6 without popping
    b.Op2(Op::STORE, {S(Stack), S(9)});         // replaces the top
    b.Var(Op::PUSH, {S(7)});
    b.Var(Op::PULL, {S(Stack)}); // pops 7, then it replaces the 9
    b.Var(Op::PULL, {S(Global(1))});
    b.Var(Op::PUSH, {S(1)});
    b.Op0(Op::QUIT);
    Play();
    ASSERT_EQ(error, "");
    EXPECT_EQ(Value(0), 6);
    EXPECT_EQ(Value(1), 7);
    // The count tells replacing from pushing: had the pull into variable 0 pushed its 7, the 9
    // would still lie under the final 1 and there would be two words.
    EXPECT_EQ(machine->Stacks.Count(), 1u);
    EXPECT_EQ(machine->Stacks.Peek(), 1);
}

TEST_F(Story_Run, CallsPassArgumentsOverLocalsAndReturnValues) {
    b.Op0(Op::NOP);
    // The routines are assembled first, as the calls need their packed addresses, and they lie
    // away from $800 so that the main code doesn't run into them.
    b.At(0x900);
    // The three numbers are what the locals start with. Two arguments replace the first two, so
    // the call with 7 and 8 returns 7 + 8 + 30.
    const std::uint16_t sum = b.Routine({10, 20, 30});
    b.Op2(Op::ADD, {V(1), V(2)}).Store(1);
    b.Op2(Op::ADD, {V(1), V(3)}).Store(1);
    b.Var(Op::PUSH, {S(99)}); // left on the stack: dropped by the return
    b.Op1(Op::RET, V(1));
    const std::uint16_t greets = b.Routine({});
    // Prints the text and a newline and then returns true, which is the 1 that global 2 receives.
    b.Op0(Op::PRINT_RET).Text("Hi");
    const std::uint16_t branches = b.Routine({});
    // A branch offset of 1 doesn't jump but returns true from the routine. If it weren't taken,
    // the next instruction would return 0.
    b.Op1(Op::JZ, S(0)).Branch(true, 1);
    b.Op0(Op::RFALSE);

    b.At(SB::Code);
    // A call to address 0 runs nothing and returns 0. Starting from 55 shows that the 0 was really
    // stored.
    Set_Global(1, 55);
    // This word lies below everything the calls push, so it must still be there at the end.
    b.Var(Op::PUSH, {S(42)});
    b.Var(Op::CALL, {L(sum), S(7), S(8)}).Store(Global(0));
    b.Var(Op::CALL, {L(0)}).Store(Global(1));
    b.Var(Op::CALL, {L(greets)}).Store(Global(2));
    b.Var(Op::CALL, {L(branches)}).Store(Global(3));
    b.Var(Op::CALL, {L(sum), S(1), S(2), S(3)}).Store(Stack);
    b.Op0(Op::QUIT);
    Play();
    ASSERT_EQ(error, "");
    EXPECT_EQ(Value(0), 7 + 8 + 30);
    EXPECT_EQ(Value(1), 0);
    EXPECT_EQ(Value(2), 1);
    EXPECT_EQ(Value(3), 1);
    EXPECT_EQ(screen.output, "Hi\n");
    // The result 1 + 2 + 3 = 6 lies on top of the 42. Had a return left the routine's 99 behind,
    // the count would be higher.
    EXPECT_EQ(machine->Stacks.Count(), 2u);
    EXPECT_EQ(machine->Stacks.Pop(), 6);
    EXPECT_EQ(machine->Stacks.Pop(), 42);
}

TEST_F(Story_Run, RestoreContinuesAfterTheSaveWithItsBranchTaken) {
    // Bit 0 of Flags 2 survives a restore: it tells the second pass from the first.
    const std::uint32_t saved = (b.Op0(Op::SAVE), b.Branch_Forward(true));
    b.Op0(Op::PRINT).Text("save failed");
    b.Op0(Op::QUIT);
    b.Land(saved);
    // Byte 17 is the low byte of the Flags 2 word. Both passes come through here, the first
    // straight from the save and the second from the restore.
    b.Op2(Op::LOADB, {S(0), S(17)}).Store(Stack);
    b.Op2(Op::TEST, {V(Stack), S(1)});
    const std::uint32_t second = b.Branch_Forward(true);
    b.Op0(Op::PRINT).Text("first ");
    // The mark is set after the save and just before the restore, so the second pass can see it
    // only if the restore leaves that bit alone. Otherwise the story would go round again and
    // print "first " each time.
    b.Var(Op::STOREB, {S(0), S(17), S(1)});
    // The 77 and the 5 pushed next come after the snapshot, so the restore has to undo both:
    // global 0 returns to 11 and the stack is empty again.
    b.Op2(Op::STORE, {S(Global(0)), S(77)});
    b.Var(Op::PUSH, {S(5)});
    b.Op0(Op::RESTORE);
    // A successful restore goes on behind the save and not here. This branch is for a restore that
    // failed, which has its own text so that the output tells the two apart.
    const std::uint32_t no_snapshot = b.Branch_Forward(false);
    b.Op0(Op::QUIT);
    b.Land(no_snapshot);
    b.Op0(Op::PRINT).Text("restore failed");
    b.Op0(Op::QUIT);
    b.Land(second);
    b.Op0(Op::PRINT).Text("second");
    b.Op0(Op::QUIT);
    Set_Global(0, 11);
    Play();
    ASSERT_EQ(error, "");
    EXPECT_EQ(screen.output, "first second");
    EXPECT_EQ(Value(0), 11);
    EXPECT_EQ(machine->Stacks.Count(), 0u);
    EXPECT_EQ(machine->Memory.Read_Byte(17) & 1, 1);
}

TEST_F(Story_Run, RestoreWithoutASaveBranchesFalse) {
    // A save taken by an earlier story on the same machine does not count.
    b.Op0(Op::SAVE).Branch(true, 2);
    b.Op0(Op::QUIT);
    Play();
    ASSERT_TRUE(machine->Snapshot.Has_Snapshot());

    // The new story runs on the same machine, so the snapshot checked above is there until Play
    // starts the machine again, and that start has to forget it.
    b = SB{};
    b.Op0(Op::RESTORE);
    const std::uint32_t failed = b.Branch_Forward(false);
    b.Op0(Op::QUIT);
    b.Land(failed);
    b.Op0(Op::PRINT).Text("no");
    b.Op0(Op::QUIT);
    Play();
    EXPECT_EQ(screen.output, "no");
}

TEST_F(Story_Run, RestartResetsMemoryButKeepsThePlayersFlags) {
    // With all bits set, the end value shows which ones the interpreter decides: 0xFF becomes
    // 0xAF, so bits 4 and 6 are cleared and the others stay. Bit 5 is set even in a story that has
    // 0 here.
    b.Byte(1, 0xFF);
    b.Op0(Op::PRINT).Text("x");
    b.Op2(Op::LOADB, {S(0), S(17)}).Store(Stack);
    // Bit 1 of Flags 2 outlives the restart, so it tells the second pass from the first and ends
    // the story there. If it were reset, the story would restart for ever.
    b.Op2(Op::TEST, {V(Stack), S(2)});
    const std::uint32_t done = b.Branch_Forward(true);
    b.Var(Op::STOREB, {S(0), S(17), S(2)});
    // Clears Flags 1 in memory. It must read 0xAF at the end, so the restart brings back the
    // story's byte and then sets the interpreter's bits in it again.
    b.Var(Op::STOREB, {S(0), S(1), S(0)});
    b.Op2(Op::STORE, {S(Global(0)), S(77)});
    b.Var(Op::PUSH, {S(5)});
    // Turns the screen stream off. The second "x" can appear only if the restart turns it on
    // again.
    b.Var(Op::OUTPUT_STREAM, {L(0xFFFF)});
    b.Op0(Op::RESTART);
    b.Land(done);
    b.Op0(Op::QUIT);
    Play();
    ASSERT_EQ(error, "");
    EXPECT_EQ(screen.output, "xx");
    EXPECT_EQ(Value(0), 0);
    EXPECT_EQ(machine->Memory.Read_Byte(17), 2);
    EXPECT_EQ(machine->Memory.Read_Byte(1), 0xAF);
    EXPECT_EQ(machine->Stacks.Count(), 0u);
}

TEST_F(Story_Run, OutputStreamThreeCapturesTextInATable) {
    b.Var(Op::OUTPUT_STREAM, {S(3), L(SB::Table)});
    b.Op0(Op::PRINT).Text("hi");
    // A second table is opened inside the first. Text goes to the innermost one alone, so the -12
    // isn't added to the "hi" in the outer table.
    b.Var(Op::OUTPUT_STREAM, {S(3), L(SB::Table + 0x40)});
    b.Var(Op::PRINT_NUM, {L(static_cast<std::uint16_t>(-12))});
    b.Var(Op::OUTPUT_STREAM, {L(static_cast<std::uint16_t>(-3))});
    // The code is 0x421 and the table gets 0x21, so the bits above the character are dropped. The
    // inner table is closed by now, and this goes to the outer one after "hi".
    b.Var(Op::PRINT_CHAR, {L(0x400 + '!')});
    b.Op0(Op::NEW_LINE);
    b.Var(Op::OUTPUT_STREAM, {L(static_cast<std::uint16_t>(-3))});
    // Both tables are closed already. One close too many must pass without an error.
    b.Var(Op::OUTPUT_STREAM, {L(static_cast<std::uint16_t>(-3))});
    b.Var(Op::OUTPUT_STREAM, {L(static_cast<std::uint16_t>(-1))});
    b.Op0(Op::PRINT).Text("unseen");
    b.Var(Op::OUTPUT_STREAM, {S(1)});
    // With the transcript stream on as well, the text must still reach the screen, and once only.
    b.Var(Op::OUTPUT_STREAM, {S(2)});
    b.Op0(Op::PRINT).Text("yo");
    b.Op0(Op::QUIT);
    Play();
    ASSERT_EQ(error, "");
    EXPECT_EQ(screen.output, "yo");
    // A table starts with a word that holds the number of characters, and the characters follow
    // from its third byte. A newline is stored as 13, so it shows here as a carriage return.
    auto table = [&](std::uint32_t at) {
        std::string text;
        const unsigned count = machine->Memory.Read_Word(at);
        for (unsigned i = 0; i < count; ++i)
            text += static_cast<char>(machine->Memory.Read_Byte(at + 2 + i));
        return text;
    };
    EXPECT_EQ(table(SB::Table), "hi!\r");
    EXPECT_EQ(table(SB::Table + 0x40), "-12");
}

TEST_F(Story_Run, RandomNumbersFollowTheStorysSeed) {
    // A negative argument returns 0 and makes the numbers predictable: the three draws that follow
    // count 1, 2, 3.
    b.Var(Op::RANDOM, {L(static_cast<std::uint16_t>(-5))}).Store(Global(0));
    for (unsigned g = 1; g <= 3; ++g)
        b.Var(Op::RANDOM, {S(10)}).Store(Global(g));
    // An argument of 0 also returns 0 and goes back to the numbers of the seed given to Play. The
    // next two draws match the first two of a new generator, so the counting used up none of them.
    b.Var(Op::RANDOM, {S(0)}).Store(Global(4));
    b.Var(Op::RANDOM, {S(100)}).Store(Global(5));
    b.Var(Op::RANDOM, {S(100)}).Store(Global(6));
    b.Op0(Op::QUIT);
    // Both globals must end as 0, so they start as 9 to show that the instruction stored its
    // result.
    Set_Global(0, 9);
    Set_Global(4, 9);
    Play(31337);
    ASSERT_EQ(error, "");
    Vorn::Z_Machine::Random::Generator clock;
    clock.Initialise(31337);
    EXPECT_EQ(Value(0), 0);
    EXPECT_EQ(Value(1), 1);
    EXPECT_EQ(Value(2), 2);
    EXPECT_EQ(Value(3), 3);
    EXPECT_EQ(Value(4), 0);
    EXPECT_EQ(Value(5), clock.Random(100));
    EXPECT_EQ(Value(6), clock.Random(100));
}

TEST_F(Story_Run, ATinyGamePrintsReadsAndParses) {
    b.Dictionary_Words(".,", {"lamp", "take"});
    // The builder returns the address behind the table it wrote, where the next object's table can
    // go.
    const std::uint32_t after = b.Property_Table(SB::Property_Tables, "West of House", {});
    b.Object(1, 0, 0, 0, SB::Property_Tables);
    b.Object(2, 0, 0, 0, after);
    // Property 4 has two bytes, 0 and 42, which get_prop reads as the word 42.
    b.Property_Table(after, "brass lamp", {{4, {0, 42}}});
    // The same text is printed twice below, once by its packed address, 0xC00 / 2, and once by its
    // byte address.
    b.Put_Words(0xC00, SB::Encode("Bye."));
    // The status line takes the first three globals: the object that is the location, the score
    // and the moves. The negative score checks that it is read as signed.
    Set_Global(0, 1);
    Set_Global(1, static_cast<std::uint16_t>(-3));
    Set_Global(2, 7);
    // The first byte of each buffer is its capacity, set by the story before the read: 20 for the
    // text and 4 words for the parse.
    b.Byte(SB::Text_Buffer, 20);
    b.Byte(SB::Parse_Buffer, 4);

    b.Op0(Op::PRINT).Text("Hello.\n");
    b.Var(Op::SREAD, {L(SB::Text_Buffer), L(SB::Parse_Buffer)});
    // The results are copied out now because the second read uses the same parse buffer and sets
    // its count to 0.
    b.Op2(Op::LOADB, {L(SB::Parse_Buffer), S(1)}).Store(Global(3));
    // After two bytes of header each word has a block of 4 bytes that starts with its dictionary
    // address. Word 1 of the buffer is thus the entry for "take", and word 3, at byte 6, is that
    // of "the", which isn't in the dictionary and gives 0.
    b.Op2(Op::LOADW, {L(SB::Parse_Buffer), S(1)}).Store(Global(4));
    b.Op2(Op::LOADW, {L(SB::Parse_Buffer), S(3)}).Store(Global(5));
    b.Var(Op::PRINT_NUM, {V(Global(3))});
    b.Op0(Op::NEW_LINE);
    b.Op1(Op::PRINT_OBJ, S(2));
    b.Var(Op::PRINT_CHAR, {S('=')});
    b.Op2(Op::GET_PROP, {S(2), S(4)}).Store(Stack);
    b.Var(Op::PRINT_NUM, {V(Stack)});
    b.Var(Op::PRINT_CHAR, {S(' ')});
    b.Op1(Op::PRINT_PADDR, L(0xC00 / 2));
    b.Op1(Op::PRINT_ADDR, L(0xC00));
    // A second read into a buffer of "0" characters keeps nothing of the line.
    b.Byte(SB::Text_Buffer + 0x20, 0);
    // Each read shows the status line before it takes input, so this request and the two reads
    // make the three that are expected.
    b.Op0(Op::SHOW_STATUS);
    b.Var(Op::SREAD, {L(SB::Text_Buffer + 0x20), L(SB::Parse_Buffer)});
    b.Op0(Op::QUIT);
    screen.input = {"Take the LAMP", "ignored"};
    Play();
    ASSERT_EQ(error, "");
    EXPECT_EQ(screen.output, "Hello.\n3\nbrass lamp=42 Bye.Bye.");
    ASSERT_EQ(screen.statuses.size(), 3u);
    EXPECT_EQ(screen.statuses[0].name, "West of House");
    EXPECT_EQ(screen.statuses[0].kind, Status_Kind::SCORE_AND_MOVES);
    EXPECT_EQ(screen.statuses[0].first, -3);
    EXPECT_EQ(screen.statuses[0].second, 7);

    std::string typed;
    // The typed line starts at byte 1, is turned to lower case and ends with a zero, which stops
    // this loop.
    for (std::uint32_t at = SB::Text_Buffer + 1; machine->Memory.Read_Byte(at) != 0; ++at)
        typed += static_cast<char>(machine->Memory.Read_Byte(at));
    EXPECT_EQ(typed, "take the lamp");
    EXPECT_EQ(Value(3), 3);
    EXPECT_EQ(Value(4), b.Dictionary_Entry(1));
    EXPECT_EQ(Value(5), 0);
    EXPECT_EQ(machine->Memory.Read_Byte(SB::Text_Buffer + 0x21), 0);
    EXPECT_EQ(machine->Memory.Read_Byte(SB::Parse_Buffer + 1), 0);
}

TEST_F(Story_Run, TheStatusLineNamesTheLocationOrNothing) {
    b.Byte(1, 2); // hours and minutes
    // The name ends in a character that can be shown, 0xE9, and one that can't, 1, which has to
    // come out as a question mark.
    const std::uint32_t after = b.Property_Table(SB::Property_Tables, "Caf\xe9\x01", {});
    b.Object(1, 0, 0, 0, SB::Property_Tables);
    b.Object(2, 0, 0, 0, after);
    // A hundred characters are more than the status name holds; it is cut to 80.
    b.Property_Table(after, std::string(100, 'z'), {});
    b.Op0(Op::SHOW_STATUS);
    b.Op2(Op::STORE, {S(Global(0)), S(2)});
    b.Op0(Op::SHOW_STATUS);
    // No object has the number 300. Instructions fail on such a number, but the status line must
    // make do with an empty name and let the story go on.
    b.Op2(Op::STORE, {S(Global(0)), L(300)});
    b.Op0(Op::SHOW_STATUS);
    b.Op0(Op::QUIT);
    Set_Global(0, 1);
    Set_Global(1, 9);
    Set_Global(2, 5);
    Play();
    ASSERT_EQ(error, "");
    ASSERT_EQ(screen.statuses.size(), 3u);
    EXPECT_EQ(screen.statuses[0].name, "Caf\xe9?");
    EXPECT_EQ(screen.statuses[0].kind, Status_Kind::HOURS_AND_MINUTES);
    EXPECT_EQ(screen.statuses[1].name, std::string(80, 'z'));
    EXPECT_EQ(screen.statuses[2].name, "");
}

TEST_F(Story_Run, WindowAndSoundRequestsReachTheScreen) {
    b.Var(Op::SPLIT_WINDOW, {S(3)});
    b.Var(Op::SET_WINDOW, {S(1)});
    b.Var(Op::SET_WINDOW, {S(0)});
    b.Var(Op::SOUND_EFFECT, {S(2)});
    // Choosing an input stream is accepted but leaves no event, so four events are expected from
    // the five instructions.
    b.Var(Op::INPUT_STREAM, {S(1)});
    b.Op0(Op::QUIT);
    Play();
    ASSERT_EQ(error, "");
    EXPECT_EQ(screen.events, (std::vector<std::string>{"split 3", "upper", "lower", "sound 2"}));
}

TEST_F(Story_Run, VerifyComparesTheChecksumWord) {
    Expect_Branch(0, [&] { b.Op0(Op::VERIFY); });
    b.Op0(Op::QUIT);
    // The seal has to come after the last change to the code, or the checksum wouldn't match what
    // verify adds up.
    b.Seal();
    Play();
    EXPECT_EQ(Value(0), 1);

    // Word 28 of the header holds the checksum. It is outside the bytes that are summed, so adding
    // 1 makes the stored value wrong and leaves the sum as it was.
    b.Word(28, static_cast<std::uint16_t>(b.Read_Word(28) + 1));
    // The second run begins from the image again, where global 0 is 0, so the 2 can't be left over
    // from the first.
    Play();
    EXPECT_EQ(Value(0), 2);
}

} // namespace
