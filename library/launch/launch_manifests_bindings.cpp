// Declarations and the binding of received manifests.
#include "library/launch/launch_manifests_bindings.hpp"

#include <algorithm>

#include "library/kernel/errors.hpp"

namespace Vorn::Launch_Manifests::Bindings {

namespace {

// Folds ASCII letters only and leaves other bytes as they are, so the result does not depend on a
// locale.
constexpr char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Declarations are numbered from 1 to Count, which leaves 0 free for Find to mean none.
const Declaration& At(const Declaration_Set& set, int number) {
    if (number < 1 || number > set.Count)
        throw Range_Error("no launch declaration " + std::to_string(number));
    return set.Declarations[static_cast<std::size_t>(number - 1)];
}

// Names are kept as offsets into the set's own text, so they remain right in a copy of the set.
// The view returned points into the set passed in.
std::string_view Name(const Declaration_Set& set, const Declaration& declaration) {
    return {set.Names.data() + declaration.Name_First,
            declaration.Name_End - declaration.Name_First};
}

// Meaningful only for a line with Valid set, and with the same text that was given to Parse_Line.
std::string_view Name(std::string_view text, const Parsed_Line& line) {
    return text.substr(line.Name_First, line.Name_End - line.Name_First);
}

// The first declaration with the name, or 0.
int Find(const Declaration_Set& set, std::string_view name) {
    for (int i = 1; i <= set.Count; ++i)
        if (Same_Name(Name(set, set.Declarations[static_cast<std::size_t>(i - 1)]), name))
            return i;
    return 0;
}

// Where line number (from 1) begins, or the text's size when there are fewer lines.
std::size_t Line_Start(std::string_view text, int line_number) {
    std::size_t start = 0;
    for (int line = 1; line < line_number && start < text.size(); ++line) {
        const std::size_t feed = text.find('\n', start);
        start = feed == std::string_view::npos ? text.size() : feed + 1;
    }
    return start;
}

// What index counts depends on the status: a manifest line for BAD_MANIFEST and REPEATED_NAME, a
// declaration for WRONG_KIND and MISSING_ARGUMENT. Message relies on this.
void Stop(Binding_Result& result, Bind_Status status, int index) {
    result.Status = status;
    result.Index = index;
}

void Bad(Binding_Result& result, Line_Error error, int index) {
    Stop(result, Bind_Status::BAD_MANIFEST, index);
    result.Error = error;
}

} // namespace

void Clear(Declaration_Set& set) {
    set.Names_Length = 0;
    set.Count = 0;
    set.Declarations.fill(Declaration{});
}

void Add_Declaration(Declaration_Set& set, Entry_Kind kind, std::string_view name, bool required) {
    // Both limits are tested before anything is written, so a refused declaration leaves the set
    // as it was.
    if (set.Count == Max_Declarations || name.size() > Names_Size - set.Names_Length)
        throw Range_Error("too many launch declarations");
    Declaration& declaration = set.Declarations[static_cast<std::size_t>(set.Count)];
    declaration.Kind = kind;
    declaration.Name_First = set.Names_Length;
    // Names are packed end to end with no separator; Name_First and Name_End alone mark where each
    // one lies.
    std::copy(name.begin(), name.end(), set.Names.begin() + set.Names_Length);
    set.Names_Length += name.size();
    declaration.Name_End = set.Names_Length;
    declaration.Required = required;
    ++set.Count;
}

int Count(const Declaration_Set& set) {
    return set.Count;
}

Entry_Kind Kind_Of(const Declaration_Set& set, int number) {
    return At(set, number).Kind;
}

std::string_view Name_Of(const Declaration_Set& set, int number) {
    return Name(set, At(set, number));
}

bool Required(const Declaration_Set& set, int number) {
    return At(set, number).Required;
}

std::string_view Names(const Declaration_Set& set) {
    return {set.Names.data(), set.Names_Length};
}

bool Same_Name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

// Reads one line from start. Next is set even for an invalid line and is always past start, so a
// loop that follows it comes to an end.
Parsed_Line Parse_Line(std::string_view text, std::size_t start) {
    Parsed_Line line;
    if (start >= text.size()) {
        line.Next = start + 1;
        return line;
    }
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    // A last line without a line feed is accepted; Next then lies one past the text's size.
    line.Next = feed == std::string_view::npos ? text.size() + 1 : feed + 1;
    // Three characters are the least a line can have: letter, blank and one character of name. The
    // length test also keeps the read at start + 1 inside the line.
    if (end - start < 3 || text[start + 1] != ' ')
        return line;
    const std::size_t kind = Kind_Letters.find(text[start]);
    if (kind == std::string_view::npos)
        return line;
    if (text.substr(start + 2, end - start - 2).find(' ') != std::string_view::npos)
        return line;
    line.Valid = true;
    // The cast relies on Kind_Letters standing in the order of Entry_Kind: 's' is found at 2,
    // which is STRING_ENTRY.
    line.Kind = static_cast<Entry_Kind>(kind);
    line.Name_First = start + 2;
    line.Name_End = end;
    return line;
}

// Empty for a number below 1, a line past the end and a malformed line alike.
std::string_view Line_Name(std::string_view text, int line_number) {
    if (line_number < 1)
        return {};
    const std::size_t start = Line_Start(text, line_number);
    if (start >= text.size())
        return {};
    const Parsed_Line line = Parse_Line(text, start);
    return line.Valid ? Name(text, line) : std::string_view{};
}

void Bind(const Declaration_Set& set, std::string_view manifest, int caps,
          std::span<const std::uint32_t> words, int word_count, int item_count,
          Binding_Result& result) {
    // Clears what an earlier call left, since the returns below fill in only part of the result.
    result = Binding_Result{};
    // The smallest of the stated count, the span's size and Max_Words wins, and a negative count
    // becomes 0, so words is never indexed past its end.
    const int word_limit =
        std::clamp(std::min<int>(word_count, static_cast<int>(words.size())), 0, Max_Words);
    const int cap_limit = std::clamp(caps, 0, Max_Caps);
    // Wider than int because a list's count is a full 32-bit word taken from the call.
    const long long items = item_count;
    int lines = 0;
    int caps_used = 0;
    int words_used = 0;
    // Item 1 is the manifest itself, so the first string is item 2.
    long long last_item_used = 1;
    // The names of the lines read so far, to find a name given twice.
    std::array<std::string_view, Max_Declarations> seen{};

    for (std::size_t start = 0; start < manifest.size();) {
        const Parsed_Line line = Parse_Line(manifest, start);
        const int number = lines + 1;
        if (!line.Valid)
            return Bad(result, Line_Error::NOT_A_LINE, number);
        // Tested before the name is stored, which keeps seen within its bounds.
        if (lines == Max_Declarations)
            return Bad(result, Line_Error::TOO_MANY_LINES, Max_Declarations + 1);
        const std::string_view name = Name(manifest, line);
        // Undeclared names count here too, and case is ignored: "Seed" and "seed" are a repeat.
        for (int i = 0; i < lines; ++i)
            if (Same_Name(seen[static_cast<std::size_t>(i)], name))
                return Stop(result, Bind_Status::REPEATED_NAME, number);
        seen[static_cast<std::size_t>(lines)] = name;

        Binding_Entry bound;
        bound.Given = true;
        switch (line.Kind) {
        case Entry_Kind::CAP_ENTRY:
            if (caps_used == cap_limit)
                return Bad(result, Line_Error::TOO_FEW_CAPS, number);
            bound.Position = caps_used++;
            break;
        case Entry_Kind::WORD_ENTRY:
            if (words_used == word_limit)
                return Bad(result, Line_Error::TOO_FEW_WORDS, number);
            bound.Position = words_used++;
            break;
        case Entry_Kind::STRING_ENTRY:
            if (last_item_used >= items)
                return Bad(result, Line_Error::TOO_FEW_ITEMS, number);
            bound.Position = static_cast<int>(++last_item_used);
            break;
        // A list takes one word, its count, and that many items. With item 2 used last, 6 items
        // and a count of 3, it gets Position 3 and a following string gets item 6. A count of 0
        // uses up the word but no item.
        case Entry_Kind::LIST_ENTRY: {
            if (words_used == word_limit)
                return Bad(result, Line_Error::TOO_FEW_WORDS, number);
            const long long count = words[static_cast<std::size_t>(words_used)];
            // Passing this test means the count is no more than item_count, so the casts to int
            // below lose nothing.
            if (items - last_item_used < count)
                return Bad(result, Line_Error::TOO_FEW_ITEMS, number);
            bound.Position = static_cast<int>(last_item_used + 1);
            bound.Count_Word = words_used++;
            bound.Count = static_cast<int>(count);
            last_item_used += count;
            break;
        }
        }

        // A name the program does not declare is no error. Its value has already taken its
        // position, so later lines still match theirs, and a cap is noted in Unclaimed.
        const int found = Find(set, name);
        if (found != 0) {
            if (set.Declarations[static_cast<std::size_t>(found - 1)].Kind != line.Kind)
                return Stop(result, Bind_Status::WRONG_KIND, found);
            result.Entries[static_cast<std::size_t>(found - 1)] = bound;
        } else if (line.Kind == Entry_Kind::CAP_ENTRY) {
            result.Unclaimed[static_cast<std::size_t>(bound.Position)] = true;
        }
        ++lines;
        start = line.Next;
    }

    // Runs only after every line is read, because arguments may come in any order. The first
    // missing one in declaration order is reported; an optional one simply keeps Given false.
    for (int i = 1; i <= set.Count; ++i) {
        if (set.Declarations[static_cast<std::size_t>(i - 1)].Required &&
            !result.Entries[static_cast<std::size_t>(i - 1)].Given)
            return Stop(result, Bind_Status::MISSING_ARGUMENT, i);
    }
    // Set only here. After a failure some Entries may already be filled, so Status must be looked
    // at first.
    result.Status = Bind_Status::BOUND;
}

// Takes the same set and manifest that Bind was given, because the result holds only numbers that
// refer back to them.
std::string Message(const Declaration_Set& set, std::string_view manifest,
                    const Binding_Result& result) {
    switch (result.Status) {
    case Bind_Status::BOUND:
        return {};
    case Bind_Status::REPEATED_NAME:
        return std::string(Line_Name(manifest, result.Index)) + " is given twice";
    case Bind_Status::WRONG_KIND:
        return std::string(Name_Of(set, result.Index)) + " is given as the wrong kind of value";
    case Bind_Status::MISSING_ARGUMENT:
        return "missing argument " + std::string(Name_Of(set, result.Index));
    case Bind_Status::BAD_MANIFEST:
        break;
    }
    std::string text =
        "the launch call's manifest is wrong at line " + std::to_string(result.Index);
    const auto named = [&](std::string_view what) {
        return text + " (" + std::string(Line_Name(manifest, result.Index)) + "): more " +
               std::string(what) + " than the call sent";
    };
    switch (result.Error) {
    case Line_Error::NOT_A_LINE: {
        text += ": \"";
        const std::size_t start = Line_Start(manifest, result.Index);
        // Quotes at most 40 characters of the line, so a long malformed line cannot swell the
        // message.
        for (std::size_t i = start; i < manifest.size() && i < start + 40 && manifest[i] != '\n';
             ++i) {
            // Plain char may be signed; as unsigned, bytes from 128 up compare above 126 and
            // become '?', as control characters do.
            const auto byte = static_cast<unsigned char>(manifest[i]);
            text += byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '?';
        }
        return text + "\"";
    }
    case Line_Error::TOO_MANY_LINES:
        return text + ": too many names";
    case Line_Error::TOO_FEW_CAPS:
        return named("caps");
    case Line_Error::TOO_FEW_WORDS:
        return named("words");
    case Line_Error::TOO_FEW_ITEMS:
        return named("strings");
    }
    return text;
}

} // namespace Vorn::Launch_Manifests::Bindings
