#pragma once

#include <QDialog>

#include "engine/cutter/cut_document.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The small window the cutter shows while a long job runs: a text, a bar and Cancel. The job
// owns the loop and the texts; the dialog only clears the job's KeepRunning flag, on Cancel and
// when it is closed.
namespace pl::cutter {

class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    ProgressDialog(KeepRunningFlag& keepRunning, QWidget* owner);

    void SetText(const QString& text);
    void SetPercent(double percent);  // 0..100; a job starts and ends it at 0.001
    QString Text() const;
    int Percent() const;

    QLabel* Label2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Command1 = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    KeepRunningFlag& keepRunning_;
};

}  // namespace pl::cutter
