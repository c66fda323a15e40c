// The scripted restore's main procedure; the build makes one program per path, each naming
// its path as VORN_RESTORE_SCRIPT_PATH.
#include "platform/servers/restore_script/restore_script.hpp"

int main() {
    Vorn::Restore_Script::Run(Vorn::Restore_Script::Path::VORN_RESTORE_SCRIPT_PATH);
    // Restore's work ends here; it waits for the machine to stop rather than end early.
    Vorn::Restore_Script::Wait_For_The_End();
}
