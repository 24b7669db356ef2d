// The process entry: an installed demo first moves to its user's data folder (InstalledLayout.h),
// then hands over to WinMain, which owns the whole run.
#include "app/InstalledLayout.h"
#include "app/WinMain.h"

int main() {
    if (!installed_layout::useInstalledLayout()) {
        return 1;
    }
    return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, 0);
}
