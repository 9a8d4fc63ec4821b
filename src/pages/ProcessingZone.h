#pragma once
// One processor of an audio-processing unit on a page (layout type
// "processing"): its name, the preset on air and an icon. Lifting a finger
// from it opens the preset list. A zone whose unit has lost its device keeps
// the last preset but says that it may be out of date.

#include "WidgetContracts.h"

#include <QColor>
#include <QString>
#include <QWidget>

class IPageHost;
class QVariantAnimation;

class TProcessingZone : public QWidget, public ITouchManaged, public ITouchRole {
    Q_OBJECT
public:
    static constexpr int kIconSquare = 50;
    // The text a zone shows under its preset while its unit is offline.
    static inline const QString kNotCurrent = QStringLiteral("offline - last known");

    TProcessingZone(QWidget* parent, IPageHost* host);

    QString Line1() const { return FLine1; }
    QString Line2() const { return FLine2; }
    QString Icon() const { return FIcon; }
    void SetLine1(const QString& v);
    void SetLine2(const QString& v);
    void SetIcon(const QString& glyph);
    // False: the unit is not connected, Line2 is what it last reported.
    bool Current() const { return FCurrent; }
    void SetCurrent(bool v);
    // Line2 and whether it is current, in one repaint.
    void ShowPreset(const QString& name, bool current);

    QColor BackgroundColor() const { return FBackground; }
    void SetBackgroundColor(const QColor& c);
    QColor TextColor() const { return FText; }
    void SetTextColor(const QColor& c);
    QColor BorderColor = QColor(Qt::white); // stored for the configurator only

    bool IsDown() const { return FIsDown; }
    void SetIsDown(bool v);
    // The fill now (animated between black at 0.8 and BackgroundColor).
    QColor Fill() const { return FFill; }

    QString deviceUID;
    int ProcessorUID = -1;

    bool RoleTouchDown(QPointF) override;
    bool RoleTouchUp(QPointF) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Animate(const QColor& from, const QColor& to);

    IPageHost* FHost;
    QString FLine1, FLine2, FIcon;
    bool FCurrent = true;
    QColor FBackground = QColor(Qt::white);
    QColor FText = QColor(Qt::white);
    QColor FFill;
    bool FIsDown = false;
    QVariantAnimation* FAnim = nullptr;
};

// Registers "processing" with the page builder.
void RegisterProcessingWidgets();
