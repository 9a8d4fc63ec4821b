/*
 * Declares the lamp panel, with separate colours for the lit and unlit states, and a helper that
 * computes its layout from a size.
 */
#pragma once
// A lamp panel (ON AIR, PREVIEW, TALKBACK...) lit while its console reports
// the state its trigger names.

#include "WidgetContracts.h"

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

// The rects and pixel sizes for painting at a given size; the defaults match the 77px design.
struct TStatusPanelGeometry {
    QRectF square; // the icon square on the left
    QRectF text;
    int textPx = 28;
    int iconPx = 24;

    static TStatusPanelGeometry For(QSizeF size);
};

class TStatusPanel : public QWidget,
                     public ITouchManaged,
                     public ITalvoBroadCastAxiaEventTALKBACK,
                     public ITalvoBroadCastAxiaEventPREVIEW,
                     public ITalvoBroadCastAxiaEventONAIR {
    Q_OBJECT
public:
    explicit TStatusPanel(QWidget* parent);

    // The UID that Switch compares each reporting device against.
    QString GetConsoleId() const override { return FConsoleID; }
    void SetConsoleID(const QString& uid) { FConsoleID = uid; }
    // Names the event that lights the panel, for example "PREVIEW".
    QString Trigger() const { return FTrigger; }
    void SetTrigger(const QString& t) { FTrigger = t; }
    QString Text() const { return FText; }
    void SetText(const QString& t);
    QString Icon() const { return FIcon; }
    void SetIcon(const QString& glyph);
    bool IsLit() const { return FLit; }
    void SetLit(bool lit);

    // The constructor sets BackgroundColorON to white; the unlit background starts translucent.
    QColor BackgroundColorON, BackgroundColorOFF = QColor::fromRgba(0x8F000000u);
    QColor TextColorON = Qt::white, TextColorOFF = Qt::white;
    // The colours in use for the current state.
    QColor CurrentBackground() const { return FLit ? BackgroundColorON : BackgroundColorOFF; }
    QColor CurrentText() const { return FLit ? TextColorON : TextColorOFF; }

    void Switch(TFusionAction event, const IConsoleUnitPtr& device, bool status) override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString FConsoleID;
    QString FTrigger;
    QString FText;
    QString FIcon;
    bool FLit = false;
};
