#pragma once

// What assistive tools read for a drawn percentage bar (a plain widget that paints its bar):
// a progress bar with a name and its value from 0 to 100, read only.

class QString;
class QWidget;

namespace pl {

// Makes `bar` read as a progress bar named `name`; its value is its "percent" property.
void NamePercentBar(QWidget* bar, const QString& name);

// Tells assistive tools that the value of a bar named above changed.
void TellPercentChanged(QWidget* bar, int percent);

}  // namespace pl
