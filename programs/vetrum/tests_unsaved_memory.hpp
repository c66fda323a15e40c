// Tests.Unsaved_Memory: the unsaved memory and unsaved stack tests.
#pragma once

#include <stdexcept>

namespace Vorn::Tests::Unsaved_Memory {

// What the probe raises on the unsaved stack when asked to.
class Probe_Failed : public std::runtime_error {
  public:
    Probe_Failed();
    ~Probe_Failed() override;
};

bool Unsaved_Memory_Test(); // "Unsaved memory test"
bool Unsaved_Stack_Test();  // "Unsaved stack test"

} // namespace Vorn::Tests::Unsaved_Memory
