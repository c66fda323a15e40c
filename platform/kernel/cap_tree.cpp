// The derivation tree of the host kernel's caps (cap_tree.hpp).
#include "platform/kernel/cap_tree.hpp"

namespace Vorn::Host_Kernel {

Node_Ref Cap_Tree::Add(const Object& object, Node_Ref parent, Holder holder) {
    const Node_Ref n = nodes_.Make();
    Node& node = nodes_[n];
    node.object = object;
    node.holder = holder;
    if (Live(parent)) {
        Link(parent, n);
        if (const Derivation_Ref d = nodes_[parent].derivation)
            Join(d, n);
    }
    return n;
}

Node_Ref Cap_Tree::Derive(Node_Ref source, Holder holder) {
    if (!Live(source))
        return {};
    const std::uint32_t depth = Depth(source) + 1;
    if (depth > depth_limit_)
        return {};
    const Node_Ref n = Add(nodes_[source].object, source, holder);
    Leave(n);
    const Derivation_Ref d = derivations_.Make();
    derivations_[d].depth = depth;
    Link_Derivation(nodes_[source].derivation, d);
    Join(d, n);
    return n;
}

std::uint32_t Cap_Tree::Depth(Node_Ref n) const {
    const Derivation_Ref d = nodes_[n].derivation;
    return d ? derivations_[d].depth : 0;
}

void Cap_Tree::Link(Node_Ref parent, Node_Ref n) {
    Node& node = nodes_[n];
    node.parent = parent;
    node.prev = {};
    node.next = nodes_[parent].child;
    if (node.next)
        nodes_[node.next].prev = n;
    nodes_[parent].child = n;
}

void Cap_Tree::Unlink(Node_Ref n) {
    Node& node = nodes_[n];
    if (node.prev)
        nodes_[node.prev].next = node.next;
    else if (node.parent)
        nodes_[node.parent].child = node.next;
    if (node.next)
        nodes_[node.next].prev = node.prev;
    node.parent = node.prev = node.next = {};
}

void Cap_Tree::Join(Derivation_Ref d, Node_Ref n) {
    Node& node = nodes_[n];
    node.derivation = d;
    node.same_prev = {};
    node.same_next = derivations_[d].first;
    if (node.same_next)
        nodes_[node.same_next].same_prev = n;
    derivations_[d].first = n;
}

// The cap leaves its derivation; a derivation no cap shares any more goes, and what was derived
// from it is derived from its parent from then on.
void Cap_Tree::Leave(Node_Ref n) {
    Node& node = nodes_[n];
    const Derivation_Ref d = node.derivation;
    if (!d)
        return;
    if (node.same_prev)
        nodes_[node.same_prev].same_next = node.same_next;
    else
        derivations_[d].first = node.same_next;
    if (node.same_next)
        nodes_[node.same_next].same_prev = node.same_prev;
    node.derivation = {};
    node.same_prev = node.same_next = {};
    if (!derivations_[d].first)
        Drop(d);
}

// A derivation no cap shares goes; what was derived from it is derived from its parent.
void Cap_Tree::Drop(Derivation_Ref d) {
    const Derivation_Ref parent = derivations_[d].parent;
    Derivation_Ref c = derivations_[d].child;
    while (c) {
        const Derivation_Ref next = derivations_[c].next;
        derivations_[c].parent = derivations_[c].prev = derivations_[c].next = {};
        Link_Derivation(parent, c);
        c = next;
    }
    derivations_[d].child = {};
    Unlink_Derivation(d);
    derivations_.Free(d);
}

Derivation_Ref Cap_Tree::Restore_Derivation(Derivation_Ref parent, std::uint32_t depth) {
    const Derivation_Ref d = derivations_.Make();
    derivations_[d].depth = depth;
    Link_Derivation(derivations_.Has(parent) ? parent : Derivation_Ref{}, d);
    return d;
}

void Cap_Tree::Place(Node_Ref n, Derivation_Ref d) {
    if (!Live(n) || nodes_[n].derivation == d)
        return;
    if (d && !derivations_.Has(d))
        return;
    Leave(n);
    if (d)
        Join(d, n);
}

void Cap_Tree::Drop_If_Unshared(Derivation_Ref d) {
    if (derivations_.Has(d) && !derivations_[d].first)
        Drop(d);
}

void Cap_Tree::Link_Derivation(Derivation_Ref parent, Derivation_Ref d) {
    Derivation& derivation = derivations_[d];
    derivation.parent = parent;
    derivation.prev = {};
    derivation.next = {};
    if (!parent)
        return;
    derivation.next = derivations_[parent].child;
    if (derivation.next)
        derivations_[derivation.next].prev = d;
    derivations_[parent].child = d;
}

void Cap_Tree::Unlink_Derivation(Derivation_Ref d) {
    Derivation& derivation = derivations_[d];
    if (derivation.prev)
        derivations_[derivation.prev].next = derivation.next;
    else if (derivation.parent)
        derivations_[derivation.parent].child = derivation.next;
    if (derivation.next)
        derivations_[derivation.next].prev = derivation.prev;
    derivation.parent = derivation.prev = derivation.next = {};
}

std::optional<Object> Cap_Tree::Delete(Node_Ref n) {
    if (!nodes_.Has(n))
        return std::nullopt;
    Node& node = nodes_[n];
    const bool live = !node.dead;
    const Object object = node.object;
    if (live) {
        const Node_Ref parent = node.parent;
        Node_Ref c = node.child;
        while (c) {
            const Node_Ref next = nodes_[c].next;
            nodes_[c].parent = nodes_[c].prev = nodes_[c].next = {};
            if (parent)
                Link(parent, c);
            c = next;
        }
        nodes_[n].child = {};
        Unlink(n);
        Leave(n);
    }
    nodes_.Free(n);
    if (live)
        return object;
    return std::nullopt;
}

std::vector<Object> Cap_Tree::Rescind(Node_Ref n) {
    std::vector<Object> released;
    if (!Live(n))
        return released;
    std::vector<Node_Ref> work;
    for (Node_Ref c = nodes_[n].child; c; c = nodes_[c].next)
        work.push_back(c);
    // The caps of every derivation below n's: derived from n or from a copy of it.
    if (const Derivation_Ref own = nodes_[n].derivation) {
        std::vector<Derivation_Ref> below;
        for (Derivation_Ref d = derivations_[own].child; d; d = derivations_[d].next)
            below.push_back(d);
        for (std::size_t i = 0; i < below.size(); ++i) {
            const Derivation_Ref d = below[i];
            for (Node_Ref c = derivations_[d].first; c; c = nodes_[c].same_next)
                work.push_back(c);
            for (Derivation_Ref g = derivations_[d].child; g; g = derivations_[g].next)
                below.push_back(g);
        }
    }
    std::vector<Node_Ref> doomed;
    while (!work.empty()) {
        const Node_Ref c = work.back();
        work.pop_back();
        if (nodes_[c].dead)
            continue;
        nodes_[c].dead = true;
        doomed.push_back(c);
        for (Node_Ref g = nodes_[c].child; g; g = nodes_[g].next)
            work.push_back(g);
    }
    for (const Node_Ref c : doomed)
        Kill(c, released);
    for (const Node_Ref c : doomed)
        nodes_[c].child = {};
    return released;
}

// A cap marked dead leaves the tree and its derivation; it stays where it is held.
void Cap_Tree::Kill(Node_Ref n, std::vector<Object>& released) {
    Unlink(n);
    Leave(n);
    released.push_back(nodes_[n].object);
}

} // namespace Vorn::Host_Kernel
