#pragma once

#include "engine/shell/language_chooser.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace pl {

// The first-start language chooser "Brandlow - Language": lists the language files of the
// folder "Lang" (English preselected), enables "Ok" once an item is chosen (clicked, taken with
// the arrow keys, Space or Return, or selected by an assistive tool; Return also confirms), and on "Ok" closes
// accepted; chooser().okValue() is the choice, which the caller writes once its file was
// accepted. It has no close button; closing it any other way (Escape) rejects. The decisions
// live in LanguageChooser.
class Form1 : public QDialog {
    Q_OBJECT
public:
    explicit Form1(const QString& languageFolder, QWidget* owner = nullptr);

    QListWidget* listView() const { return ListView1; }
    QPushButton* okButton() const { return Command1; }
    const LanguageChooser& chooser() const { return chooser_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ListView1_ItemClick(QListWidgetItem* item);
    void Command1_Click();

    LanguageChooser chooser_;
    QLabel* Label1;
    QListWidget* ListView1;
    QPushButton* Command1;
};

}  // namespace pl
