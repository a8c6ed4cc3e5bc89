#pragma once

#include <QImage>
#include <QWidget>

namespace pl {

// A panel drawn from the skin's nine frame pieces, tiled to any size. The host places its
// controls inside; after every resize the panel repaints and then emits Resized, so the host
// lays its contents out on the finished picture.
class CadreDesign : public QWidget {
    Q_OBJECT
public:
    explicit CadreDesign(QWidget* parent = nullptr);
    QImage Picture() const { return picture_; }

signals:
    void Resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Draw();
    QImage picture_;
};

}  // namespace pl
