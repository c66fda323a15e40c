// Command lines to launch calls, help texts, and launch replies to outcomes.
#include "library/launch/run_command_line.hpp"

#include <algorithm>
#include <charconv>

#include "library/launch/command_line_items.hpp"
#include "library/launch/launch_manifests.hpp"

namespace Vorn::Command_Manifests {

namespace {

namespace Items = Command_Line::Items;

// The same size bounds both directions: Launch_Data fills a buffer of exactly this many bytes, and
// Read_Reply looks at no more than this much of the launcher's buffer.
constexpr std::size_t Data_Size = 4096;
constexpr std::uint32_t Largest_Natural = 0x7FFF'FFFF;

// Naturals and Strings without a short letter may also be given by position.
bool Takes_Value_By_Position(const Argument& a) {
    // Assign_Positional and Help_Text both ask this, so the usage line shows the positional
    // arguments in the order in which they are filled.
    return !a.Out && a.Short == 0 &&
           (a.Type == Argument_Type::NATURAL || a.Type == Argument_Type::STRING);
}

// Only these four spellings count; "TRUE", "1" and the empty text give nullopt. Set turns that
// into an error, which is why Build may dereference the result without a test.
std::optional<bool> Boolean_Of(std::string_view text) {
    if (text == "True" || text == "true")
        return true;
    if (text == "False" || text == "false")
        return false;
    return std::nullopt;
}

// Works through one command line in three steps: Run sorts the words into options and positional
// ones, Set checks and stores each value as text, and Build turns the stored values into the plan.
// Stored values are not reset, so a Translator serves one Run.
class Translator {
  public:
    explicit Translator(const Command_Manifest& manifest)
        : m_(manifest), values_(manifest.Arguments.size()) {}

    // Positional words are only collected in the loop and assigned after it, so an option takes
    // its argument out of the positional order wherever it stands. With Strings First and Second,
    // "x --first=y" gives y to First and x to Second.
    Launch_Plan Run(std::span<const std::string> arguments) {
        Launch_Plan plan;
        std::vector<std::string_view> positional;
        bool options = true;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const std::string_view argument = arguments[i];
            // Moves i past the value, so the loop does not read that word again as an option. The
            // word is taken whatever it looks like: after an option that needs a value, "--help"
            // is that value.
            const auto next = [&]() -> std::string_view {
                if (i + 1 >= arguments.size())
                    throw Command_Line_Error(std::string(argument) + " needs a value");
                return arguments[++i];
            };
            // A lone "-" and an empty word are positional, as is every word after "--".
            if (!options || argument.size() < 2 || argument[0] != '-') {
                positional.push_back(argument);
            } else if (argument == "--") {
                options = false;
            } else if (argument == "--help") {
                // Returns before Assign_Positional and Build, so the plan holds nothing but Help.
                // An error in an earlier word is still thrown first; later words are not looked
                // at.
                plan.Help = true;
                return plan;
            } else if (argument.substr(0, 2) == "--") {
                Long_Option(argument.substr(2), next);
            } else {
                Short_Options(argument.substr(1), next);
            }
        }
        Assign_Positional(positional);
        Build(plan);
        return plan;
    }

  private:
    template <typename Next> void Long_Option(std::string_view option, Next&& next) {
        // Only the first "=" splits, so "--text=a=b" gives the value "a=b". "--text=" gives an
        // empty value and does not reach for the next word.
        const std::size_t equals = option.find('=');
        const std::string_view name = option.substr(0, equals);
        const std::size_t index = Find(name, "--" + std::string(name));
        const Argument& a = m_.Arguments[index];
        // A Boolean never takes the following word: in "--rooms False" the option means True and
        // "False" is left as a positional word.
        if (a.Type == Argument_Type::BOOLEAN) {
            if (equals == std::string_view::npos)
                return Set(index, "True");
            return Set(index, option.substr(equals + 1));
        }
        Set(index, equals == std::string_view::npos ? next() : option.substr(equals + 1));
    }

    // Reads the letters from left to right until one takes a value. With r a Boolean and n a
    // Natural that has no short value, "-rn5" and "-rn 5" both set r to True and n to 5. An "="
    // has no meaning here: "-n=5" offers "=5" to Set, which refuses it.
    template <typename Next> void Short_Options(std::string_view letters, Next&& next) {
        for (std::size_t k = 0; k < letters.size(); ++k) {
            const char letter = letters[k];
            const std::size_t index = Find_Short(letter);
            const Argument& a = m_.Arguments[index];
            if (a.Short_Value || a.Type == Argument_Type::BOOLEAN) {
                // A short value from the manifest comes first; "True" is used only for a Boolean
                // that has none.
                Set(index, a.Short_Value.value_or("True"));
                continue;
            }
            // The letter takes a value: the rest of this word, or the next one.
            const std::string_view rest = letters.substr(k + 1);
            // For the last letter k + 1 equals the size, where substr gives an empty view instead
            // of throwing, and so the value comes from the next word.
            Set(index, rest.empty() ? next() : rest);
            return;
        }
    }

    // Both names go through Option_Name, so they are compared in the option spelling. The first
    // match wins, and shown is used only for the error text.
    std::size_t Find(std::string_view name, const std::string& shown) const {
        for (std::size_t i = 0; i < m_.Arguments.size(); ++i)
            if (Option_Name(m_.Arguments[i].Name) == Option_Name(name)) {
                // Checked after the match, so that naming a result or a cap gets its own
                // explanation instead of "has no option".
                Check_Given(i);
                return i;
            }
        throw Command_Line_Error(m_.Name + " has no option " + shown);
    }

    std::size_t Find_Short(char letter) const {
        for (std::size_t i = 0; i < m_.Arguments.size(); ++i)
            if (m_.Arguments[i].Short == letter && !m_.Arguments[i].Out)
                return i;
        throw Command_Line_Error(m_.Name + " has no option -" + std::string(1, letter));
    }

    void Check_Given(std::size_t index) const {
        const Argument& a = m_.Arguments[index];
        if (a.Out)
            throw Command_Line_Error(a.Name + " is a result of " + m_.Name + ", not an argument");
        if (a.Type == Argument_Type::INTERFACE)
            throw Command_Line_Error(a.Name + " is a cap (" + a.Interface +
                                     ") and cannot be given on the command line");
    }

    // Every value passes through here, whether from a long option, a letter or a position, so the
    // checks for repeats and for type hold for all of them. Build relies on that.
    void Set(std::size_t index, std::string_view text) {
        const Argument& a = m_.Arguments[index];
        if (values_[index])
            throw Command_Line_Error(a.Name + " is given twice");
        if (a.Type == Argument_Type::BOOLEAN && !Boolean_Of(text))
            throw Command_Line_Error(a.Name + " is True or False, not \"" + std::string(text) +
                                     "\"");
        if (a.Type == Argument_Type::NATURAL) {
            std::uint32_t value = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            // from_chars takes no leading blank or sign and stops at the first character that is
            // no digit, so the end must be compared too: "5x" parses as 5 but ends early.
            // 4294967296 does not fit in 32 bits and fails here, while 2147483648 parses and is
            // refused by the limit below.
            if (text.empty() || error != std::errc{} || end != text.data() + text.size())
                throw Command_Line_Error(a.Name + " is a number, not \"" + std::string(text) +
                                         "\"");
            // A Natural travels as a word whose top bit is clear.
            if (value > Largest_Natural)
                throw Command_Line_Error(a.Name + " is at most " + std::to_string(Largest_Natural) +
                                         ", not \"" + std::string(text) + "\"");
        }
        // A copy, so the value does not depend on how long the viewed text lives. An empty String
        // still counts as given, because the optional is set.
        values_[index] = std::string(text);
    }

    // Fills the free arguments in manifest order, passing over those an option has already set.
    // Arguments left over are no error here; Build just writes no line for them. Words left over
    // are an error, which names the first of them.
    void Assign_Positional(const std::vector<std::string_view>& positional) {
        std::size_t next = 0;
        for (std::size_t i = 0; i < m_.Arguments.size() && next < positional.size(); ++i)
            if (Takes_Value_By_Position(m_.Arguments[i]) && !values_[i])
                Set(i, positional[next++]);
        if (next < positional.size())
            throw Command_Line_Error(m_.Name + " takes no argument \"" +
                                     std::string(positional[next]) + "\"");
    }

    // A manifest line carries no position: the receiver counts the lines of each kind. Each value
    // must therefore be added to its list in the same step as its line. For the lines "w A", "s
    // T", "w B", B is the second word although it stands on the third line.
    void Build(Launch_Plan& plan) const {
        for (const Role& role : m_.Roles) {
            std::optional<Cap_Source> source;
            // The last branch takes everything else: a STREAM role that is neither "input" nor
            // "output" becomes standard error, and below, a SYSTEM role other than
            // "create-endpoint" becomes RESCIND_CAP.
            if (role.Kind == Role_Kind::STREAM)
                source = role.What == "input"    ? Cap_Source::STANDARD_INPUT
                         : role.What == "output" ? Cap_Source::STANDARD_OUTPUT
                                                 : Cap_Source::STANDARD_ERROR;
            else if (role.Kind == Role_Kind::SYSTEM)
                source = role.What == "create-endpoint" ? Cap_Source::CREATE_ENDPOINT
                                                        : Cap_Source::RESCIND_CAP;
            // Caps on the system's servers come from their stand-ins, which vorn run does not
            // start: such a role goes out not given.
            if (!source)
                continue;
            plan.Caps.push_back({role.Name, *source});
            plan.Lines.push_back("c " + role.Name);
        }
        for (std::size_t i = 0; i < m_.Arguments.size(); ++i) {
            const Argument& a = m_.Arguments[i];
            // Defaults are not filled in here: an argument that was not given has neither a value
            // nor a line in the plan.
            if (!values_[i])
                continue;
            const std::string& text = *values_[i];
            if (a.Type == Argument_Type::STRING) {
                plan.Strings.push_back({a.Name, text});
                plan.Lines.push_back("s " + a.Name);
                continue;
            }
            // Set has already accepted this text, so neither conversion is checked again. A
            // Boolean given as False still gets its line, with the word 0, which differs from not
            // being given.
            std::uint32_t value = 0;
            if (a.Type == Argument_Type::BOOLEAN)
                value = *Boolean_Of(text) ? 1 : 0;
            else
                std::from_chars(text.data(), text.data() + text.size(), value);
            plan.Words.push_back({a.Name, value});
            plan.Lines.push_back("w " + a.Name);
        }
    }

    const Command_Manifest& m_;
    // Runs parallel to m_.Arguments, one place per argument; an empty optional means not given.
    std::vector<std::optional<std::string>> values_;
};

// Appends the text to out, wrapped at 80 columns, every line after the first indented.
void Wrap(std::string& out, std::string_view text, std::size_t column, std::size_t indent) {
    // column is where the current line of out ends, counted by the caller. When it equals indent
    // the line has no word yet, so neither a blank nor a break goes before the next one.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(" \n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view word = text.substr(start, end - start);
        // From column 70 a word of 9 characters ends at 80 and stays; one of 10 moves to the next
        // line. A word too long for any line is written whole, since a line without words is never
        // broken.
        if (column > indent && column + 1 + word.size() > 80) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        // A line break in the text is kept as a break, which is why Help_Text sends the
        // description through Reflowed first.
        if (end < text.size() && text[end] == '\n') {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        }
        start = end + 1;
    }
}

// The text with its single line breaks turned into blanks, so that it fills the lines anew; an
// empty line between paragraphs stays.
std::string Reflowed(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\n')
            continue;
        // Skips both breaks of a pair, so "a\nb\n\nc" becomes "a b\n\nc". Of three in a row the
        // third becomes a blank.
        if (i + 1 < out.size() && out[i + 1] == '\n') {
            ++i;
            continue;
        }
        out[i] = ' ';
    }
    return out;
}

// Only ASCII letters change; other bytes stay as they are, whatever the locale.
std::string Upper(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return upper;
}

// Reads the status out of a failure text: "exit status 3" gives 3. Any other text, a missing
// number or characters after the number give 1, so the result is always from 1 to 255.
int Status_Of(std::string_view text) {
    constexpr std::string_view prefix = "exit status";
    if (text.substr(0, prefix.size()) != prefix)
        return 1;
    std::string_view number = text.substr(prefix.size());
    if (!number.empty() && number[0] == ' ')
        number.remove_prefix(1);
    long long status = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), status);
    if (number.empty() || error != std::errc{} || end != number.data() + number.size())
        return 1;
    // Keeps the low eight bits, so 259 becomes 3 and -1 becomes 255. 256 would become 0, which
    // reads as success, and is turned into 1.
    const int code = static_cast<int>(status & 0xFF);
    return code == 0 ? 1 : code;
}

} // namespace

// The plan holds its own copies of names and texts, so it may outlive both the manifest and the
// arguments.
Launch_Plan Translate(const Command_Manifest& manifest, std::span<const std::string> arguments) {
    return Translator(manifest).Run(arguments);
}

std::vector<std::uint8_t> Launch_Data(const Launch_Plan& plan) {
    Launch_Manifests::Manifest manifest;
    for (const std::string& line : plan.Lines) {
        // Turns the letter into the kind by its place in Kind_Letters, so the order of those
        // letters must match the values of Entry_Kind. Lines must have the form Build writes: a
        // letter, one blank, the name.
        const auto kind =
            static_cast<Launch_Manifests::Entry_Kind>(Launch_Manifests::Kind_Letters.find(line[0]));
        Launch_Manifests::Add(manifest, kind, std::string_view(line).substr(2));
    }
    std::vector<std::uint8_t> data(Data_Size, 0);
    std::size_t position = Launch_Manifests::Put(manifest, data, 0);
    // Writing starts at 0, so a position still at 0 means that Put wrote nothing. Overflow is
    // asked separately because an overflowed manifest is left with length 0 and says nothing else
    // of what was lost.
    bool fits = !Launch_Manifests::Overflowed(manifest) && position != 0;
    for (const Planned_String& s : plan.Strings)
        fits = fits && Items::Append_Item(data, position, s.Text);
    if (!fits)
        throw Command_Line_Error("the arguments do not fit in a launch call's 4096 bytes");
    // All 4096 bytes are returned, with zeros wherever no item was written.
    return data;
}

std::string Help_Text(const Command_Manifest& m) {
    std::string text = "usage: vorn run " + m.Name + " [OPTIONS]";
    for (const Argument& a : m.Arguments)
        if (Takes_Value_By_Position(a))
            text += a.Default ? " [" + Upper(a.Name) + "]" : " " + Upper(a.Name);
    text += "\n";
    Wrap(text, m.Summary, 0, 0);
    text += "\n\n";
    Wrap(text, Reflowed(m.Description), 0, 0);
    text += "\n";

    std::vector<std::pair<std::string, std::string>> rows;
    for (const Argument& a : m.Arguments) {
        if (a.Out)
            continue;
        // Only options keep the short letter; for a cap the whole text is replaced below, as it
        // cannot be given on the command line.
        std::string left = a.Short != 0 ? std::string("-") + a.Short + ", " : "";
        if (a.Type == Argument_Type::INTERFACE) {
            left = a.Name + " (cap)";
        } else {
            left += "--" + Option_Name(a.Name);
            if (a.Type == Argument_Type::NATURAL)
                left += " N";
            else if (a.Type == Argument_Type::STRING)
                left += " TEXT";
        }
        std::string right = a.Help;
        if (a.Type == Argument_Type::INTERFACE)
            right += (right.empty() ? "" : "; ") + std::string("a ") + a.Interface +
                     ", given by the launcher as a cap";
        // An empty default is shown as the word "empty", since "(default )" would look like a
        // mistake. Defaults of Booleans are left out.
        if (a.Default && a.Type != Argument_Type::BOOLEAN)
            right += " (default " + (a.Default->empty() ? "empty" : *a.Default) + ")";
        rows.push_back({left, right});
    }
    rows.push_back({"--help", "show this help"});
    text += "\narguments:\n";
    for (const auto& [left, right] : rows) {
        std::string line = "  " + left;
        // Help starts at column 24. "  --seed N" has 10 characters and gets 14 blanks; with 24 or
        // more there would be no gap, so the help moves to the next line. Either way Wrap starts
        // at column 24.
        if (line.size() < 24)
            line += std::string(24 - line.size(), ' ');
        else
            line += "\n" + std::string(24, ' ');
        text += line;
        Wrap(text, right, 24, 24);
        text += "\n";
    }
    // Collected first, so that the heading is left out when the program has no results.
    std::vector<std::string> results;
    for (const Argument& a : m.Arguments)
        if (a.Out)
            results.push_back("  result cap " + std::to_string(a.Result_Cap) + ": " + a.Name +
                              (a.Help.empty() ? "" : ", " + a.Help));
    if (!results.empty()) {
        text += "\nresults:\n";
        for (const std::string& r : results)
            text += r + "\n";
    }
    text += "\n" + m.Help_Footer + "\n";
    return text;
}

Launch_Outcome Read_Reply(std::span<const std::uint32_t> words, std::size_t caps,
                          std::span<const std::uint8_t> buffer) {
    Launch_Outcome outcome;
    if (words.empty()) {
        outcome.Failure = "not a launch reply";
        outcome.Exit_Status = 1;
        return outcome;
    }
    if (words[0] != 0) {
        if (words.size() < 2) {
            outcome.Failure = "command failed";
        } else {
            // Word 1 is the length of the failure text, as the replying program states it. The
            // limit keeps a length larger than the buffer from reading past its end.
            const std::size_t n = std::min<std::size_t>({words[1], buffer.size(), Data_Size});
            outcome.Failure.assign(reinterpret_cast<const char*>(buffer.data()), n);
        }
        outcome.Exit_Status = Status_Of(outcome.Failure);
        return outcome;
    }
    outcome.Success = true;
    outcome.Results.assign(words.begin() + 1, words.end());
    outcome.Result_Caps = caps;
    const auto data = buffer.first(std::min(buffer.size(), Data_Size));
    const auto count = Items::Count_Items(data);
    // One pass over the items Count_Items found whole (a buffer of zeros is a thousand empty
    // items, so looking each up from the start would be slow).
    std::size_t last = 0;
    std::size_t offset = 0;
    for (int n = 1; n <= count.Count; ++n) {
        // The length word is little-endian: the bytes 5, 1, 0, 0 mean 5 + 256 = 261.
        const std::size_t length = std::size_t{data[offset]} | std::size_t{data[offset + 1]} << 8 |
                                   std::size_t{data[offset + 2]} << 16 |
                                   std::size_t{data[offset + 3]} << 24;
        // Needs no bounds check of its own, because Count_Items counts an item only when its whole
        // text lies inside data.
        outcome.Items.emplace_back(reinterpret_cast<const char*>(data.data() + offset + 4), length);
        if (length != 0)
            last = outcome.Items.size();
        // Item_Size covers the length word, the text and its padding. If the last item's padding
        // is missing, offset ends beyond data, but the loop is then over.
        offset += Items::Item_Size(length);
    }
    // Drops the empty items at the end but keeps those in between: "a", "", "b", "", "" leaves
    // three. If all are empty, none remain.
    outcome.Items.resize(last);
    return outcome;
}

} // namespace Vorn::Command_Manifests
