#pragma once

#include <QImage>
#include <QWidget>

namespace pl {

// The batch window's drawn progress bar: a track laid from picture pieces, a bar that grows in
// two-pixel steps and always shows both ends, and the percentage written in its middle. It
// keeps the last value for its next resize.
class MyProgressBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int percent READ Value)  // what assistive tools read
public:
    explicit MyProgressBar(QWidget* parent = nullptr);
    void SetValue(int value);
    int Value() const { return value_; }
    QString Caption() const;  // "42 %"
    // The x of the bar's right end for a width and a value (0 when nothing is drawn).
    static int BarEnd(int width, int value);
    // What the bar shows now, at its current width.
    QImage Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Draw();
    int value_ = 0;
    QImage picture_;
};

}  // namespace pl
