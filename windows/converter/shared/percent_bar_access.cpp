/*
 * Lets a plain widget read as a progress bar: NamePercentBar marks it with a dynamic property, the
 * factory gives marked widgets their own interface, and TellPercentChanged reports new values for
 * them.
 */
#include "windows/converter/shared/percent_bar_access.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace pl {

namespace {

constexpr char kMark[] = "pl_percent_bar";

class PercentBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PercentBarAccessible(QWidget* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(percent()) + QStringLiteral(" %");
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.focusable = false;
        return s;
    }

    QVariant currentValue() const override { return percent(); }
    void setCurrentValue(const QVariant&) override {}  // it shows progress; nobody sets it
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    // Read live from the widget; one without a percent property reads as 0.
    int percent() const { return widget()->property("percent").toInt(); }
};

QAccessibleInterface* percentBarFactory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    // Qt offers other objects here too; null for unmarked ones leaves them to their usual
    // interface.
    return w && w->property(kMark).toBool() ? new PercentBarAccessible(w) : nullptr;
}

}  // namespace

void NamePercentBar(QWidget* bar, const QString& name) {
    QAccessible::installFactory(percentBarFactory);  // Qt skips a repeat
    // Set before the name: setAccessibleName can make Qt build and keep the widget's interface,
    // and without the mark that would be the ordinary one.
    bar->setProperty(kMark, true);
    bar->setAccessibleName(name);
}

void TellPercentChanged(QWidget* bar, int percent) {
    // No event is built while no assistive tool is listening, or for a widget that NamePercentBar
    // never marked.
    if (!QAccessible::isActive() || !bar->property(kMark).toBool()) return;
    QAccessibleValueChangeEvent event(bar, percent);
    QAccessible::updateAccessibility(&event);
}

}  // namespace pl
