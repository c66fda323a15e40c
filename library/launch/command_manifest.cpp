// Reading and checking command manifests.
#include "library/launch/command_manifest.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

namespace Vorn::Command_Manifests {

namespace {

struct Line {
    int Number = 0;
    std::string_view Key;
    std::string_view Value;
};

constexpr char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Folded(std::string_view name) {
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), Lower);
    return folded;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::vector<std::string_view> Words(std::string_view value) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t blank = value.find(' ', start);
        const std::size_t end = blank == std::string_view::npos ? value.size() : blank;
        words.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// A decimal number 0 .. limit, without sign or leading blanks.
std::optional<long long> Number(std::string_view text, long long limit) {
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0 || value > limit)
        return std::nullopt;
    return value;
}

bool Is_Name(std::string_view name) {
    if (name.empty())
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == '-';
    });
}

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    Command_Manifest Read() {
        Split();
        if (lines_.empty() || lines_.front().Key != "vorn-command" || lines_.front().Value != "1")
            throw Manifest_Error(1, "not a command manifest: the first line is not " +
                                        Quoted(First_Line));
        std::size_t i = 1;
        for (; i < lines_.size() && Is_Header(lines_[i].Key); ++i)
            Header(lines_[i]);
        for (; i < lines_.size() && Is_Role_Key(lines_[i].Key); ++i)
            Role_Line(lines_[i]);
        for (; i < lines_.size(); ++i)
            Argument_Line(lines_[i]);
        Check_Header();
        Check_Roles();
        Check_Arguments();
        Check_Limits();
        return manifest_;
    }

  private:
    [[noreturn]] static void Fail(const Line& line, const std::string& message) {
        throw Manifest_Error(line.Number, message);
    }

    void Split() {
        std::size_t start = 0;
        int number = 0;
        while (start < text_.size()) {
            ++number;
            const std::size_t feed = text_.find('\n', start);
            const std::size_t end = feed == std::string_view::npos ? text_.size() : feed;
            const std::string_view raw = text_.substr(start, end - start);
            start = end + 1;
            Line line;
            line.Number = number;
            for (char c : raw)
                if (static_cast<unsigned char>(c) < 32 || c == 127)
                    Fail(line, "a control character in the line");
            const std::size_t blank = raw.find(' ');
            if (raw.empty())
                Fail(line, "an empty line");
            if (blank == std::string_view::npos || blank == 0)
                Fail(line, "not a key, a blank and a value: " + Quoted(raw.substr(0, 40)));
            line.Key = raw.substr(0, blank);
            line.Value = raw.substr(blank + 1);
            lines_.push_back(line);
        }
    }

    static bool Is_Header(std::string_view key) {
        static constexpr std::array<std::string_view, 10> keys = {
            "command", "name",    "package",     "title",       "version",
            "notice",  "summary", "description", "help-footer", "transient"};
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }

    static bool Is_Role_Key(std::string_view key) {
        return key == "role" || key == "stream" || key == "system" || key == "cap" ||
               key == "member";
    }

    void Header(const Line& line) {
        const std::string key(line.Key);
        if (key == "notice") {
            if (manifest_.Notices.size() == 3)
                Fail(line, "more than three notice lines");
            manifest_.Notices.push_back(Unescape(line.Value));
            return;
        }
        if (!seen_header_.insert(key).second)
            Fail(line, key + " is given twice");
        const std::string value = Unescape(line.Value);
        if (key == "command")
            manifest_.Command = value;
        else if (key == "name")
            manifest_.Name = value;
        else if (key == "package")
            manifest_.Package = value;
        else if (key == "title")
            manifest_.Title = value;
        else if (key == "version")
            manifest_.Version = value;
        else if (key == "summary")
            manifest_.Summary = value;
        else if (key == "description")
            manifest_.Description = value;
        else if (key == "help-footer")
            manifest_.Help_Footer = value;
        else if (line.Value == "true")
            manifest_.Transient = true;
        else
            Fail(line, "transient must be \"true\"");
    }

    void Check_Header() const {
        for (const char* key : {"command", "name", "package", "title", "version", "help-footer",
                                "summary", "description"})
            if (seen_header_.count(key) == 0)
                throw Manifest_Error(0, std::string("the manifest has no ") + key + " line");
        if (!Is_Name(manifest_.Command) || !Is_Name(manifest_.Name))
            throw Manifest_Error(0, "the command and its name hold no blanks");
    }

    // The role that the next stream, system or cap line describes.
    Role& Next_Undescribed(const Line& line) {
        for (Role& role : manifest_.Roles)
            if (role.Line == 0)
                return role;
        Fail(line, std::string(line.Key) + " line without a role to describe");
    }

    int Slot_Of(const Line& line, std::string_view text, const Role& role) {
        const auto slot = Number(text, 1'000'000);
        if (!slot)
            Fail(line, "not a slot number: " + Quoted(text));
        if (*slot != role.Slot)
            Fail(line, role.Name + " is role " + std::to_string(role.Slot) + ", not slot " +
                           std::string(text));
        return static_cast<int>(*slot);
    }

    void Role_Line(const Line& line) {
        const auto words = Words(line.Value);
        if (line.Key == "role") {
            if (described_ != nullptr)
                Fail(line, "the role before has no member line");
            if (words.size() != 1 || !Is_Name(line.Value) ||
                line.Value.find('.') == std::string_view::npos)
                Fail(line,
                     "a role is a family and a role name joined by a dot: " + Quoted(line.Value));
            Role role;
            role.Name = std::string(line.Value);
            role.Slot = static_cast<int>(manifest_.Roles.size());
            role.Short_Name = role.Name.substr(role.Name.rfind('.') + 1);
            manifest_.Roles.push_back(role);
            return;
        }
        if (line.Key == "member") {
            if (described_ == nullptr)
                Fail(line, "a member line must follow its role's stream, system or cap line");
            if (words.size() != 2 || words[0] != described_->Name)
                Fail(line, "the member line must name " + described_->Name + " and its slot");
            Slot_Of(line, words[1], *described_);
            described_ = nullptr;
            return;
        }
        if (described_ != nullptr)
            Fail(line, "the role before has no member line");
        Role& role = Next_Undescribed(line);
        role.Line = line.Number;
        described_ = &role;
        if (line.Key == "stream") {
            if (words.size() != 2 ||
                (words[0] != "input" && words[0] != "output" && words[0] != "error"))
                Fail(line, "a stream is \"input\", \"output\" or \"error\" and a slot");
            const std::string expected = "streams.standard_" + std::string(words[0]);
            if (Folded(role.Name) != expected)
                Fail(line, "the " + std::string(words[0]) + " stream's role is " +
                               "Streams.Standard_" + static_cast<char>(words[0][0] - 32) +
                               std::string(words[0].substr(1)) + ", not " + role.Name);
            role.Kind = Role_Kind::STREAM;
            role.What = std::string(words[0]);
            Slot_Of(line, words[1], role);
        } else if (line.Key == "system") {
            if (words.size() != 2 || (words[0] != "create-endpoint" && words[0] != "rescind-cap"))
                Fail(line, "a system cap is \"create-endpoint\" or \"rescind-cap\" and a slot");
            role.Kind = Role_Kind::SYSTEM;
            role.What = std::string(words[0]);
            Slot_Of(line, words[1], role);
        } else {
            if (words.size() != 3 || !Is_Name(words[0]) ||
                words[1].find('.') == std::string_view::npos || !Is_Name(words[1]))
                Fail(line, "a cap is a short name, an interface and a slot");
            role.Kind = Role_Kind::CAP;
            role.Short_Name = std::string(words[0]);
            role.Interface = std::string(words[1]);
            Slot_Of(line, words[2], role);
        }
    }

    void Check_Roles() const {
        if (described_ != nullptr)
            throw Manifest_Error(described_->Line, "the role has no member line");
        for (const Role& role : manifest_.Roles)
            if (role.Line == 0)
                throw Manifest_Error(0, "the role " + role.Name +
                                            " has no stream, system or cap line");
    }

    void Argument_Line(const Line& line) {
        if (line.Key == "argument") {
            if (Words(line.Value).size() != 1 || !Is_Name(line.Value))
                Fail(line, "an argument's name is one word: " + Quoted(line.Value));
            Argument argument;
            argument.Name = std::string(line.Value);
            argument.Line = line.Number;
            manifest_.Arguments.push_back(argument);
            typed_.push_back(false);
            keys_.clear();
            return;
        }
        if (Is_Header(line.Key) || Is_Role_Key(line.Key))
            Fail(line, std::string(line.Key) + " lines stand before the arguments");
        static constexpr std::array<std::string_view, 10> keys = {
            "type",  "place",       "mode", "result",   "default",
            "short", "short-value", "help", "previous", "saved"};
        if (std::find(keys.begin(), keys.end(), line.Key) == keys.end())
            Fail(line, "unknown key " + Quoted(line.Key));
        if (manifest_.Arguments.empty())
            Fail(line, std::string(line.Key) + " line before the first argument");
        if (!keys_.insert(std::string(line.Key)).second)
            Fail(line,
                 std::string(line.Key) + " is given twice for " + manifest_.Arguments.back().Name);
        Argument& argument = manifest_.Arguments.back();
        const auto words = Words(line.Value);
        const auto cap_number = [&](int limit) {
            if (words.size() != 2 || words[0] != "cap")
                Fail(line, std::string(line.Key) + " is \"cap\" and a number");
            const auto n = Number(words[1], limit);
            if (!n)
                Fail(line,
                     "not a cap slot 0 to " + std::to_string(limit) + ": " + Quoted(words[1]));
            return static_cast<int>(*n);
        };
        if (line.Key == "type") {
            typed_.back() = true;
            if (line.Value == "Natural")
                argument.Type = Argument_Type::NATURAL;
            else if (line.Value == "Boolean")
                argument.Type = Argument_Type::BOOLEAN;
            else if (line.Value == "String")
                argument.Type = Argument_Type::STRING;
            else if (words.size() == 2 && words[0] == "interface" && Is_Name(words[1])) {
                argument.Type = Argument_Type::INTERFACE;
                argument.Interface = std::string(words[1]);
            } else
                Fail(line, "unknown type " + Quoted(line.Value));
        } else if (line.Key == "place") {
            if (words.size() != 2)
                Fail(line, "a place is \"word\", \"item\" or \"cap\" and a number");
            if (words[0] == "word")
                argument.Place = Place_Kind::WORD;
            else if (words[0] == "item")
                argument.Place = Place_Kind::ITEM;
            else if (words[0] == "cap")
                argument.Place = Place_Kind::CAP;
            else
                Fail(line, "a place is \"word\", \"item\" or \"cap\" and a number");
            const auto n = Number(words[1], 1'000'000);
            if (!n)
                Fail(line, "not a slot number: " + Quoted(words[1]));
            argument.Slot = static_cast<int>(*n);
        } else if (line.Key == "mode") {
            if (line.Value != "out")
                Fail(line, "the only mode is \"out\"");
            argument.Out = true;
        } else if (line.Key == "result") {
            argument.Result_Cap = cap_number(Max_Result_Cap);
        } else if (line.Key == "default") {
            argument.Default = Unescape(line.Value);
        } else if (line.Key == "short") {
            const char c = line.Value.empty() ? '\0' : line.Value[0];
            if (line.Value.size() != 1 || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                Fail(line, "a short option is one letter");
            argument.Short = c;
        } else if (line.Key == "short-value") {
            argument.Short_Value = std::string(line.Value);
        } else if (line.Key == "help") {
            argument.Help = Unescape(line.Value);
        } else {
            const int slot = cap_number(Max_Cap_Slot);
            if (argument.Place != Place_Kind::NONE &&
                (argument.Place != Place_Kind::CAP || argument.Slot != slot))
                Fail(line, "the place of " + argument.Name + " is cap " + std::to_string(slot));
            argument.Place = Place_Kind::CAP;
            argument.Slot = slot;
            (line.Key == "previous" ? argument.Previous : argument.Saved) = true;
        }
    }

    void Check_Arguments() {
        std::set<std::string> names;
        for (const Role& role : manifest_.Roles)
            if (!names.insert(Folded(role.Name)).second)
                throw Manifest_Error(role.Line, role.Name + " is named twice");
        std::set<int> caps, words, items;
        std::set<char> shorts;
        for (int slot = 0; slot < static_cast<int>(manifest_.Roles.size()); ++slot)
            caps.insert(slot);
        int previous = 0, saved = 0;
        for (std::size_t index = 0; index < manifest_.Arguments.size(); ++index) {
            const Argument& a = manifest_.Arguments[index];
            const auto fail = [&](const std::string& why) -> void {
                throw Manifest_Error(a.Line, a.Name + ": " + why);
            };
            // A default or short-value is a value of the argument's own type.
            const auto check_value = [&](const std::string& value, const std::string& what) {
                if (a.Type == Argument_Type::BOOLEAN && value != "True" && value != "False")
                    fail("a Boolean's " + what + " is True or False");
                if (a.Type == Argument_Type::NATURAL && !Number(value, 0x7FFF'FFFF))
                    fail("the " + what + " is not a natural number");
            };
            if (!names.insert(Folded(a.Name)).second)
                fail("the name is given twice");
            if (!typed_[index])
                fail("no type line");
            const bool is_word =
                a.Type == Argument_Type::NATURAL || a.Type == Argument_Type::BOOLEAN;
            if (a.Out) {
                if (a.Type != Argument_Type::INTERFACE)
                    fail("a result is an interface");
                if (a.Result_Cap < 0)
                    fail("a result needs its \"result cap N\" line");
                if (a.Place != Place_Kind::NONE)
                    fail("a result has no place");
                if (a.Default || a.Short != 0)
                    fail("a result has no default and no short option");
                continue;
            }
            if (a.Result_Cap >= 0)
                fail("only an out argument has a result place");
            previous += a.Previous ? 1 : 0;
            saved += a.Saved ? 1 : 0;
            if ((a.Previous || a.Saved) && a.Type != Argument_Type::INTERFACE)
                fail("a previous version or a saved state is an interface");
            const Place_Kind wanted = is_word                           ? Place_Kind::WORD
                                      : a.Type == Argument_Type::STRING ? Place_Kind::ITEM
                                                                        : Place_Kind::CAP;
            if (a.Place == Place_Kind::NONE)
                fail("no place line");
            if (a.Place != wanted)
                fail(std::string("its type travels in ") + (wanted == Place_Kind::WORD ? "a word"
                                                            : wanted == Place_Kind::ITEM
                                                                ? "an item"
                                                                : "a cap"));
            if (a.Place == Place_Kind::WORD) {
                if (a.Slot > Max_Word_Slot)
                    fail("word slots are 0 to 7");
                if (!words.insert(a.Slot).second)
                    fail("word " + std::to_string(a.Slot) + " is taken");
            } else if (a.Place == Place_Kind::ITEM) {
                if (a.Slot < 1)
                    fail("items are numbered from 1");
                if (!items.insert(a.Slot).second)
                    fail("item " + std::to_string(a.Slot) + " is taken");
            } else {
                if (a.Slot > Max_Cap_Slot)
                    throw Manifest_Error(a.Line, "too many caps declared");
                if (!caps.insert(a.Slot).second)
                    fail("cap " + std::to_string(a.Slot) + " is taken");
            }
            if (a.Default) {
                if (a.Type == Argument_Type::INTERFACE)
                    fail("a cap has no default");
                check_value(*a.Default, "default");
            }
            if (a.Short_Value && a.Short == 0)
                fail("a short-value needs a short option");
            if (a.Short != 0) {
                if (a.Type == Argument_Type::INTERFACE)
                    fail("a cap cannot be given as an option");
                if (!shorts.insert(a.Short).second)
                    fail(std::string("the short option ") + a.Short + " is taken");
                if (a.Short_Value)
                    check_value(*a.Short_Value, "short-value");
            }
        }
        if (previous > 1 || saved > 1 || previous != saved)
            throw Manifest_Error(0, "a replaceable server has one previous and one saved argument");
    }

    void Check_Limits() const {
        int declarations = static_cast<int>(manifest_.Roles.size());
        std::size_t names = 0;
        std::size_t defaults = 0;
        for (const Role& role : manifest_.Roles)
            names += role.Name.size();
        const bool replaceable = manifest_.Replaceable();
        for (const Argument& a : manifest_.Arguments) {
            if (a.Out)
                continue;
            ++declarations;
            names += a.Name.size();
            if (a.Type == Argument_Type::STRING && a.Default && !replaceable)
                defaults += a.Default->size();
        }
        if (declarations > Max_Declarations || names > Max_Names)
            throw Manifest_Error(0, "too many launch declarations");
        if (defaults > Max_String_Defaults)
            throw Manifest_Error(0, "string defaults too long");
        if (manifest_.Roles.size() > static_cast<std::size_t>(Max_Cap_Slot) + 1)
            throw Manifest_Error(0, "too many caps declared");
    }

    std::string_view text_;
    std::vector<Line> lines_;
    Command_Manifest manifest_;
    std::set<std::string> seen_header_;
    std::set<std::string> keys_;
    std::vector<bool> typed_; // per argument: it had a type line
    Role* described_ = nullptr;
};

} // namespace

bool Command_Manifest::Replaceable() const {
    return std::any_of(Arguments.begin(), Arguments.end(),
                       [](const Argument& a) { return a.Previous; });
}

Manifest_Error::Manifest_Error(int line, const std::string& message)
    : std::runtime_error(message), line_(line) {}

Command_Manifest Parse(std::string_view text) {
    return Reader(text).Read();
}

std::string Unescape(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            text += '\n';
            ++i;
        } else {
            text += value[i];
        }
    }
    return text;
}

std::string Option_Name(std::string_view name) {
    std::string option = Folded(name);
    std::replace(option.begin(), option.end(), '_', '-');
    return option;
}

} // namespace Vorn::Command_Manifests
