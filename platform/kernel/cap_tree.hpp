// The derivation tree of the host kernel's caps. Every cap is a node: a copy of a cap (sent in a
// message, handed to the host) is a child of the node it was copied from, and rescinding a cap
// revokes what was copied or derived from it, while the cap itself, its parent and its siblings
// go on working. A derived cap (the derive cap's answer) starts a derivation one deeper than its
// source's, which every copy of it shares: rescinding any copy revokes what was derived from any
// of them, so a cap that went through a cap set and came back is, for its derivations, the same
// cap. The tree knows nothing of kinds: it hands the objects of the caps that went back to the
// kernel, which releases them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/kernel/objects.hpp"
#include "platform/kernel/slab.hpp"

namespace Vorn::Host_Kernel {

// Who holds a cap: a process's table, the host, or the kernel itself (a queued message, a
// published interface, a dependent's cap).
enum class Holder : std::uint8_t { KERNEL, HOST, PROCESS };

struct Node {
    Object object{};
    Node_Ref parent{}, child{}, next{}, prev{};
    // The derivation the cap belongs to (none: it was never derived), and its neighbours there.
    Derivation_Ref derivation{};
    Node_Ref same_next{}, same_prev{};
    Holder holder = Holder::KERNEL;
    bool dead = false; // rescinded: stays where it is held until deleted
};

struct Derivation {
    Derivation_Ref parent{}, child{}, next{}, prev{};
    Node_Ref first{}; // the caps that share it
    std::uint32_t depth = 0;
};

class Cap_Tree {
  public:
    // Derivations deeper than this are refused.
    static constexpr std::uint32_t Max_Depth = 8;
    // How deep derivations go: Max_Depth, unless a test switch (the deliberate defect
    // Kernel_Defects::Derive_Depth_9) lets them go one deeper.
    std::uint32_t Depth_Limit() const { return depth_limit_; }
    void Allow_One_Level_Too_Many(bool on) { depth_limit_ = on ? Max_Depth + 1 : Max_Depth; }

    // A new cap on the object: a copy of parent when that is a live cap (in its derivation),
    // else a cap of its own.
    Node_Ref Add(const Object& object, Node_Ref parent, Holder holder);
    // A cap derived from source, on the same object: a child of it, one derivation deeper.
    // None when source is not a live cap or is Depth_Limit() deep already.
    Node_Ref Derive(Node_Ref source, Holder holder);
    // Deletes a cap: what was copied or derived from it is kept, now below its parent, so that
    // rescinding an ancestor still reaches it. Gives the object when the cap was live.
    std::optional<Object> Delete(Node_Ref n);
    // Rescinds: every cap below n dies, and every cap derived from n or from a copy of it; n,
    // its parent and its siblings live. Gives the objects of the caps that died.
    std::vector<Object> Rescind(Node_Ref n);

    bool Has(Node_Ref n) const { return nodes_.Has(n); }
    bool Live(Node_Ref n) const { return nodes_.Has(n) && !nodes_[n].dead; }
    Node& operator[](Node_Ref n) { return nodes_[n]; }
    const Node& operator[](Node_Ref n) const { return nodes_[n]; }
    // Derivations between the cap and a cap that was never derived (0 for such a cap).
    std::uint32_t Depth(Node_Ref n) const;
    std::size_t Size() const { return nodes_.Size(); }
    std::size_t Derivations() const { return derivations_.Size(); }
    const Derivation& Derivation_Of(Derivation_Ref d) const { return derivations_[d]; }

    // A restore builds the tree again: a derivation below parent (none: below no other) at the
    // depth it had, the caps then placed in theirs, and the derivations that no restored cap
    // shares dropped (what was derived from them is derived from their parent from then on).
    Derivation_Ref Restore_Derivation(Derivation_Ref parent, std::uint32_t depth);
    // The cap leaves its derivation and joins d (none: it is in none).
    void Place(Node_Ref n, Derivation_Ref d);
    void Drop_If_Unshared(Derivation_Ref d);

  private:
    void Link(Node_Ref parent, Node_Ref n);
    void Unlink(Node_Ref n);
    void Join(Derivation_Ref d, Node_Ref n);
    void Leave(Node_Ref n);
    void Drop(Derivation_Ref d);
    void Link_Derivation(Derivation_Ref parent, Derivation_Ref d);
    void Unlink_Derivation(Derivation_Ref d);
    void Kill(Node_Ref n, std::vector<Object>& released);

    Slab<Node, Node_Ref> nodes_{};
    Slab<Derivation, Derivation_Ref> derivations_{};
    std::uint32_t depth_limit_ = Max_Depth;
};

} // namespace Vorn::Host_Kernel
