// Caps: nodes of the derivation tree (cap_tree.hpp), the references they hold on their objects,
// and the tables of processes and of the host that hold them.

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

void State::Retain(const Object& o) {
    if (const auto retain = Operations(o.kind).Retain)
        retain(*this, o);
}

void State::Release(const Object& o) {
    if (const auto release = Operations(o.kind).Release)
        release(*this, o);
}

// A new cap on the object, a copy of parent when that is a live cap.
Node_Ref State::New_Node(const Object& o, Node_Ref parent, Holder holder) {
    const Node_Ref n = caps.Add(o, parent, holder);
    Retain(o);
    return n;
}

Node_Ref State::Derive(Node_Ref source, Holder holder) {
    const Node_Ref n = caps.Derive(source, holder);
    if (n)
        Retain(caps[n].object);
    return n;
}

// Deletes a cap: what was derived from it is kept, now derived from its parent.
void State::Free_Node(Node_Ref n) {
    if (const std::optional<Object> object = caps.Delete(n))
        Release(*object);
}

// Every cap derived from n dies; n itself, its parent and its siblings live.
void State::Rescind(Node_Ref n) {
    for (const Object& o : caps.Rescind(n))
        Release(o);
}

// A copy of a cap a process sends, held by the kernel until it is delivered; none for none.
Node_Ref State::Copy_For_Message(Node_Ref sent) {
    return sent ? New_Node(caps[sent].object, sent, Holder::KERNEL) : Node_Ref{};
}

Node_Ref State::Lookup(const Process& p, Cap cap) const {
    return cap != 0 && cap < p.table.size() ? p.table[cap] : Node_Ref{};
}

// Puts a node into the lowest free slot of the table; 0 when the table is full.
Cap State::Install(Process& p, Node_Ref n) {
    const Cap cap = p.numbers.Lowest_Free(p.table);
    if (cap >= Max_Table)
        return 0;
    if (cap == p.table.size())
        p.table.emplace_back();
    p.table[cap] = n;
    caps[n].holder = Holder::PROCESS;
    p.numbers.Taken(cap);
    return cap;
}

void State::Remove(Process& p, Cap cap) {
    p.table[cap] = {};
    p.numbers.Freed(cap);
}

// Installs new caps on objects as the answer's caps, as many as the invoker takes; the rest are
// not made (an object nobody holds goes away at once).
void State::Give(Process& p, Answer& a,
                 std::initializer_list<std::pair<Object, Node_Ref>> objects) {
    const int wanted = Wanted_Caps(p.request);
    for (const auto& [object, parent] : objects) {
        const Node_Ref n = New_Node(object, parent, Holder::KERNEL);
        if (a.cap_count >= wanted) {
            Free_Node(n);
            continue;
        }
        const Cap cap = Install(p, n);
        if (cap == 0) {
            // A full table: the caps of this answer already installed go again.
            Free_Node(n);
            for (int i = 0; i < a.cap_count; ++i) {
                const Node_Ref given = p.table[a.caps[i]];
                Remove(p, a.caps[i]);
                Free_Node(given);
            }
            a = Error_Answer(Error_Kind::OUT_OF_CAPABILITIES);
            return;
        }
        a.caps[a.cap_count++] = cap;
    }
}

Node_Ref State::Host_Node(Host_Cap cap) const {
    const Node_Ref n{cap};
    return caps.Has(n) && caps[n].holder == Holder::HOST ? n : Node_Ref{};
}

} // namespace Vorn::Host_Kernel
