// Init's kernel tests on a test install: what only init can check, because only init holds the
// kernel caps for it. Derived caps and their revocation, device pages for DMA, the PCI
// interface and its grants, and the process table. Each writes one check line per check and
// answers whether all passed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "programs/init/init.hpp"
#include "programs/init/init_readings.hpp"

namespace Vorn::Init::Kernel_Tests {

bool Derive_Test(Cap find, Cap derive_cap, Cap rescind_cap, Cap retired_delete_cap,
                 Cap cap_set_server);
bool Dma_Test();
bool Pci_Test(Cap pci);
bool Process_Readings_Test();

using Readings::Process_Record;

// One piece of the table as kernel cap 43 gives it: at most 64 records of those that came.
struct Table_Piece {
    std::size_t Count = 0;
    Word Next = 0; // the index to go on from; 0 when the table is done
    std::uint64_t Total_Ticks = 0;
    std::array<Process_Record, Readings::Max_Records> Records{};
};

// The piece from the index; false on an error reply.
bool Read_Process_Table(Word index, Table_Piece& piece);

} // namespace Vorn::Init::Kernel_Tests
