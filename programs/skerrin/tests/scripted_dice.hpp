// Dice for tests: a generator that hands out chosen outputs, and counts what it handed out.
#pragma once

#include "programs/skerrin/grotten_dice.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Vorn::Grotten::Tests {

// Hands out the listed outputs in order, then fails the test's call; with a repeat value it hands
// that out for ever once the list is used up.
class Scripted_Dice : public Dice::Generator {
  public:
    explicit Scripted_Dice(std::vector<std::uint32_t> outputs) : outputs_(std::move(outputs)) {}
    Scripted_Dice(std::vector<std::uint32_t> outputs, std::uint32_t repeat)
        : outputs_(std::move(outputs)), repeat_(repeat), repeats_(true) {}

    std::uint32_t Next() override {
        ++drawn_;
        if (next_ < outputs_.size()) {
            return outputs_[next_++];
        }
        if (repeats_) {
            return repeat_;
        }
        throw std::logic_error("scripted dice ran out of outputs");
    }
    std::size_t Drawn() const { return drawn_; }
    bool Used_Up() const { return next_ == outputs_.size(); }

  private:
    std::vector<std::uint32_t> outputs_;
    std::size_t next_ = 0;
    std::size_t drawn_ = 0;
    std::uint32_t repeat_ = 0;
    bool repeats_ = false;
};

// Counts the outputs of the real twister that pass through it.
class Counting_Dice : public Dice::Generator {
  public:
    std::uint32_t Next() override {
        ++drawn_;
        return Dice::Generator::Next();
    }
    std::size_t Drawn() const { return drawn_; }

  private:
    std::size_t drawn_ = 0;
};

} // namespace Vorn::Grotten::Tests
