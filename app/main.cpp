// The process entry: an installed demo first moves to its user's data folder (InstalledLayout.h);
// then, with --edit (or -e), the demo runs as its own choreography editor; otherwise it hands over
// to WinMain, which owns the whole run and takes no notice of the command line.
#include "app/InstalledLayout.h"
#include "app/WinMain.h"
#include "app/editor/EditMode.h"

#include <cstring>

namespace {

bool editRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--edit") == 0 || std::strcmp(argv[i], "-e") == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (!installed_layout::useInstalledLayout()) {
        return 1;
    }
    if (editRequested(argc, argv)) {
        return runEditProgram();
    }
    return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, 0);
}
