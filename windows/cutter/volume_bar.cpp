/*
 * Lets the keyboard and assistive tools work the volume knob. Key presses and accessibility
 * requests meet in SetPercent and Step, which turn the request into a relative drag of the shared
 * knob and then go through changed(), where the window's callback runs before the new value is
 * announced. The bar keeps no volume of its own: Percent() works it out from the knob at each
 * call.
 */
#include "windows/cutter/volume_bar.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace pl::cutter {

namespace {

class VolumeBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit VolumeBarAccessible(VolumeBar* bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        // With two base classes the value interface has its own address inside the object, so the
        // cast must come before the pointer turns into void*; Qt takes it back as exactly that
        // type.
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(bar()->Percent()) + QStringLiteral(" %");
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return bar()->Percent(); }
    void setCurrentValue(const QVariant& value) override { bar()->SetPercent(value.toInt()); }
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return VolumeBar::kStepTwips * 100 / VolumeKnob::kBarWidth; }

    QStringList actionNames() const override {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == increaseAction())
            bar()->Step(+1);
        else if (action == decreaseAction())
            bar()->Step(-1);
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    VolumeBar* bar() const { return static_cast<VolumeBar*>(object()); }
};

QAccessibleInterface* volumeBarFactory(const QString& className, QObject* object) {
    // Qt asks about other widget classes too; nullptr leaves those to another factory.
    if (className != QLatin1String(VolumeBar::staticMetaObject.className())) return nullptr;
    auto* bar = qobject_cast<VolumeBar*>(object);
    return bar ? new VolumeBarAccessible(bar) : nullptr;
}

}  // namespace

VolumeBar::VolumeBar(VolumeKnob& knob, std::function<void()> moved, QWidget* parent)
    : QFrame(parent), knob_(knob), moved_(std::move(moved)) {
    QAccessible::installFactory(volumeBarFactory);  // once: Qt skips a repeat
    setFocusPolicy(Qt::StrongFocus);
}

// Rounds to the nearest whole percent: a volume of 32768 gives 50.0008, so 50, and 65535 gives
// 100.
int VolumeBar::Percent() const { return int(std::lround(knob_.Volume() * 100.0 / 65535.0)); }

void VolumeBar::SetPercent(int percent) {
    const int left = std::clamp(percent, 0, 100) * VolumeKnob::kBarWidth / 100;
    // Drag takes a distance, not a place: with the knob at 300 and a target of 500 it gets +200.
    knob_.Drag(left - knob_.Left());  // a drag to the right end stands for full volume
    changed();
}

void VolumeBar::Step(int direction) {
    knob_.Drag(direction * kStepTwips);
    changed();
}

void VolumeBar::changed() {
    // The callback may be empty. It runs first so that the value announced is the one left after
    // the window has dealt with the move.
    if (moved_) moved_();
    TellValue();
}

void VolumeBar::TellValue() {
    QAccessibleValueChangeEvent event(this, Percent());
    QAccessible::updateAccessibility(&event);
}

void VolumeBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_PageUp: Step(+1); break;
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_PageDown: Step(-1); break;
    case Qt::Key_Home: SetPercent(0); break;
    case Qt::Key_End: SetPercent(100); break;
    // Returning here skips accept(), so a key the bar has no use for can go on to the parent.
    default: QFrame::keyPressEvent(event); return;
    }
    event->accept();
}

// The sunken bar turns plain while it has the focus, so a keyboard user sees where the keys go.
void VolumeBar::focusInEvent(QFocusEvent* event) {
    setFrameShadow(QFrame::Plain);
    QFrame::focusInEvent(event);
}
void VolumeBar::focusOutEvent(QFocusEvent* event) {
    setFrameShadow(QFrame::Sunken);
    QFrame::focusOutEvent(event);
}

}  // namespace pl::cutter
