// Corvash's main procedure: register the endpoints, serve until stopped, end.
#include "programs/corvash/corvash.hpp"

int main() {
    Vorn::Corvash::Register_Handlers();
    Vorn::Corvash::Serve();
    return 0;
}
