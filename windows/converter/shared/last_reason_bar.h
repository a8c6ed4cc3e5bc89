#pragma once

#include "engine/road/road_status.h"

#include <QObject>
#include <QString>
#include <optional>

class QMainWindow;

// The latest reason a row did not finish, in a converter window's status bar as "name - reason"
// (the reason alone for a nameless row). A menu item without a status tip, passed over, would
// wipe it: the window's blank status tips are swallowed instead. A language switch says it
// again, when the bar still shows it.
//
// Thread model: UI thread only.
namespace pl {

class LastReasonBar : public QObject {
public:
    explicit LastReasonBar(QMainWindow* window);

    void show(const QString& rowName, const road::RoadResult& result);
    // After a language switch.
    void retranslate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Reason {
        QString rowName;
        road::RoadResult result;
    };
    void showReason();

    QMainWindow* window_;
    std::optional<Reason> reason_;
    QString shown_;  // what showReason put in the status bar
};

}  // namespace pl
