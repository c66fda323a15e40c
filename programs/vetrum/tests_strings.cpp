// Strings: fixed texts with the standard algorithms, bounded strings of 16 characters (a
// capacity and a length, as this system keeps its short names), growable std::strings and
// their copies, and comparison and hashing without regard to case, with a hashed map of such
// keys.
#include "programs/vetrum/tests_strings.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Strings {

namespace {

// The 1-based index of the first occurrence of the pattern, 0 when absent.
std::size_t Index(std::string_view text, std::string_view pattern) {
    const std::size_t at = text.find(pattern);
    return at == std::string_view::npos ? 0 : at + 1;
}

// Occurrences don't overlap, as the search goes on after the whole match: "aa" is found once in
// "aaa". The pattern must not be empty, or the search would never advance.
std::size_t Count(std::string_view text, std::string_view pattern) {
    std::size_t count = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos;
         at = text.find(pattern, at + pattern.size()))
        ++count;
    return count;
}

// Only blanks are trimmed, not tabs or line ends. The result is a view into the caller's
// characters, which must outlive it; a text of blanks gives an empty view.
std::string_view Trim_Left(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view Trim(std::string_view text) {
    text = Trim_Left(text);
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The result has exactly count characters: substr cuts a longer text, and resize pads a shorter
// one on the right.
std::string Head(std::string_view text, std::size_t count, char pad = ' ') {
    std::string head(text.substr(0, count));
    head.resize(count, pad);
    return head;
}

// Keeps the right end and pads on the left: "abc" to 5 with '.' gives "..abc".
std::string Tail(std::string_view text, std::size_t count, char pad = ' ') {
    if (text.size() >= count)
        return std::string(text.substr(text.size() - count));
    return std::string(count - text.size(), pad) + std::string(text);
}

// Characters low to high (from 1) replaced by the text.
std::string Replace_Slice(std::string text, std::size_t low, std::size_t high,
                          std::string_view by) {
    // A high of low - 1 makes the length zero, which inserts before low: "abef" with 3, 2 and "cd"
    // becomes "abcdef". A low outside 1 to size + 1 makes std::string throw std::out_of_range.
    return text.replace(low - 1, high - low + 1, by);
}

std::string Repeat(std::size_t times, std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// Each character of from becomes the character at the same place of to.
std::string Translate(std::string text, std::string_view from, std::string_view to) {
    // The lookup to[at] is not checked, so to must be at least as long as from. If from repeats a
    // character, its first place counts.
    std::transform(text.begin(), text.end(), text.begin(), [&](char c) {
        const std::size_t at = from.find(c);
        return at == std::string_view::npos ? c : to[at];
    });
    return text;
}

// A string of at most 16 characters: an append beyond that drops the rest on the right.
class Bounded_String {
  public:
    static constexpr std::size_t Capacity = 16;

    explicit Bounded_String(std::string_view text = {}) { Append(text); }
    void Append(std::string_view text) {
        // length_ never exceeds Capacity, so the subtraction can't wrap. With 16 characters held,
        // taken is 0 and nothing is copied.
        const std::size_t taken = std::min(text.size(), Capacity - length_);
        std::copy_n(text.begin(), taken,
                    characters_.begin() + static_cast<std::ptrdiff_t>(length_));
        length_ += taken;
    }
    // The view points into this object's own array, so it must not outlive the object. Characters
    // past length_ may be left from an earlier text and are not part of it.
    std::string_view View() const { return {characters_.data(), length_}; }
    std::size_t Length() const { return length_; }
    // Index 0 wraps to the largest size_t, so at() throws for it just as for an index past the
    // length.
    char Element(std::size_t index) const { return View().at(index - 1); }
    // The check is against length_, not Capacity: a character written past the end would not show
    // in the view.
    void Replace_Element(std::size_t index, char c) {
        if (index < 1 || index > length_)
            throw std::out_of_range("Bounded_String: index outside the string");
        characters_[index - 1] = c;
    }
    // The same length in and out, so the text stays within the capacity.
    void Replace_Slice(std::size_t low, std::size_t high, std::string_view by) {
        // The new text is built in a string of its own before length_ is cleared, so Append
        // doesn't copy from the array it is overwriting. The qualified name is needed because this
        // member hides the free function.
        const std::string replaced = Strings::Replace_Slice(std::string(View()), low, high, by);
        length_ = 0;
        Append(replaced);
    }

  private:
    std::array<char, Capacity> characters_{};
    std::size_t length_ = 0;
};

// Folds only A to Z, whatever the locale; other characters stay as they are.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Given both ends, std::equal also requires equal lengths, so "Hello" and "Hell" differ and
// neither is read past its end.
bool Equal_Case_Insensitive(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return Lower(x) == Lower(y); });
}

// Folds with the same Lower as the comparison. Keys that compare equal must hash equal, or the map
// would miss them; change both together.
std::size_t Hash_Case_Insensitive(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    return std::hash<std::string>{}(lower);
}

struct Case_Insensitive_Hash {
    std::size_t operator()(const std::string& key) const { return Hash_Case_Insensitive(key); }
};
struct Case_Insensitive_Equal {
    bool operator()(const std::string& a, const std::string& b) const {
        return Equal_Case_Insensitive(a, b);
    }
};
using Name_Maps =
    std::unordered_map<std::string, int, Case_Insensitive_Hash, Case_Insensitive_Equal>;

bool Bounded_Ok() {
    Bounded_String b("abc");
    b.Append("def");
    if (b.Length() != 6 || b.View() != "abcdef" || b.View().substr(1, 3) != "bcd" ||
        b.Element(1) != 'a' || b.View() != "abcdef" || !(b.View() < "abd") ||
        Index(b.View(), "cd") != 3)
        return false;
    b.Replace_Element(1, 'A');
    if (b.View() != "Abcdef")
        return false;
    // Positions 2 to 3 hold "bc", so "Abcdef" becomes "AXYdef".
    b.Replace_Slice(2, 3, "XY");
    if (b.View() != "AXYdef")
        return false;
    // These 16 characters fill the string exactly, so the "Z" must be dropped.
    Bounded_String full("0123456789ABCDEF");
    full.Append("Z");
    return full.View() == "0123456789ABCDEF";
}

// Counted from 1, the letters start at 'b'; k = 25 gives 'z' and k = 26 wraps to 'a'.
char Letter(std::size_t k) {
    return static_cast<char>('a' + k % 26);
}

bool Growable_Ok() {
    std::string u;
    for (std::size_t k = 1; k <= 5000; ++k)
        u += Letter(k);
    if (u.size() != 5000)
        return false;
    for (std::size_t k = 1; k <= 5000; ++k)
        if (u[k - 1] != Letter(k))
            return false;
    // The copy is both lengthened and changed in place; u must keep its 5000 characters and its
    // first letter.
    std::string v = u;
    v += "tail";
    v[0] = '#';
    if (u.size() != 5000 || u[0] != Letter(1) || v.size() != 5004 || v.substr(5000) != "tail")
        return false;

    std::string g = "  hello, world  ";
    if (Index(g, "world") != 10 || Count(g, "l") != 3 || Trim(g) != "hello, world" ||
        g.substr(2, 5) != "hello" || !(std::string("abc") < std::string("abd")) ||
        g + "!" != "  hello, world  !")
        return false;
    // Positions 3 to 7 are "hello" after the two blanks. The function takes its text by value, so
    // g itself stays unchanged.
    if (Replace_Slice(g, 3, 7, "goodbye") != "  goodbye, world  ")
        return false;
    for (int n = 1; n <= 2000; ++n) {
        const std::string built = "round " + Output::Image(n);
        std::string kept;
        kept = built;
        // "round " has 6 characters; the number's width is taken from its own image, so it may
        // vary with n.
        if (kept.size() != 6 + Output::Image(n).size())
            return false;
    }
    return true;
}

} // namespace

bool Fixed_Ok() {
    const std::string_view s = "  the quick brown fox  ";
    return Index(s, "brown") == 13 && Index(s, "slow") == 0 && Count(s, "o") == 2 &&
           Trim(s) == "the quick brown fox" && Trim_Left(s) == "the quick brown fox  " &&
           Head("abc", 5) == "abc  " && Head("abcdef", 3) == "abc" && Tail("abcdef", 3) == "def" &&
           Tail("abc", 5, '.') == "..abc" && Replace_Slice("abcdef", 2, 3, "XYZ") == "aXYZdef" &&
           Replace_Slice("abef", 3, 2, "cd") == "abcdef" &&
           Replace_Slice("abcdef", 2, 4, "") == "aef" && Repeat(3, "ab") == "ababab" &&
           Translate("banana", "an", "AN") == "bANANA";
}

bool Case_Insensitive_Ok() {
    if (!Equal_Case_Insensitive("Hello", "hELLO") || Equal_Case_Insensitive("Hello", "Hellp") ||
        Equal_Case_Insensitive("Hello", "Hell") || !Equal_Case_Insensitive("abc", "ABC") ||
        Hash_Case_Insensitive("Hello") != Hash_Case_Insensitive("hELLO"))
        return false;

    Name_Maps names;
    names.insert({"Lisbon", 1});
    names.insert({"Vorn", 2});
    // "LISBON" matches the key "Lisbon", so its value becomes 3 and no entry is added: the size
    // stays 2.
    names.insert_or_assign("LISBON", 3);
    if (names.size() != 2 || names.at("lisbon") != 3 || names.at("vORN") != 2 ||
        names.contains("Vorns"))
        return false;

    const std::string growable = "Vorn";
    const Bounded_String bounded("vORN");
    if (!Equal_Case_Insensitive(growable, bounded.View()) ||
        !Equal_Case_Insensitive(growable, "VORN") || Equal_Case_Insensitive(growable, "Vorns") ||
        Hash_Case_Insensitive(growable) != Hash_Case_Insensitive(bounded.View()))
        return false;

    // A key already present is refused, and so is the element of a key not present.
    if (names.insert({"VORN", 4}).second || names.at("Vorn") != 2)
        return false;
    try {
        names.at("Vorns");
        return false;
    } catch (const std::out_of_range&) {
    }
    return true;
}

// The groups run in this order and stop at the first that fails, with no printed reason.
bool String_Test() {
    Output::Put("String test");
    return Fixed_Ok() && Bounded_Ok() && Growable_Ok() && Case_Insensitive_Ok();
}

} // namespace Vorn::Tests::Strings
