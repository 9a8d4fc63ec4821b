#pragma once
// Line changes of the phone units reach the phone-line widgets bound to the
// unit that changed. A unit raises a change per line (sixteen in a row for a
// level tick of the software hybrid) and every widget of that unit re-reads
// its own line on each, so changes are gathered and each widget refreshes
// once per pass of the event loop.

#include "PhoneInterfaces.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class QWidget;

class TPhoneFanOut : public QObject {
public:
    using WidgetSource = std::function<QList<QWidget*>()>;

    explicit TPhoneFanOut(WidgetSource widgets, QObject* parent = nullptr);

    // The centre's OnModified. UI thread.
    void OnPhoneLinerEvent(ITalvoPhoneLineUnit* sender, const QString& hardware_uid, int lineNumber);
    // Refreshes now what is pending (the queued pass does this by itself).
    void Flush();
    bool Pending() const { return !FPending.isEmpty(); }
    // Widget refreshes made so far.
    qint64 Refreshes() const { return FRefreshes; }

private:
    WidgetSource FWidgets;
    QSet<QString> FPending;
    bool FScheduled = false;
    qint64 FRefreshes = 0;
};
