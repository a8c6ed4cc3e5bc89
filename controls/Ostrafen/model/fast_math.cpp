/*
 * Builds the arctangent and cosine tables once and hands out the single shared copy.
 */
#include "controls/Ostrafen/model/fast_math.h"

namespace pl::ostrafen::psy {
namespace {

template <typename F>
void fill(MathTableEntry* table, int half, F f) {
    for (int i = -half; i <= half; ++i) {
        const double lo = f((i - 0.5) / 64.0);
        const double hi = f((i + 0.5) / 64.0);
        // The value blends the exact point with the mean of both half-step ends, which splits the
        // straight line's error between the middle and the ends of the cell.
        table[i + half].value = static_cast<float>(0.5 * f(i / 64.0) + 0.25 * (lo + hi));
        table[i + half].step = static_cast<float>(hi - lo);
    }
}

MathTables build() {
    MathTables t;
    fill(t.atan, 64, [](double x) { return std::atan(x); });
    fill(t.cos, 832, [](double x) { return std::cos(x); });
    return t;
}

}  // namespace

const MathTables& mathTables() {
    static const MathTables tables = build();
    return tables;
}

}  // namespace pl::ostrafen::psy
