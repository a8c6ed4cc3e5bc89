#include "platform/ape/nn_filter_kernel.h"

#include <cstdlib>

namespace pl::ape::detail {

void nnCompressSse2(int16_t* coeffs, int16_t* input, int16_t* adapt, std::size_t bufSize, std::size_t& pos,
                    int32_t& avg, int order, int shift, int32_t* data, std::size_t count) {
    // Only the four filters of the compression levels are ever made.
    if (!nnCompress(coeffs, input, adapt, bufSize, pos, avg, order, shift, data, count)) std::abort();
}

}  // namespace pl::ape::detail
