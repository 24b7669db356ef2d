// The process entry: hands over to WinMain, which owns the whole run.
#include "app/WinMain.h"

int main() {
    return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, 0);
}
