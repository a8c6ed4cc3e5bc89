#pragma once

// The longest time the owner's thread went without running its event loop, measured by a timer
// that ticks on it every 10 ms. For tests that run a Qt event loop.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace pl::test {

class LoopWatch {
public:
    LoopWatch() {
        clock_.start();
        QObject::connect(&tick_, &QTimer::timeout, [this] { note(); });
        tick_.start(10);
    }
    void note() { longest_ = std::max(longest_, clock_.restart()); }
    qint64 longest() const { return longest_; }

private:
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

}  // namespace pl::test
