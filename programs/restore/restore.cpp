// restore's main procedure: it has no arguments and no launch manifest; its caps come from the
// cap set init filled for it.
#include "programs/restore/boot_caps.hpp"

int main() {
    Restore::Boot_Caps::Run();
}
