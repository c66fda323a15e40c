// Processes made from the bytes of an executable image in a region (image_processes.cpp): the
// process builder's kernel cap (kernel cap 11) takes a region and a bank and answers an image
// process, which holds a copy of the image and the caps its process will start with until it is
// started. The copy is a memfd that the kernel starts the process from (as fexecve does), so the
// image needs no host path and later writes to the region do not reach the process.
//
// Kernel cap 11: caps the region (a Storage.Region of the kernel's) and the bank to charge the
// process to; words: the image's first page in the region (from 0), its size in bytes as two
// words (low first; 0: to the region's end), the pages the process's heap may grow to (0: the
// kernel's default); the buffer: the process's name (1 to 64 bytes). The image must be a whole
// static 32-bit x86 executable: its program headers and every loaded part inside the image. The
// answer: the image process.
//
// An image process: word 1 and up to four caps adds them, in order, to the caps it starts with
// (at most 64); word 2 starts it with its process object as cap 1 and those caps from cap 2, and
// answers its Processes.Process_Control; word 3 starts it with its process object and its launch
// receive cap (caps 1 and 2), for a launch call, and answers its control and the launch cap.
// Started once; after that, and for any other word, it refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/cap_tree.hpp"
#include "platform/kernel/objects.hpp"

namespace Vorn::Host_Kernel {

namespace Image_Processes {
constexpr std::uint32_t Max_Name = 64;
constexpr std::size_t Max_Caps = 64;
constexpr std::uint32_t Add_Caps = 1;
constexpr std::uint32_t Start = 2;
constexpr std::uint32_t Start_For_Launch = 3;
} // namespace Image_Processes

struct Image_Process {
    std::string name{};
    int image = -1; // a read-only descriptor of the sealed memfd with the image
    std::uint32_t bank = 0;
    std::uint32_t heap_limit = 0;
    bool transient = false;       // its command manifest says so: no checkpoint saves it
    std::vector<Node_Ref> caps{}; // held by the kernel until the start
    bool started = false;
};

} // namespace Vorn::Host_Kernel
