// The container test: the standard containers and algorithms in this system's run time. Every
// container is local to the step that uses it and is destroyed on every way out.
//
// Bounded containers are the standard ones over a fixed arena inside the object that holds
// exactly what their capacity of elements takes, with nothing behind it: the next element is
// refused with std::bad_alloc, the containers' capacity error. The standard containers have no
// guard against changes during an element loop; Element_Loop is the loop this test runs, and
// it refuses a change of the container's length with Program_Error.
#include "programs/vetrum/tests_containers.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory_resource>
#include <new>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "library/kernel/errors.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Containers {

namespace {

using Integer_Lists = std::list<int>;
using Integer_Vectors = std::vector<int>;

// The result is false in every case, so a check can write its reason and give up in one statement,
// return Fail(...).
bool Fail(std::string_view reason) {
    Output::Put(": " + std::string(reason));
    return false;
}

// The element loop: the body sees each element in turn; a body that changes the container's
// length stops the loop with Program_Error.
template <typename Container, typename Body> void Element_Loop(Container& container, Body body) {
    // The length is taken once, before the first element, and stays the reference for the whole
    // loop.
    const std::size_t length = container.size();
    for (auto& element : container) {
        body(element);
        // This must come straight after the body, before the loop advances its iterator: a
        // push_back that made a vector move its storage has left both the iterator and element
        // dangling. The throw leaves the loop without using either again.
        if (container.size() != length)
            throw Program_Error("attempt to tamper with cursors");
    }
}

// Inserting a key that is present is refused (the map is left as it was).
template <typename Map, typename Key, typename Value>
void Insert(Map& map, const Key& key, const Value& value) {
    // emplace gives false in second when the key was there, and the old value stays. A
    // std::bad_alloc from a bounded map passes through unchanged, which Over_Capacity relies on.
    if (!map.emplace(key, value).second)
        throw Range_Error("attempt to insert key already in map");
}

// True when the list holds the expected elements walking forward by the next links and
// backward by the previous links.
bool Same(const Integer_Lists& list, std::initializer_list<int> expected) {
    // The walk by the previous links is not redundant: a node linked rightly forward but wrongly
    // backward passes the first comparison and fails the second.
    return list.size() == expected.size() &&
           std::equal(list.begin(), list.end(), expected.begin(), expected.end()) &&
           std::equal(list.rbegin(), list.rend(), std::rbegin(expected), std::rend(expected));
}

// Elements whose destruction sets the flag of their Id.
std::array<bool, 4> finalized{};

// The flags tell that some object with the Id ended, not which one: temporaries and copies set
// them too. A test therefore has to clear the flags just before the destruction it wants to see.
class Tracked {
  public:
    // The Id is checked before it is stored because the destructor uses it as an index into
    // finalized. When Checked throws, the object was never built and its destructor doesn't run.
    explicit Tracked(int id) : id_(Checked(id)) {}
    Tracked(const Tracked& other) = default;
    // Assignment ends the value held so far, so the old Id is flagged before it is overwritten.
    // Assigning an element to itself ends nothing and sets no flag.
    Tracked& operator=(const Tracked& other) {
        if (this != &other) {
            finalized[static_cast<std::size_t>(id_)] = true;
            id_ = other.id_;
        }
        return *this;
    }
    ~Tracked() { finalized[static_cast<std::size_t>(id_)] = true; }

  private:
    static int Checked(int id) {
        if (id < 0 || id > 3)
            throw Range_Error("Tracked: an Id outside 0 .. 3");
        return id;
    }
    int id_;
};

// The body appends 1 while at the first element, the length goes from 2 to 3, and the loop throws.
// Without the guard this loop would not come to its end, since each step adds another element to
// visit.
bool Tampering_Check() {
    Integer_Lists list{1, 2};
    try {
        Element_Loop(list, [&](int element) { list.push_back(element); });
    } catch (const Program_Error&) {
        return true;
    }
    return false;
}

bool Finalization_Check() {
    {
        std::list<Tracked> list;
        for (int id = 1; id <= 3; ++id)
            list.push_back(Tracked(id));
        // The temporaries given to push_back have already set flags 1 to 3 by their own
        // destruction. Clearing them here, with the list still alive, leaves the closing brace
        // below as the one thing that can set them again.
        finalized.fill(false);
    }
    return finalized[1] && finalized[2] && finalized[3];
}

// Vectors are indexed from 1 in the test's terms: element I is v[I - 1].
bool Vector_Checks() {
    Integer_Vectors v;
    for (int i = 10; i >= 1; --i)
        v.push_back(i);
    std::sort(v.begin(), v.end());
    if (!std::is_sorted(v.begin(), v.end()) || v.front() != 1 || v.at(9) != 10)
        return Fail("vector sort");
    // The new element goes before the fifth: 1 2 3 4 42 5 .. 10. From there on each value has
    // moved up one place, so the element at index i is i itself for 5 to 10.
    v.insert(v.begin() + 4, 42);
    bool inserted = v.size() == 11 && v.at(3) == 4 && v.at(4) == 42;
    // A false inserted skips the loop, so at() is reached only when the size is known to be 11 and
    // index 10 exists.
    for (int i = 5; i <= 10 && inserted; ++i)
        inserted = v.at(static_cast<std::size_t>(i)) == i;
    if (!inserted)
        return Fail("vector insert");
    v.erase(v.begin() + 4);
    int sum = 0;
    Element_Loop(v, [&](int element) { sum += element; });
    const auto seven = std::find(v.begin(), v.end(), 7);
    // The test for end() comes before the distance is used. Value 7 is at index 6, which is
    // position 7 counted from 1; the sum of 1 to 10 is 55.
    if (sum != 55 || seven == v.end() || seven - v.begin() + 1 != 7)
        return Fail("vector delete and iteration");
    std::reverse(v.begin(), v.end());
    if (v.front() != 10 || v.back() != 1)
        return Fail("vector reverse");
    // The vector starts as 10 .. 1, so the ten old elements take indexes 0 to 9 and value 2000
    // lands at index 1999. A front that is still 10 shows that growth carried the old elements
    // over.
    for (int i = 11; i <= 2000; ++i)
        v.push_back(i);
    if (v.size() != 2000 || v.capacity() < v.size() || v.front() != 10 || v.at(1999) != 2000)
        return Fail("vector growth");
    try {
        // The element is passed to the body by value, so the append doesn't read from storage it
        // may be replacing. The vector is left with 2001 elements and isn't used after this step.
        Element_Loop(v, [&](int element) { v.push_back(element); });
        return Fail("no vector tampering check");
    } catch (const Program_Error&) {
    }
    std::vector<std::string> strings{"pear", "fig", "banana"};
    std::sort(strings.begin(), strings.end());
    if (strings != std::vector<std::string>{"banana", "fig", "pear"})
        return Fail("indefinite vector");
    // The new string is longer than the one it replaces; the neighbour is read as well to show
    // that it wasn't disturbed.
    strings.at(1) = "elderberry";
    if (strings.at(1) != "elderberry" || strings.at(2) != "pear")
        return Fail("indefinite vector replace");
    return true;
}

bool Array_Sort_Check() {
    int with_bounds[] = {5, 2, 8, 1, 2};
    std::sort(std::begin(with_bounds), std::end(with_bounds));
    std::array<int, 4> constrained{4, -1, 3, 0};
    std::sort(constrained.begin(), constrained.end());
    // This form of std::equal takes no end for the second range, so the expected array must have
    // at least as many elements as with_bounds. The value 2 occurs twice to show that sorting
    // keeps equal elements.
    return std::equal(std::begin(with_bounds), std::end(with_bounds),
                      std::array<int, 5>{1, 2, 2, 5, 8}.begin()) &&
           constrained == std::array<int, 4>{-1, 0, 3, 4};
}

// A name of exactly four characters.
using Name = std::array<char, 4>;
// Shorter text is filled up with zero characters and longer text is cut, so "ab" becomes a, b, 0,
// 0. Texts that agree in their first four characters give the same name and collide as map keys.
Name Name_Of(std::string_view text) {
    Name name{};
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 4), name.begin());
    return name;
}
struct Name_Hash {
    // The view is given its length because the array has no terminating zero. All four characters
    // are hashed, padding included, which agrees with the array's own equality.
    std::size_t operator()(const Name& name) const {
        return std::hash<std::string_view>{}(std::string_view(name.data(), name.size()));
    }
};
using Name_Maps = std::unordered_map<Name, int, Name_Hash>;

bool Map_Checks() {
    Name_Maps m;
    Insert(m, Name_Of("pear"), 1);
    Insert(m, Name_Of("plum"), 2);
    Insert(m, Name_Of("kiwi"), 3);
    Insert(m, Name_Of("lime"), 4);
    // at() changes the value of a key that is present and throws for a missing one, so it can't
    // add an entry by mistake.
    m.at(Name_Of("plum")) = 20;
    m.erase(Name_Of("kiwi"));
    if (m.size() != 3 || !m.contains(Name_Of("pear")) || m.at(Name_Of("plum")) != 20 ||
        m.contains(Name_Of("kiwi")))
        return Fail("hashed map");
    int sum = 0;
    // A hashed map has no promised order, so the entries are checked by their sum: 1 + 20 + 4 =
    // 25.
    Element_Loop(m, [&](const auto& entry) { sum += entry.second; });
    if (sum != 25)
        return Fail("hashed map iteration");
    try {
        Insert(m, Name_Of("pear"), 5);
        return Fail("hashed map took a duplicate key");
    } catch (const Range_Error&) {
    }
    for (int n = 0; n <= 999; ++n) {
        const std::string digits = std::to_string(n);
        // The number is padded to three digits, so 7 gives "k007". Each key is exactly four
        // characters long and Name_Of cuts nothing off; otherwise two numbers could share a key
        // and Insert would throw.
        Insert(m, Name_Of("k" + std::string(3 - digits.size(), '0') + digits), n);
    }
    // The three entries left from before and the 1000 new ones make 1003. Reading "lime" again
    // shows that an old entry survived the growth.
    if (m.size() != 1003 || m.at(Name_Of("k123")) != 123 || m.at(Name_Of("k999")) != 999 ||
        m.at(Name_Of("lime")) != 4)
        return Fail("hashed map growth");

    std::map<int, int> o;
    for (const int key : {50, 10, 30, 20, 40})
        Insert(o, key, 2 * key);
    o.erase(30);
    int previous = INT32_MIN;
    bool ordered = true;
    for (const auto& [key, element] : o) {
        ordered = ordered && key > previous && element == 2 * key;
        previous = key;
    }
    if (!ordered)
        return Fail("ordered map order");
    // With 30 erased the keys are 10, 20, 40, 50. upper_bound(35) is at 40 and the entry before it
    // is 20, the greatest key not above 35. std::prev needs such a key to exist: from begin() it
    // would be undefined.
    const auto floor = std::prev(o.upper_bound(35));
    const auto ceiling = o.lower_bound(35);
    if (o.size() != 4 || o.begin()->first != 10 || o.rbegin()->first != 50 || floor->first != 20 ||
        ceiling == o.end() || ceiling->first != 40)
        return Fail("ordered map");
    try {
        // The first entry is 10 with 20, so key 21 is added and the length goes from 4 to 5. The
        // key must be new, as it is here because every value is even: a key already present would
        // leave the length alone and the guard silent.
        Element_Loop(o, [&](const auto& entry) { o.emplace(entry.second + 1, entry.second); });
        return Fail("no ordered map tampering check");
    } catch (const Program_Error&) {
    }
    return true;
}

bool Indefinite_Checks() {
    std::list<std::string> l;
    l.push_back("a");
    l.push_back("bcd");
    l.push_front("efghij");
    if (l.size() != 3 || l.front() != "efghij" || l.back() != "bcd")
        return Fail("indefinite list");
    std::unordered_map<std::string, std::string> s;
    Insert(s, std::string("one"), std::string("1"));
    Insert(s, std::string("three"), std::string("333"));
    s.at("one") = "uno";
    if (s.at("three") != "333" || s.at("one") != "uno")
        return Fail("indefinite hashed map");
    std::map<std::string, int> t;
    // The list's order is efghij, a, bcd; the map sorts the keys, so "a" comes first, and "pear",
    // added next, comes last.
    for (const std::string& element : l)
        Insert(t, element, static_cast<int>(element.size()));
    Insert(t, std::string("pear"), 4);
    if (t.begin()->first != "a" || t.rbegin()->first != "pear" || t.at("efghij") != 6)
        return Fail("indefinite ordered map");
    return true;
}

// Counts the arena a container of some elements takes, as a fixed arena would lay them out.
class Measuring_Resource final : public std::pmr::memory_resource {
  public:
    std::size_t Used() const { return used_; }

  private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        // The count is first rounded up to the alignment, then the bytes are added: with 20 used,
        // 8 bytes aligned to 8 start at 24 and bring the count to 32.
        used_ = (used_ + alignment - 1) / alignment * alignment + bytes;
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    // The count is not lowered here, because a monotonic arena doesn't reuse what is given back to
    // it either. Blocks a vector outgrows while it is filled are therefore part of the measure.
    void do_deallocate(void* address, std::size_t bytes, std::size_t alignment) override {
        std::pmr::new_delete_resource()->deallocate(address, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
    std::size_t used_ = 0;
};

// A bounded container: the standard container over an arena inside this object that holds
// what Fill puts in it and nothing more. Fill is the container's filling to its capacity.
template <typename Container> class Bounded {
  public:
    // Fill runs twice, first on a probe in Bytes and then on items_, and must ask for the same
    // memory both times. One that keeps state between runs could make the measure wrong.
    template <typename Fill>
    explicit Bounded(Fill fill)
        : arena_(storage_.data(), Bytes(fill), std::pmr::null_memory_resource()), items_(&arena_) {
        fill(items_);
    }
    // A copy would be wrong: arena_ points into this object's storage_ and items_ points to this
    // object's arena_.
    Bounded(const Bounded&) = delete;
    Bounded& operator=(const Bounded&) = delete;
    Container& Items() { return items_; }

  private:
    // This is only the upper limit. The arena is given just the measured part of the storage, so
    // the unused rest can't take another element.
    static constexpr std::size_t Storage_Size = 1024;

    template <typename Fill> static std::size_t Bytes(Fill fill) {
        Measuring_Resource measure;
        {
            Container probe(&measure);
            fill(probe);
        }
        if (measure.Used() > Storage_Size)
            throw Range_Error("a bounded container larger than its storage");
        return measure.Used();
    }

    // The measure counts from offset zero, as if the arena began at a fully aligned address. The
    // storage has to begin at one too, or padding at its start could use up room the last element
    // needs.
    alignas(std::max_align_t) std::array<std::byte, Storage_Size> storage_{};
    // The order of these three members matters: the container is built last and destroyed first,
    // while its arena and the storage still exist. With the null resource behind it, a used-up
    // arena throws std::bad_alloc instead of taking heap memory.
    std::pmr::monotonic_buffer_resource arena_;
    Container items_;
};

// Whether the action is refused for lack of room.
template <typename Action> bool Over_Capacity(Action action) {
    // Any other exception goes on to the caller, so a Range_Error from a duplicate key isn't
    // mistaken for lack of room.
    try {
        action();
    } catch (const std::bad_alloc&) {
        return true;
    }
    return false;
}

bool Bounded_Checks() {
    const auto fill_list = [](std::pmr::list<int>& l) {
        for (int i = 1; i <= 4; ++i)
            l.push_back(i);
    };
    const auto fill_vector = [](std::pmr::vector<int>& v) {
        // With 4-byte integers and a capacity that doubles, the blocks are 4 + 8 + 16 = 28 bytes,
        // all of them measured. The fifth element then asks for a new block, which the arena no
        // longer has.
        for (int i = 1; i <= 4; ++i)
            v.push_back(i);
    };
    const auto fill_hashed = [](std::pmr::unordered_map<int, int>& m) {
        for (int i = 1; i <= 4; ++i)
            Insert(m, i, i);
    };
    const auto fill_ordered = [](std::pmr::map<int, int>& m) {
        for (int i = 1; i <= 4; ++i)
            Insert(m, i, i);
    };
    Bounded<std::pmr::list<int>> bl(fill_list);
    Bounded<std::pmr::vector<int>> bv(fill_vector);
    Bounded<std::pmr::unordered_map<int, int>> bh(fill_hashed);
    Bounded<std::pmr::map<int, int>> bo(fill_ordered);
    if (bl.Items().size() != 4 || bv.Items().size() != 4 || bh.Items().size() != 4 ||
        bo.Items().size() != 4 || bl.Items().back() != 4 || bv.Items().back() != 4 ||
        bh.Items().at(4) != 4 || bo.Items().rbegin()->first != 4)
        return Fail("bounded containers");
    if (!Over_Capacity([&] { bl.Items().push_back(0); }))
        return Fail("bounded list over capacity");
    if (!Over_Capacity([&] { bv.Items().push_back(0); }))
        return Fail("bounded vector over capacity");
    // Key 0 isn't among 1 to 4, so the refusal can't come from a duplicate. The same holds for the
    // ordered map below and for the bounded set in Set_Checks.
    if (!Over_Capacity([&] { Insert(bh.Items(), 0, 0); }))
        return Fail("bounded hashed map over capacity");
    if (!Over_Capacity([&] { Insert(bo.Items(), 0, 0); }))
        return Fail("bounded ordered map over capacity");
    return true;
}

template <typename Operation>
std::set<int> Combined(const std::set<int>& a, const std::set<int>& b, Operation operation) {
    std::set<int> out;
    // The set algorithms need sorted ranges, which std::set provides, and write their results in
    // ascending order, so the end is the right hint for each insertion.
    operation(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

bool Set_Checks() {
    std::set<int> a, b;
    // The sets are 1 .. 6 and 4 .. 9: the union has 9 elements, the difference 3 (1 to 3), the
    // symmetric difference 6 (1 to 3 and 7 to 9), and the intersection is 4, 5, 6 with the sum 15.
    for (int i = 1; i <= 6; ++i) {
        a.insert(i);
        b.insert(i + 3);
    }
    // A function template can't be passed by its name alone, as its types are not yet known. These
    // generic lambdas stand for the algorithms; their parameter pack a hides the set a.
    const auto set_union = [](auto... a) { return std::set_union(a...); };
    const auto difference = [](auto... a) { return std::set_difference(a...); };
    const auto symmetric = [](auto... a) { return std::set_symmetric_difference(a...); };
    const auto intersection = [](auto... a) { return std::set_intersection(a...); };
    const std::set<int> both = Combined(a, b, intersection);
    if (Combined(a, b, set_union).size() != 9 || Combined(a, b, difference).size() != 3 ||
        Combined(a, b, symmetric).size() != 6 ||
        !std::includes(a.begin(), a.end(), both.begin(), both.end()) ||
        Combined(a, b, intersection) != Combined(a, b, intersection))
        return Fail("set operations");
    int previous = INT32_MIN, sum = 0;
    for (const int element : both) {
        if (element <= previous)
            return Fail("ordered set order");
        previous = element;
        sum += element;
    }
    if (sum != 15)
        return Fail("ordered set iteration");
    std::unordered_set<int> h;
    std::multiset<int> u;
    for (const int v : {3, 1, 3, 2, 1}) {
        // Erasing first makes this a replacement, and does nothing when the value is absent. Of 3,
        // 1, 3, 2, 1 the hashed set keeps three values and the multiset all five.
        h.erase(v);
        h.insert(v);
        u.insert(v);
    }
    if (h.size() != 3 || !h.contains(2) || u.size() != 5 || *u.begin() != 1 || *u.rbegin() != 3)
        return Fail("hashed set or multiset");
    const std::set<std::string> t{"pear", "fig", "banana"};
    if (*t.begin() != "banana" || *t.rbegin() != "pear")
        return Fail("indefinite set");
    Bounded<std::pmr::set<int>> bounded([](std::pmr::set<int>& s) {
        for (int i = 1; i <= 4; ++i)
            s.insert(i);
    });
    if (!Over_Capacity([&] { bounded.Items().insert(0); }))
        return Fail("bounded set over capacity");
    return true;
}

// A multiway tree: each node holds its children in order; the root holds no element.
template <typename Element> struct Tree_Node {
    Element Value{};
    // A list doesn't move its elements when it grows, so a reference from Append_Child stays valid
    // while siblings are added. Tree_Checks still uses c1 after the root has got another child.
    std::list<Tree_Node> Children;

    Tree_Node& Append_Child(Element value) {
        Children.push_back({std::move(value), {}});
        // The stored node is returned, not the argument, so calls can be chained to go one level
        // deeper.
        return Children.back();
    }
    std::size_t Node_Count() const {
        // The node counts itself, so a root without children gives 1, and the tree in Tree_Checks
        // gives 5 for its four elements.
        std::size_t count = 1;
        for (const Tree_Node& child : Children)
            count += child.Node_Count();
        return count;
    }
    bool Is_Leaf() const { return Children.empty(); }
    // Depth first, a node before its children, the children in order; the root not visited.
    template <typename Visit> void Walk(Visit visit) const {
        for (const Tree_Node& child : Children) {
            visit(child.Value);
            // The visitor is copied for each level, so whatever it gathers must be held by
            // reference, as the lambda in Tree_Checks does.
            child.Walk(visit);
        }
    }
};

bool Tree_Checks() {
    Tree_Node<int> t;
    Tree_Node<int>& c1 = t.Append_Child(1);
    c1.Append_Child(2);
    c1.Append_Child(3);
    t.Append_Child(4);
    if (t.Node_Count() != 5 || t.Children.size() != 2 || c1.Children.size() != 2 ||
        !t.Children.back().Is_Leaf() || c1.Children.back().Value != 3)
        return Fail("multiway tree");
    constexpr std::array<int, 4> order{1, 2, 3, 4};
    std::size_t visited = 0;
    bool in_order = true;
    t.Walk([&](int value) {
        // The bound is tested before order is indexed, so a walk that visits too many nodes fails
        // the check instead of reading past the array.
        in_order = in_order && visited < order.size() && value == order[visited];
        ++visited;
    });
    if (!in_order)
        return Fail("multiway tree order");
    Tree_Node<std::string> s;
    s.Append_Child("a").Append_Child("bcd");
    if (s.Children.front().Children.front().Value != "bcd")
        return Fail("indefinite multiway tree");
    // A walk that stops early leaves in_order true, so the number of visits has to be compared as
    // well.
    return visited == order.size();
}

struct Shape {
    int Field = 0;
    // The virtual destructor makes the type polymorphic, which dynamic_cast in Holder_Checks
    // requires.
    virtual ~Shape() = default;
    bool operator==(const Shape&) const = default;
};
struct Circle : Shape {
    int Second = 0;
};

// A holder of any shape, kept inside it without the heap.
using Shape_Holders = std::variant<Shape, Circle>;

const Shape& Element(const Shape_Holders& holder) {
    // One lambda serves both alternatives, since a Circle binds to a Shape reference. The written
    // return type matters: without it the result would be a Shape copy, losing the Circle. The
    // reference points into the holder and ends when the holder takes another alternative.
    return std::visit([](const Shape& shape) -> const Shape& { return shape; }, holder);
}

bool Holder_Checks() {
    std::optional<std::string> h("abc");
    Shape first;
    first.Field = 1;
    Shape_Holders b = first;
    if (*h != "abc" || dynamic_cast<const Circle*>(&Element(b)) != nullptr || Element(b).Field != 1)
        return false;
    h = "defgh";
    Circle circle;
    circle.Field = 2;
    circle.Second = 3;
    // The holder changes from Shape to Circle here, so the element is fetched again below. Reading
    // Second as 3 shows that the circle was kept whole.
    b = circle;
    const auto* held = dynamic_cast<const Circle*>(&Element(b));
    if (*h != "defgh" || held == nullptr || held->Second != 3)
        return false;
    h.reset();
    return !h.has_value();
}

std::string Boolean_Image(bool value) {
    std::ostringstream image;
    image << std::boolalpha << value;
    std::string text = image.str();
    // The characters pass as unsigned char because std::toupper is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

bool Container_Test() {
    Output::Put("Container test");
    // This one list goes through all the steps up to the Boolean image, and each step expects the
    // contents the one before it left.
    Integer_Lists l{5, 3, 9, 1};
    l.push_front(7);
    if (!Same(l, {7, 5, 3, 9, 1}))
        return Fail("append and prepend");
    // The list's own sort is used because std::sort needs random access iterators.
    l.sort();
    if (!std::is_sorted(l.begin(), l.end()) || !Same(l, {1, 3, 5, 7, 9}))
        return Fail("sort");
    int sum = 0;
    for (const int element : l)
        sum += element;
    if (sum != 25)
        return Fail("for ... of");
    const auto five = std::find(l.begin(), l.end(), 5);
    if (five == l.end())
        return Fail("find");
    // The insertion goes before 5 and moves no node: 1 3 4 5 7 9. Erasing what find returns needs
    // the 7 to be there, because end() may not be erased; the result is 1 3 4 5 9.
    l.insert(five, 4);
    l.erase(std::find(l.begin(), l.end(), 7));
    if (std::find(l.begin(), l.end(), 7) != l.end() || !Same(l, {1, 3, 4, 5, 9}))
        return Fail("insert and delete");
    l.reverse();
    if (!Same(l, {9, 5, 4, 3, 1}))
        return Fail("reverse");
    if (!Tampering_Check())
        return Fail("no tampering check");
    if (!Finalization_Check())
        return Fail("elements not finalized");
    if (Boolean_Image(l.empty()) != "FALSE")
        return Fail("Boolean'Image");
    // Vector_Checks writes its own reason, so nothing is added here. Array_Sort_Check and
    // Holder_Checks only return a result, and their reasons are written by this function.
    if (!Vector_Checks())
        return false;
    if (!Array_Sort_Check())
        return Fail("array sort");
    // The first check that fails ends the chain, so one reason is written and the later checks
    // don't run.
    if (!Map_Checks() || !Indefinite_Checks() || !Bounded_Checks() || !Set_Checks() ||
        !Tree_Checks())
        return false;
    if (!Holder_Checks())
        return Fail("holders");
    return true;
}

} // namespace Vorn::Tests::Containers
