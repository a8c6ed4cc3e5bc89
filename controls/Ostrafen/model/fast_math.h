#pragma once

#include <cmath>
#include <numbers>

// Table-driven arctangent, cosine and phase angle. The model needs one phase and one cosine per
// spectral line and granule, so both are a table lookup and one multiply-add.

namespace pl::ostrafen::psy {

struct MathTableEntry {
    float value;
    float step;
};

// Arctangent of i/64 for i = -64..64 and cosine of i/64 for i = -832..832, each with the slope
// to its neighbours.
struct MathTables {
    MathTableEntry atan[129];
    MathTableEntry cos[1665];
};
// Built once, on first use (thread-safe), and never changed after.
const MathTables& mathTables();

inline float tableLookup(const MathTableEntry* table, int half, float t) {
    float u = 64.0f * t;
    // Clamping also catches a NaN, which would otherwise index nowhere.
    if (!(u >= static_cast<float>(-half))) u = static_cast<float>(-half);
    if (!(u <= static_cast<float>(half))) u = static_cast<float>(half);
    const float n = std::nearbyint(u);
    const MathTableEntry& e = table[static_cast<int>(n) + half];
    return e.value + (u - n) * e.step;
}

// atan(t) for |t| <= 1 by lookup.
inline float atanLookup(float t) { return tableLookup(mathTables().atan, 64, t); }
// cos(t) for |t| <= 13 by lookup; arguments outside that range are clamped to it.
inline float cosLookup(float t) { return tableLookup(mathTables().cos, 832, t); }

// Phase of x + iy. Results lie between -5pi/4 and 3pi/4 (the left half-plane below the axis is
// reached by subtracting pi); only cosines of second differences of phases are ever used.
inline float phaseAngle(float y, float x) {
    constexpr float kPi = std::numbers::pi_v<float>;
    if (std::fabs(y) < std::fabs(x)) {
        const float r = atanLookup(y / x);
        return x >= 0.0f ? r : r - kPi;
    }
    if (y < 0.0f) return -kPi / 2 - atanLookup(x / y);
    if (y > 0.0f) return kPi / 2 - atanLookup(x / y);
    return 0.0f;
}

}  // namespace pl::ostrafen::psy
