// Corvash's main procedure: register the endpoints, serve until stopped, end.
#include "programs/corvash/corvash.hpp"

int main() {
    Corvash::Register_Handlers();
    Corvash::Serve();
    return 0;
}
