// The program's one Direct3D device, borrowed from the window that owns it. The main function
// sets it once, right after the window is created; every part that draws reaches the device
// through it. It lives here, in the lowest layer that draws, so that the engine and the app
// share one definition.
#pragma once

#include "platform/d3d9/D3D9.h"

extern IDirect3DDevice9* g_device;
