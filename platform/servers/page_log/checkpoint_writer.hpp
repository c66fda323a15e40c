// A checkpoint written into the page log, as the checkpoint module writes one: the kernel takes
// the checkpoint and keeps its entry (kernel cap 14), the entry's pages go from the kernel
// (kernel cap 15, 64 pages at a time) into a new entry of the log (Page_Log_Interface_2), and
// once the log says the entry is on the disk (Page_Log_Interface_5) the kernel is told so
// (kernel cap 35): the next checkpoint is taken against this one, and saves only what changed.
//
// A checkpoint not written whole is never told done: the kernel keeps taking checkpoints against
// the last one that is on the disk.
#pragma once

#include <cstdint>
#include <string>

#include "library/kernel/invocation.hpp"

namespace Vorn::Platform::Page_Log::Checkpoint_Writer {

using Invocation::Cap;

struct Caps {
    Cap Take = 0;       // kernel cap 14
    Cap Pages = 0;      // kernel cap 15
    Cap Done = 0;       // kernel cap 35
    Cap Log_Writer = 0; // the page log's Page_Log_Interface_2
    Cap Log_Status = 0; // the page log's Page_Log_Interface_5
};

struct Written {
    std::uint64_t Entry = 0; // the entry's position in the log; 0 when none was written
    std::uint64_t Pages = 0;
    std::uint64_t Checkpoint = 0; // the checkpoint's id
    std::string Failure{};        // why there is no entry
};

// Takes a checkpoint and writes it; the entry once it is on the disk and the kernel knows it.
Written Write(const Caps& caps);

} // namespace Vorn::Platform::Page_Log::Checkpoint_Writer
