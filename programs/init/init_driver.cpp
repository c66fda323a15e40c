// Init's main procedure for the system installed on the disk.
#include "programs/init/init.hpp"

int main() {
    Vorn::Init::Run(false);
    return 0;
}
