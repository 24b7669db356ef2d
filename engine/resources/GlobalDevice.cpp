// The definition of the global device pointer; nothing else.
#include "engine/resources/GlobalDevice.h"

IDirect3DDevice9* g_device = nullptr;
