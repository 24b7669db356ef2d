// An RGBA colour of four floats, as read from material and scene files (not clamped).
#pragma once

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};
