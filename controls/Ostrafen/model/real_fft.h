#pragma once

#include <vector>

namespace pl::ostrafen::psy {

// Real FFT of a power-of-two size, in place, with the packed output the model reads:
// a[0] = sum x[j]; a[1] = sum x[j](-1)^j; for k = 1..N/2-1: a[2k] = sum x[j]cos(2pi jk/N) and
// a[2k+1] = sum x[j]sin(2pi jk/N). A complex FFT of N/2 points and one untangling pass.
class RealFft {
public:
    explicit RealFft(int n);
    int size() const { return n_; }
    void transform(float* x);

private:
    int n_;
    int m_;
    std::vector<int> bitReverse_;
    std::vector<float> stageCos_, stageSin_;  // e^{-2 pi i k/len} of each stage from 8 up
    std::vector<float> postCos_, postSin_;  // cos and sin of 2 pi k/N, k < M
    std::vector<float> re_, im_;
};

}  // namespace pl::ostrafen::psy
