// Init's main procedure for the install media: the install build, which may install the system.
#include "programs/init/init.hpp"

int main() {
    Vorn::Init::Run(true);
    return 0;
}
