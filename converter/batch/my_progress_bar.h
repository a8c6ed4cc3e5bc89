#pragma once

#include <QWidget>

namespace pl {

// The batch window's drawn progress bar: a framed track, a bar that grows in two-pixel steps
// and always shows both ends, and the percentage written in its middle.
class MyProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit MyProgressBar(QWidget* parent = nullptr);
    void SetValue(int value);
    int Value() const { return value_; }
    QString Caption() const;  // "42 %"
    // The right edge of the bar's middle pieces for a width and a value (0 when nothing is drawn).
    static int BarEnd(int width, int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int value_ = 0;
};

}  // namespace pl
