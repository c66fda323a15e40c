// Reading and resolving .vif files. The format is line-based:
//
//   # A comment; comment lines just above a declaration are its documentation.
//   family Caps
//   uses Common, Storage
//   interface Bank_Constructor = 0xD47E21CD_8DD96C83 : Constructor
//       method Create_In = 0x61CE77AE_06760513 (Bank : Storage.Bank) -> cap
//   end
//
// A declaration whose parentheses are still open goes on over the next lines. An interface
// marked external (its methods belong to the program that serves it) is one line, without end.
// An enumeration that another unit declares already is named, not declared again (all on the
// enumeration's one line; the aliased type keeps the literals' positions):
//
//   enum File_Kind = Directory, Ordinary_File, Special_File
//       alias Vorn.Interfaces.Core.Files.File_Kind "library/lists/core_files.hpp"
#include "tools/interfaces/definitions.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace Vorn::Interface_Generator {

namespace {

// Keywords have no type of their own: they arrive as NAME and the Parser knows them by text and
// position. A NUMBER keeps its raw spelling, which Parse_Id judges later, and a STRING is stored
// without its quotes.
struct Token {
    enum Type : std::uint8_t { NAME, NUMBER, PUNCT, STRING } Type = NAME;
    std::string Text;
};

// Collects messages as "path:line: message" in the caller's list, so that parsing and resolving
// can go on after an error and report several at once. The Parser and the Resolver share one
// Reporter within a Load.
class Reporter {
  public:
    Reporter(std::vector<std::string>& errors) : errors_(errors) {}
    void Error(const std::string& path, int line, const std::string& message) {
        errors_.push_back(path + ":" + std::to_string(line) + ": " + message);
    }
    // Looks at the whole list and not just at what came through Error. The "cannot be read"
    // entries that Load pushes directly count as failures too, and so would entries already in the
    // list when Load was called.
    bool Failed() const { return !errors_.empty(); }

  private:
    std::vector<std::string>& errors_;
};

bool Is_Name_Start(char c) {
    // The cast to unsigned char is needed wherever the cctype functions are used here: a plain
    // char may be negative, and passing such a value to them is undefined behaviour.
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool Is_Name_Char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Splits one logical line; false on a character the format does not know.
bool Tokenize(const std::string& text, std::vector<Token>& tokens, std::string& bad) {
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++i;
            continue;
        }
        if (Is_Name_Start(c)) {
            std::size_t start = i;
            // Each branch moves i past what it took before it continues, which is what ends the
            // outer loop. Dots are left out of names, so Storage.Bank gives three tokens, which
            // Take_Dotted joins again.
            while (i < text.size() && Is_Name_Char(text[i]))
                ++i;
            tokens.push_back({Token::NAME, text.substr(start, i - start)});
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            std::size_t start = i;
            // Takes letters beyond hexadecimal on purpose of keeping the whole run in one token:
            // 0x12zz becomes a single NUMBER that Parse_Id refuses, instead of a number followed
            // by a name that might be read as something else.
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) != 0 ||
                                       text[i] == '_' || text[i] == '\''))
                ++i;
            tokens.push_back({Token::NUMBER, text.substr(start, i - start)});
            continue;
        }
        if (c == '"') {
            // There are no escapes: the string ends at the next quote, and an empty one is a valid
            // token here. Enum refuses an empty header name itself.
            std::size_t end = text.find('"', i + 1);
            if (end == std::string::npos) {
                bad = "\"";
                return false;
            }
            tokens.push_back({Token::STRING, text.substr(i + 1, end - i - 1)});
            i = end + 1;
            continue;
        }
        // Must look one character ahead, since a minus sign has no meaning alone: without the '>'
        // it falls through to the end of the loop and is reported as unexpected.
        if (c == '-' && i + 1 < text.size() && text[i + 1] == '>') {
            tokens.push_back({Token::PUNCT, "->"});
            i += 2;
            continue;
        }
        if (c == '=' || c == ':' || c == ',' || c == '(' || c == ')' || c == '.') {
            tokens.push_back({Token::PUNCT, std::string(1, c)});
            ++i;
            continue;
        }
        bad = std::string(1, c);
        return false;
    }
    return true;
}

// 0x followed by hexadecimal digits, with ' or _ between groups; exactly 64 bits or fewer.
bool Parse_Id(const std::string& text, std::uint64_t& value) {
    // At least one character must follow the 0x. That character may still be a separator, so 0x_
    // gets past this test and is refused at the end, where no digit has been counted.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    value = 0;
    int digits = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_' || c == '\'')
            continue;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // Counts digits, not significant bits, so leading zeros use up the 16 places as well. The
        // test comes before the shift, so no digit is ever pushed out of the top of value.
        if (++digits > 16)
            return false;
        // Each digit moves the earlier ones up by four bits: 0x1F gives 1, then 1 * 16 + 15 = 31.
        // On a failure value may hold the digits read so far, so callers must look at the result
        // first.
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    return digits > 0;
}

// The type words built into the format, case-sensitive. Resolve_Type looks here before anything
// else, so an enumeration, record or interface with one of these names could not be reached by
// that bare name.
const std::map<std::string, Shape>& Plain_Kinds() {
    static const std::map<std::string, Shape> kinds = {
        {"word", Shape::WORD},           {"integer", Shape::INTEGER}, {"natural", Shape::NATURAL},
        {"positive", Shape::POSITIVE},   {"boolean", Shape::BOOLEAN}, {"word64", Shape::WORD64},
        {"integer64", Shape::INTEGER64}, {"cap", Shape::CAP},         {"text", Shape::TEXT},
        {"bytes", Shape::BYTES},         {"buffer", Shape::BUFFER},   {"count", Shape::COUNT},
    };
    return kinds;
}

// Reads one file into its File_Def. Parse joins physical lines into logical ones, Statement splits
// each into tokens and hands it to the method for its first word, and the Take_ and Expect helpers
// move position_ along. References to other types are kept as written, for the Resolver. A helper
// that fails has already reported, so its caller just returns; a bad declaration thus gives one
// error and parsing goes on with the next.
class Parser {
  public:
    Parser(File_Def& file, Reporter& reporter) : file_(file), reporter_(reporter) {}

    void Parse(std::istream& in) {
        std::string line;
        int number = 0;
        std::string pending;
        int pending_line = 0;
        int depth = 0;
        std::vector<std::string> doc;
        while (std::getline(in, line)) {
            ++number;
            std::string comment;
            std::size_t hash = line.find('#');
            // The comment is cut off before parentheses are counted, so one inside a comment
            // cannot keep a declaration open. A comment behind code on the same line is dropped
            // and does not become documentation.
            if (hash != std::string::npos) {
                comment = line.substr(hash + 1);
                line.erase(hash);
            }
            bool blank = line.find_first_not_of(" \t\r") == std::string::npos;
            // Documentation is gathered between declarations. While a parenthesis is open, pending
            // is not empty, so comment lines and empty lines there are passed over without ending
            // the declaration.
            if (blank && pending.empty()) {
                if (hash != std::string::npos) {
                    // Leading spaces go, and a bare # is kept as an empty entry, so paragraphs in
                    // a documentation block stay apart.
                    std::size_t start = comment.find_first_not_of(' ');
                    doc.push_back(start == std::string::npos ? "" : comment.substr(start));
                } else {
                    // A truly empty line cuts the tie between a comment and what follows: a block
                    // of comments with an empty line after it documents nothing.
                    doc.clear();
                }
                continue;
            }
            // Errors in a declaration that runs over several lines are reported at its first line,
            // which is also the line stored in the definitions.
            if (pending.empty())
                pending_line = number;
            // The added space keeps the last word of one line and the first word of the next from
            // running together into one name.
            pending += " " + line;
            for (char c : line) {
                if (c == '(')
                    ++depth;
                if (c == ')')
                    --depth;
            }
            // Just a positive depth waits for more lines. A stray closing parenthesis makes depth
            // negative; the declaration is then handed on for Statement to judge, and the reset
            // below keeps the imbalance from reaching the next one.
            if (depth > 0)
                continue;
            Statement(pending, pending_line, doc);
            pending.clear();
            depth = 0;
            doc.clear();
        }
        // The end of the file is the one place where a parenthesis that never closes shows, since
        // all lines after it were collected into pending. Those lines were not parsed, so a
        // missing end may be reported along with it.
        if (!pending.empty())
            reporter_.Error(file_.Path, pending_line, "unclosed parenthesis");
        if (current_ != nullptr)
            reporter_.Error(file_.Path, current_->Line,
                            "interface " + current_->Name + " has no end");
    }

  private:
    void Statement(const std::string& text, int line, std::vector<std::string>& doc) {
        // The token list, position and line number belong to one declaration, and all helpers read
        // them, so they must be reset before anything can report an error or take a token.
        tokens_.clear();
        position_ = 0;
        line_ = line;
        std::string bad;
        if (!Tokenize(text, tokens_, bad)) {
            Error("unexpected character '" + bad + "'");
            return;
        }
        // Parse counts just spaces, tabs and carriage returns as blank, while Tokenize skips all
        // white space. A line with nothing but a form feed gets this far with no tokens, and
        // tokens_[0] below needs one.
        if (tokens_.empty())
            return;
        const std::string word = tokens_[0].Text;
        ++position_;
        if (word == "family")
            Family(doc);
        else if (word == "uses")
            Uses();
        else if (word == "interface")
            Interface(doc);
        else if (word == "method")
            Method(doc);
        else if (word == "enum")
            Enum();
        else if (word == "record")
            Record();
        else if (word == "end")
            End();
        else
            Error("unknown declaration '" + word + "'");
    }

    void Family(std::vector<std::string>& doc) {
        // The order matters because Interface copies the family name into each interface when it
        // is created; a family line after that would leave the earlier interfaces without it.
        if (!file_.Family.empty() || !file_.Interfaces.empty()) {
            Error("family must come once, before the interfaces");
            return;
        }
        std::string name;
        // The rest of the line is checked before anything is stored, so a faulty family line
        // leaves the file without a family name.
        if (!Take_Name(name) || !At_End())
            return;
        file_.Family = name;
        file_.Doc = doc;
    }

    // Several uses lines add up. The names are not looked up here, as the files that define them
    // may not be loaded yet; Need_Family later searches this list for each reference that leaves
    // the file.
    void Uses() {
        do {
            std::string name;
            if (!Take_Name(name))
                return;
            file_.Uses.push_back(name);
        } while (Take_Punct(","));
        At_End();
    }

    void Interface(std::vector<std::string>& doc) {
        if (current_ != nullptr) {
            Error("interface " + current_->Name + " has no end before the next interface");
            return;
        }
        // Pointers to this element and to the file are kept from here on (current_, Owner,
        // by_name_, Parents), so the containers must leave earlier elements in place when more are
        // added.
        Interface_Def& interface = file_.Interfaces.emplace_back();
        interface.Family = file_.Family;
        interface.File = &file_;
        interface.Line = line_;
        interface.Doc = doc;
        // In a file without a family line, the first interface's documentation serves as the
        // file's too.
        if (file_.Doc.empty() && file_.Interfaces.size() == 1 && file_.Family.empty())
            file_.Doc = doc;
        // Set before the header is parsed, so that after a faulty header the methods and the end
        // that follow still have an interface to belong to and do not each raise an error of their
        // own.
        current_ = &interface;
        if (!Take_Name(interface.Name) || !Expect("=") || !Take_Id(interface.Id))
            return;
        if (Take_Punct(":")) {
            do {
                std::string parent;
                if (!Take_Dotted(parent))
                    return;
                interface.Parent_Names.push_back(parent);
            } while (Take_Punct(","));
        }
        if (position_ < tokens_.size() && tokens_[position_].Text == "external") {
            ++position_;
            interface.External = true;
            current_ = nullptr; // one line: no methods, no end
        }
        At_End();
    }

    void Method(std::vector<std::string>& doc) {
        if (!Inside("method"))
            return;
        // The method is added before its line is parsed, so a faulty line leaves a partly filled
        // entry. Load does not start the Resolver after a parse error, so such an entry is not
        // resolved.
        Method_Def& method = current_->Methods.emplace_back();
        method.Owner = current_;
        method.Line = line_;
        method.Doc = doc;
        if (!Take_Name(method.Name) || !Expect("=") || !Take_Id(method.Id))
            return;
        if (Take_Punct("(")) {
            if (!Params(method.Params))
                return;
        }
        // Without an arrow Has_Result is not set, and the Resolver then leaves Result alone. The
        // type is stored as written; Resolve_Type gives it its kind.
        if (Take_Punct("->")) {
            method.Has_Result = true;
            if (!Take_Dotted(method.Result.Written))
                return;
        }
        // The words after custom pick the sides: "custom client boot" sets two flags, while custom
        // alone sets all three. The inner loop stops at the first other word, so a second custom
        // may follow and anything else is left for At_End to report.
        while (position_ < tokens_.size() && tokens_[position_].Text == "custom") {
            ++position_;
            bool any = false;
            while (position_ < tokens_.size()) {
                const std::string& part = tokens_[position_].Text;
                if (part == "client")
                    method.Custom_Client = true;
                else if (part == "server")
                    method.Custom_Server = true;
                else if (part == "boot")
                    method.Custom_Boot = true;
                else
                    break;
                any = true;
                ++position_;
            }
            if (!any)
                method.Custom_Client = method.Custom_Server = method.Custom_Boot = true;
        }
        At_End();
    }

    // The caller has already taken the opening parenthesis. An empty pair is accepted, for records
    // as well as methods, but after a comma another entry must come: (A : word,) fails with a
    // missing name.
    bool Params(std::vector<Param>& params) {
        if (Take_Punct(")"))
            return true;
        do {
            Param& param = params.emplace_back();
            if (!Take_Name(param.Name) || !Expect(":") || !Take_Dotted(param.Type.Written))
                return false;
        } while (Take_Punct(","));
        return Expect(")");
    }

    void Enum() {
        if (!Inside("enum"))
            return;
        Enum_Def& e = current_->Enums.emplace_back();
        e.Owner = current_;
        e.Line = line_;
        if (!Take_Name(e.Name) || !Expect("="))
            return;
        do {
            std::string literal;
            if (!Take_Name(literal))
                return;
            e.Literals.push_back(literal);
        } while (Take_Punct(","));
        // The word alias is special just here, after a literal with no comma. Behind a comma it
        // would have been taken as one more literal.
        if (position_ < tokens_.size() && tokens_[position_].Type == Token::NAME &&
            tokens_[position_].Text == "alias") {
            ++position_;
            std::string dotted;
            if (!Take_Dotted(dotted))
                return;
            if (position_ >= tokens_.size() || tokens_[position_].Type != Token::STRING ||
                tokens_[position_].Text.empty()) {
                Error("the header of the aliased enumeration is missing");
                return;
            }
            // The token's text is copied out and position_ moved past it, so that At_End below
            // sees the end of the line.
            e.Alias_Header = tokens_[position_++].Text;
            // Turns the dotted name into a C++ one: Core.Files.File_Kind becomes
            // ::Core::Files::File_Kind. The leading colons make it start at the global namespace,
            // so it means the same inside any namespace.
            for (char c : dotted)
                e.Alias += c == '.' ? std::string("::") : std::string(1, c);
            e.Alias = "::" + e.Alias;
        }
        At_End();
    }

    void Record() {
        if (!Inside("record"))
            return;
        Record_Def& r = current_->Records.emplace_back();
        r.Owner = current_;
        r.Line = line_;
        if (!Take_Name(r.Name) || !Expect("(") || !Params(r.Fields))
            return;
        At_End();
    }

    void End() {
        if (current_ == nullptr) {
            Error("end without an interface");
            return;
        }
        // Closing comes before the check for leftover words, so "end something" is reported but
        // still ends the interface, and the next interface line is not refused as well.
        current_ = nullptr;
        At_End();
    }

    bool Inside(const std::string& what) {
        if (current_ != nullptr)
            return true;
        Error(what + " outside an interface");
        return false;
    }

    bool Take_Name(std::string& name) {
        if (position_ >= tokens_.size() || tokens_[position_].Type != Token::NAME) {
            Error("a name is missing");
            return false;
        }
        name = tokens_[position_++].Text;
        return true;
    }

    // Joins names and dots into one string; name holds what was read so far even when a part is
    // missing after a dot. As tokens are compared, white space around the dots makes no
    // difference.
    bool Take_Dotted(std::string& name) {
        if (!Take_Name(name))
            return false;
        while (Take_Punct(".")) {
            std::string part;
            if (!Take_Name(part))
                return false;
            name += "." + part;
        }
        return true;
    }

    bool Take_Id(std::uint64_t& id) {
        // Parse_Id runs just when the token is a NUMBER, and a failure leaves position_ where it
        // was. Zero passes here and is refused by Check_Ids.
        if (position_ >= tokens_.size() || tokens_[position_].Type != Token::NUMBER ||
            !Parse_Id(tokens_[position_].Text, id)) {
            Error("a 64-bit id in the form 0x0123ABCD_4567EF89 is missing");
            return false;
        }
        ++position_;
        return true;
    }

    // For optional parts: it reports nothing when the mark is absent and moves nothing, so the
    // caller can try something else. Expect is the same for marks that must be there, with an
    // error.
    bool Take_Punct(const std::string& punct) {
        if (position_ < tokens_.size() && tokens_[position_].Type == Token::PUNCT &&
            tokens_[position_].Text == punct) {
            ++position_;
            return true;
        }
        return false;
    }

    bool Expect(const std::string& punct) {
        if (Take_Punct(punct))
            return true;
        Error("'" + punct + "' expected");
        return false;
    }

    // Every kind of declaration ends with this call on its successful path; without it, words left
    // over at the end of a line would be passed over in silence.
    bool At_End() {
        if (position_ == tokens_.size())
            return true;
        Error("unexpected '" + tokens_[position_].Text + "'");
        return false;
    }

    void Error(const std::string& message) { reporter_.Error(file_.Path, line_, message); }

    File_Def& file_;
    Reporter& reporter_;
    // The interface whose body is being read, or null between interfaces and after an external
    // one. Inside and End depend on it, and Parse tests it at the end of the file for a missing
    // end.
    Interface_Def* current_ = nullptr;
    std::vector<Token> tokens_;
    std::size_t position_ = 0;
    int line_ = 0;
};

// Turns the written names of all loaded files into pointers, then checks what the definitions ask
// for. It works in passes over every file, because each pass needs the results of the one before
// for all interfaces, including those in files later in the list.
class Resolver {
  public:
    Resolver(Definitions& definitions, Reporter& reporter)
        : definitions_(definitions), reporter_(reporter) {}

    void Run() {
        Index();
        // Stops between passes because the next one relies on complete results: Ancestry looks
        // names up in by_name_, Check walks Ancestors and Slots, and Check_Method follows
        // Result.Record, which is set just when the type was found. Errors within one pass are
        // still gathered together.
        if (reporter_.Failed())
            return;
        for (auto& file : definitions_.Files)
            for (auto& interface : file.Interfaces)
                Ancestry(interface);
        if (reporter_.Failed())
            return;
        for (auto& file : definitions_.Files)
            for (auto& interface : file.Interfaces)
                Types(interface);
        if (reporter_.Failed())
            return;
        for (auto& file : definitions_.Files)
            for (auto& interface : file.Interfaces)
                Check(interface);
        // Runs even when Check has reported something, since ids depend on nothing that Check
        // looks at.
        Check_Ids();
    }

  private:
    void Index() {
        std::set<std::string> families;
        for (auto& file : definitions_.Files) {
            if (!file.Family.empty() && !families.insert(file.Family).second)
                Error(file, 1, "family " + file.Family + " is defined in a second file");
            // With no family, the single interface's own name takes the place of the family name,
            // in uses lines for example. Two interfaces would leave no one name for the file.
            if (file.Family.empty() && file.Interfaces.size() != 1)
                Error(file, 1, "a file without a family holds exactly one interface");
            for (auto& interface : file.Interfaces) {
                std::string full = interface.Full_Name();
                // emplace keeps the first entry when the name is taken, so the error falls on the
                // later definition.
                if (!by_name_.emplace(full, &interface).second)
                    Error(interface, "interface " + full + " is defined twice");
            }
        }
    }

    // The interface a written reference names, seen from the interface `from`.
    Interface_Def* Find(const Interface_Def& from, const std::string& written) {
        // A name without a dot is first tried within the family: from family Caps, Bank means
        // Caps.Bank if there is one, and otherwise an interface known as plain Bank. A dotted name
        // is looked up as it stands. The result is null when nothing matches, and each caller
        // deals with that.
        if (written.find('.') == std::string::npos && !from.Family.empty()) {
            auto it = by_name_.find(from.Family + "." + written);
            if (it != by_name_.end())
                return it->second;
        }
        auto it = by_name_.find(written);
        return it == by_name_.end() ? nullptr : it->second;
    }

    // Fills Parents, Ancestors and Slots depth first, resolving each parent before using its
    // lists, so the order of files does not matter. Resolved makes a second visit return at once;
    // Resolving marks an interface whose parents are still being worked on.
    void Ancestry(Interface_Def& interface) {
        if (interface.Resolved)
            return;
        // Coming back to an interface still in progress means the parents form a circle. Returning
        // here is what ends the recursion: with A : B and B : A, the inner visit to A stops and B
        // is finished with A among its ancestors.
        if (interface.Resolving) {
            Error(interface, "interface " + interface.Full_Name() + " is its own ancestor");
            return;
        }
        interface.Resolving = true;
        std::set<const Interface_Def*> seen;
        for (const std::string& written : interface.Parent_Names) {
            Interface_Def* parent = Find(interface, written);
            if (parent == nullptr) {
                Error(interface, "unknown parent " + written);
                continue;
            }
            Need_Family(interface, *parent, interface.Line);
            // An external interface can inherit from an external one, but an ordinary one cannot:
            // its slots would have to begin with methods that are not declared here.
            if (parent->External && !interface.External)
                Error(interface, "interface " + interface.Full_Name() +
                                     " has methods of its own but its parent " +
                                     parent->Full_Name() + " is external");
            // Compares the interfaces found, not the spelling, so Bank and Storage.Bank in one
            // list count as the same parent when both lead there.
            if (std::find(interface.Parents.begin(), interface.Parents.end(), parent) !=
                interface.Parents.end()) {
                Error(interface, "parent " + written + " is named twice");
                continue;
            }
            Ancestry(*parent);
            interface.Parents.push_back(parent);
            // Post-order: the parent's own ancestors, then the parent; each once.
            for (const Interface_Def* ancestor : parent->Ancestors)
                if (seen.insert(ancestor).second)
                    interface.Ancestors.push_back(ancestor);
            if (seen.insert(parent).second)
                interface.Ancestors.push_back(parent);
        }
        if (seen.count(&interface) != 0)
            Error(interface, "interface " + interface.Full_Name() + " is its own ancestor");
        // Slots holds the ancestors' methods in ancestor order and then the interface's own. The
        // first parent's slots therefore come first and in the same order as in that parent, so
        // reordering parents or methods moves the positions of the methods after them.
        for (const Interface_Def* ancestor : interface.Ancestors) {
            for (const Method_Def& method : ancestor->Methods)
                interface.Slots.push_back(&method);
            if (Is_Common_Resource(*ancestor))
                interface.Has_Resource = true;
        }
        for (const Method_Def& method : interface.Methods)
            interface.Slots.push_back(&method);
        interface.Resolving = false;
        interface.Resolved = true;
    }

    void Need_Family(const Interface_Def& from, const Interface_Def& used, int line) {
        // Names from the same file need no uses entry. For others the entry is the family, so
        // "uses Storage" covers Storage.Bank; for a file without a family it is the interface's
        // name.
        if (used.File == from.File)
            return;
        const std::string& family = used.Family.empty() ? used.Name : used.Family;
        const auto& uses = from.File->Uses;
        if (std::find(uses.begin(), uses.end(), family) == uses.end())
            Error(*from.File, line,
                  used.Full_Name() + " is used but " + family + " is not in the uses line");
    }

    // Sets the kind and the matching pointer of a type, from the nearest meaning outwards:
    // built-in word, this interface, the others in its file, a dotted scope, and last an interface
    // as an object. The first match wins, so changing the order can change what an existing name
    // means.
    bool Resolve_Type(Interface_Def& owner, Type_Ref& type, int line) {
        auto plain = Plain_Kinds().find(type.Written);
        if (plain != Plain_Kinds().end()) {
            type.Kind = plain->second;
            return true;
        }
        // An enumeration or record: of this interface, of the family, or named as
        // Family.Type or Family.Interface.Type.
        auto search = [&](const Interface_Def& in, const std::string& name) {
            for (const Enum_Def& e : in.Enums)
                if (e.Name == name) {
                    type.Kind = Shape::ENUM;
                    type.Enum = &e;
                    return true;
                }
            for (const Record_Def& r : in.Records)
                if (r.Name == name) {
                    type.Kind = Shape::RECORD;
                    type.Record = &r;
                    return true;
                }
            return false;
        };
        if (search(owner, type.Written))
            return true;
        for (const Interface_Def& other : owner.File->Interfaces)
            if (search(other, type.Written))
                return true;
        // Splits at the last dot: Storage.Bank.Mode gives the scope Storage.Bank and the name
        // Mode. The scope is tried as an interface first, then as a family, where the first
        // interface that has the name is taken.
        std::size_t dot = type.Written.rfind('.');
        if (dot != std::string::npos) {
            std::string scope = type.Written.substr(0, dot);
            std::string name = type.Written.substr(dot + 1);
            if (Interface_Def* in = Find(owner, scope); in != nullptr && search(*in, name)) {
                Need_Family(owner, *in, line);
                return true;
            }
            if (const File_Def* family = definitions_.Find_Family(scope); family != nullptr)
                for (const Interface_Def& other : family->Interfaces)
                    if (search(other, name)) {
                        Need_Family(owner, other, line);
                        return true;
                    }
        }
        // Comes last, so an enumeration or record wins over an interface of the same name. An
        // external interface is reported but still counts as found, which avoids a second message
        // about an unknown type.
        if (Interface_Def* object = Find(owner, type.Written); object != nullptr) {
            type.Kind = Shape::OBJECT;
            type.Object = object;
            Need_Family(owner, *object, line);
            if (object->External)
                Error(*owner.File, line,
                      "objects of the external interface " + object->Full_Name() +
                          " cannot travel here");
            return true;
        }
        Error(*owner.File, line, "unknown type " + type.Written);
        return false;
    }

    void Types(Interface_Def& interface) {
        for (Record_Def& record : interface.Records)
            for (Param& field : record.Fields) {
                if (!Resolve_Type(interface, field.Type, record.Line))
                    continue;
                // Fields are limited to kinds that fill a fixed number of words or caps. Text,
                // byte arrays, objects, positive, count and nested records are refused, which lets
                // Check_Method size a record result by adding up its fields.
                switch (field.Type.Kind) {
                case Shape::WORD:
                case Shape::INTEGER:
                case Shape::NATURAL:
                case Shape::BOOLEAN:
                case Shape::WORD64:
                case Shape::INTEGER64:
                case Shape::CAP:
                case Shape::ENUM:
                    break;
                default:
                    Error(*interface.File, record.Line,
                          "field " + field.Name + " of a record may not be " + field.Type.Written);
                }
            }
        for (Method_Def& method : interface.Methods) {
            for (Param& param : method.Params)
                Resolve_Type(interface, param.Type, method.Line);
            if (method.Has_Result)
                Resolve_Type(interface, method.Result, method.Line);
        }
    }

    // Checks one interface with everything it inherits, now that Slots, Ancestors and types are
    // complete. Its own methods go on to Check_Method; inherited ones are checked there with the
    // interface that declares them.
    void Check(const Interface_Def& interface) {
        const File_Def& file = *interface.File;
        if (interface.External && !interface.Methods.empty())
            Error(interface, "an external interface declares no methods");
        if (interface.Enums.size() > 1)
            Error(interface, "an interface declares at most one enumeration");
        for (const Enum_Def& e : interface.Enums) {
            if (e.Literals.empty())
                Error(file, e.Line, "enumeration " + e.Name + " has no literals");
            std::set<std::string> literals(e.Literals.begin(), e.Literals.end());
            if (literals.size() != e.Literals.size())
                Error(file, e.Line, "enumeration " + e.Name + " repeats a literal");
        }
        // Names a client of the interface declares: they must all differ.
        std::map<std::string, std::string> names;
        // Records who owns a name and reports the second owner together with the first. Since
        // inherited methods claim their names too, a method cannot redeclare one from an ancestor.
        auto claim = [&](const std::string& name, const std::string& what, int line) {
            auto [it, fresh] = names.emplace(name, what);
            if (!fresh)
                Error(file, line,
                      what + " clashes with " + it->second + " in " + interface.Full_Name());
        };
        for (const char* own : {"Initialize_From_Method_Caps", "Initialize", "To_Client",
                                "Release_And_Close", "Close", "Get_Interface", "Is_Open",
                                "Method_Count", "Ancestor_Count", "Prepare", "Open"})
            claim(own, std::string("the client operation ") + own, interface.Line);
        // The getter is built from the short name without the family, so ancestors Common.Resource
        // and Storage.Resource would both claim Resource_Cap and clash.
        for (const Interface_Def* ancestor : interface.Ancestors)
            claim(ancestor->Name + "_Cap", "the getter of " + ancestor->Full_Name(),
                  interface.Line);
        claim(interface.Name + "_Cap", "the getter of " + interface.Full_Name(), interface.Line);
        // Each method takes two names: Read claims Read and Read_Method_Cap, so another method
        // called Read_Method_Cap is refused.
        for (const Method_Def* method : interface.Slots) {
            claim(method->Name, "method " + method->Owner->Full_Name() + "." + method->Name,
                  method->Line);
            claim(method->Name + "_Method_Cap", "the cap accessor of " + method->Name,
                  method->Line);
        }
        for (const Method_Def& method : interface.Methods)
            Check_Method(method);
    }

    // Adds up what a call carries each way against the limits of 8 words, 4 caps and one buffer.
    // Arguments and results have separate counts for words and caps, but share the count of
    // buffers.
    void Check_Method(const Method_Def& method) {
        const File_Def& file = *method.Owner->File;
        auto error = [&](const std::string& message) {
            Error(file, method.Line, method.Name + ": " + message);
        };
        int words = 0, caps = 0, texts = 0, buffers = 0;
        bool buffer_param = false;
        std::set<std::string> param_names;
        for (const Param& param : method.Params) {
            // Argument names are compared in lower case, so Size and size in one method count as
            // the same name.
            if (!param_names.insert(Lower(param.Name)).second)
                error("argument " + param.Name + " is named twice");
            switch (param.Type.Kind) {
            case Shape::WORD64:
            case Shape::INTEGER64:
                // A 64-bit value takes two words: three of them and two plain words make 8 and
                // fit, and one more word makes 9 and is refused.
                words += 2;
                break;
            case Shape::CAP:
            case Shape::OBJECT:
                ++caps;
                break;
            case Shape::TEXT:
                ++texts;
                break;
            case Shape::BYTES:
                ++buffers;
                break;
            case Shape::BUFFER:
                ++buffers;
                buffer_param = true;
                break;
            case Shape::COUNT:
                error("count is a result, the count of a buffer argument");
                break;
            case Shape::RECORD:
                error("a record is a result only");
                break;
            default:
                // What is left here takes one word each: word, integer, natural, positive, boolean
                // and enumerations. A new kind of another size needs its own case, or it would be
                // counted as one word.
                ++words;
            }
        }
        if (texts > 3)
            error("at most three texts travel in one call");
        // Up to three texts together count as one use of the buffer. Without this step two text
        // arguments would look like two buffers and be refused.
        if (texts > 0)
            ++buffers;
        if (words > 8)
            error("more than 8 words of arguments");
        if (caps > 4)
            error("more than 4 caps of arguments");
        if (method.Has_Result) {
            int result_words = 0, result_caps = 0;
            switch (method.Result.Kind) {
            case Shape::POSITIVE:
                error("positive is an argument only");
                break;
            case Shape::BYTES:
            case Shape::BUFFER:
                error("a byte array is an argument (bytes to send, buffer to fill)");
                break;
            case Shape::COUNT:
                // Needs a buffer argument in particular; bytes, which are sent and not filled, do
                // not set buffer_param.
                if (!buffer_param)
                    error("a count result needs a buffer argument");
                result_words = 1;
                break;
            case Shape::TEXT:
                // A text result takes the buffer as well as a word, so a method with a text
                // argument cannot return a text: the count reaches 2.
                ++buffers;
                result_words = 1;
                break;
            case Shape::RECORD:
                // A record is sized by its fields: a word64, a boolean and a cap make three words
                // and one cap. Types has already refused the kinds this loop does not tell apart.
                for (const Param& field : method.Result.Record->Fields) {
                    if (field.Type.Kind == Shape::CAP)
                        ++result_caps;
                    else if (field.Type.Kind == Shape::WORD64 ||
                             field.Type.Kind == Shape::INTEGER64)
                        result_words += 2;
                    else
                        ++result_words;
                }
                break;
            case Shape::CAP:
            case Shape::OBJECT:
                result_caps = 1;
                break;
            case Shape::WORD64:
            case Shape::INTEGER64:
                result_words = 2;
                break;
            default:
                result_words = 1;
            }
            if (result_words > 8 || result_caps > 4)
                error("the result does not fit in 8 words and 4 caps");
        }
        // Stands after the result is counted, because a text result may be what brings the count
        // to two.
        if (buffers > 1)
            error("texts, bytes, a buffer and a text result all use the one invoke buffer: "
                  "a call has one of them");
    }

    void Check_Ids() {
        // One table for interfaces and methods of all files, so an id may not be used twice
        // anywhere, not even once for an interface and once for a method.
        std::map<std::uint64_t, std::string> ids;
        for (auto& file : definitions_.Files)
            for (auto& interface : file.Interfaces) {
                auto claim = [&](std::uint64_t id, const std::string& what, int line) {
                    // Returns before the table is touched, so each zero id gets this message and
                    // none is reported as a repeat of another.
                    if (id == 0) {
                        Error(file, line, what + " has the id 0");
                        return;
                    }
                    auto [it, fresh] = ids.emplace(id, what);
                    if (!fresh)
                        Error(file, line, what + " has the id of " + it->second);
                };
                claim(interface.Id, "interface " + interface.Full_Name(), interface.Line);
                // Goes over Methods and not Slots: an inherited method appears in the slots of
                // every descendant and would be reported as a repeat of itself.
                for (const Method_Def& method : interface.Methods)
                    claim(method.Id, "method " + interface.Full_Name() + "." + method.Name,
                          method.Line);
            }
    }

    void Error(const Interface_Def& interface, const std::string& message) {
        reporter_.Error(interface.File->Path, interface.Line, message);
    }
    void Error(const File_Def& file, int line, const std::string& message) {
        reporter_.Error(file.Path, line, message);
    }

    Definitions& definitions_;
    Reporter& reporter_;
    // Full names to interfaces, filled by Index and read by Find. The pointers lead into
    // definitions_, whose files and interfaces must not be added to or moved while the Resolver
    // runs.
    std::map<std::string, Interface_Def*> by_name_;
};

} // namespace

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Goes by the exact names. Ancestry uses it to set Has_Resource on interfaces that have
// Common.Resource among their ancestors; Common.Resource itself does not get the flag that way.
bool Is_Common_Resource(const Interface_Def& interface) {
    return interface.Family == "Common" && interface.Name == "Resource";
}

// Takes the full name as Full_Name builds it and does not try a family first, as the Resolver's
// Find does. The pointer leads into Files, and null means there is no such interface.
const Interface_Def* Definitions::Find_Interface(const std::string& full_name) const {
    for (const File_Def& file : Files)
        for (const Interface_Def& interface : file.Interfaces)
            if (interface.Full_Name() == full_name)
                return &interface;
    return nullptr;
}

// Files without a family have an empty name here, so a lone interface cannot be found by its own
// name through this call.
const File_Def* Definitions::Find_Family(const std::string& family) const {
    for (const File_Def& file : Files)
        if (file.Family == family)
            return &file;
    return nullptr;
}

// Reads every path before resolving, so files may refer to each other whatever their order.
// Returns true when the error list is empty at the end. On false, definitions may hold files that
// are partly parsed or resolved and should not be used.
bool Load(const std::vector<std::string>& paths, Definitions& definitions,
          std::vector<std::string>& errors) {
    Reporter reporter(errors);
    for (const std::string& path : paths) {
        std::ifstream in(path);
        if (!in) {
            errors.push_back(path + ": cannot be read");
            // Goes on with the other paths so that their errors are listed in the same run; the
            // message just added still makes Load fail below.
            continue;
        }
        File_Def& file = definitions.Files.emplace_back();
        file.Path = path;
        Parser(file, reporter).Parse(in);
    }
    // References to an unreadable or half-parsed file would show up as unknown names, so resolving
    // waits until everything has been parsed without error.
    if (reporter.Failed())
        return false;
    Resolver(definitions, reporter).Run();
    return !reporter.Failed();
}

} // namespace Vorn::Interface_Generator
