// The records of the host kernel live in slabs: a slab hands out small ids, reuses the ids of
// records it freed, keeps a reference count beside each record, and never moves a record while
// it grows (a deque), so a reference to one stays valid while others are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace Vorn::Host_Kernel {

// The id of one record of one slab; the default id names nothing. Every slab has an id type of
// its own (the tag), so that a queue cannot be passed where a node is meant.
template <typename Tag> class Ref {
  public:
    constexpr Ref() = default;
    constexpr explicit Ref(std::uint32_t value) : value_(value) {}
    constexpr std::uint32_t Value() const { return value_; }
    constexpr explicit operator bool() const { return value_ != 0; }
    constexpr bool operator==(const Ref&) const = default;

  private:
    std::uint32_t value_ = 0;
};

template <typename T, typename Id> class Slab {
  public:
    // A new record (references 0), from a freed id when there is one.
    template <typename... Arguments> Id Make(Arguments&&... arguments) {
        Id id;
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
        } else {
            entries_.emplace_back();
            id = Id{static_cast<std::uint32_t>(entries_.size() - 1)};
        }
        Entry& entry = entries_[id.Value()];
        entry.value = T{std::forward<Arguments>(arguments)...};
        entry.refs = 0;
        entry.used = true;
        ++live_;
        return id;
    }

    // The record is in use (false for the id that names nothing and for a freed one).
    bool Has(Id id) const {
        return id.Value() != 0 && id.Value() < entries_.size() && entries_[id.Value()].used;
    }
    T& operator[](Id id) { return entries_[id.Value()].value; }
    const T& operator[](Id id) const { return entries_[id.Value()].value; }

    void Retain(Id id) { ++entries_[id.Value()].refs; }
    // Drops a reference: true when it was the last one. The record stays until it is freed, so
    // that the caller can tidy what it holds first.
    [[nodiscard]] bool Release(Id id) { return --entries_[id.Value()].refs == 0; }
    std::uint32_t References(Id id) const { return entries_[id.Value()].refs; }

    // Gives the record back; its id is used again by a later Make.
    void Free(Id id) {
        Entry& entry = entries_[id.Value()];
        entry.value = T{};
        entry.refs = 0;
        entry.used = false;
        free_.push_back(id);
        --live_;
    }

    // Records in use.
    std::size_t Size() const { return live_; }

    // Calls visit(id, record) for every record in use, in the order of their ids. Records made
    // during the walk may or may not be visited; a record freed before its turn is not.
    template <typename Visit> void For_Each(Visit&& visit) {
        for (std::size_t i = 1; i < entries_.size(); ++i) {
            if (entries_[i].used)
                visit(Id{static_cast<std::uint32_t>(i)}, entries_[i].value);
        }
    }
    template <typename Visit> void For_Each(Visit&& visit) const {
        for (std::size_t i = 1; i < entries_.size(); ++i) {
            if (entries_[i].used)
                visit(Id{static_cast<std::uint32_t>(i)}, entries_[i].value);
        }
    }

  private:
    struct Entry {
        T value{};
        std::uint32_t refs = 0;
        bool used = false;
    };
    std::deque<Entry> entries_ = std::deque<Entry>(1); // entry 0 names nothing
    std::vector<Id> free_{};
    std::size_t live_ = 0;
};

} // namespace Vorn::Host_Kernel
