#pragma once
// Programmable keys that automation drives through the emulated console, and
// the sliding shutter that guards part of a page against stray touches.

#include "WidgetContracts.h"

#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>

class IPageHost;
class QTimer;
class QVariantAnimation;

// Lit and dark times of a lamp mode; steady modes do not blink.
struct TLampTimings {
    enum class Kind { Dark, Lit, Blink, Freeze } kind = Kind::Freeze;
    int litMs = 0;
    int darkMs = 0;
};
TLampTimings LampTimings(int mode);

// Where the parts of a key sit, from its size and whether it shows an icon.
struct TKeyButtonGeometry {
    QRectF face;  // the rounded key face
    QRectF gloss; // highlight over the upper half
    QRectF icon;  // empty without an icon
    QRectF caption;
    int captionPx = 0;
    int iconPx = 0;
    static constexpr double kGlowMargin = 4.0;
    static TKeyButtonGeometry For(QSizeF size, bool hasIcon);
};

class TKeyButton : public QWidget, public ITouchManaged, public ITouchRole {
    Q_OBJECT
public:
    explicit TKeyButton(QWidget* parent, IPageHost* host = nullptr);
    ~TKeyButton() override;

    int ModuleID = 0;
    int ButtonID = 0;

    // "\n" written as backslash + n in a caption breaks the line.
    void SetText(const QString& t);
    QString Text() const { return FText; }
    void SetIcon(const QString& glyph);
    QString Icon() const { return FIcon; }
    void SetButtonColorON(QRgb c);
    void SetButtonColorOFF(QRgb c);
    QRgb ButtonColorON() const { return FColorOn; }
    QRgb ButtonColorOFF() const { return FColorOff; }
    void SetTextColorON(QRgb c);
    void SetTextColorOFF(QRgb c);
    QRgb TextColorON() const { return FTextOn; }
    QRgb TextColorOFF() const { return FTextOff; }
    void SetIsDown(bool down);
    bool IsDown() const { return FDown; }

    // Lamp mode (the console's indicator modes, by number).
    void SetDisplay(int mode);
    int Display() const { return FDisplay; }
    bool Lit() const { return FLit; }
    // The blink timer, and one tick of it (for tests and the timer alike).
    const QTimer& BlinkTimer() const { return *FBlink; }
    void BlinkTick();

    QStringList CaptionLines() const;
    TKeyButtonGeometry Geometry() const {
        return TKeyButtonGeometry::For(size(), !FIcon.trimmed().isEmpty());
    }

    bool RoleTouchDown(QPointF) override;
    bool RoleTouchUp(QPointF) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void ShowLamp(bool lit);
    void RebuildChrome();

    IPageHost* FHost;
    QString FText;
    QString FIcon;
    QRgb FColorOn = 0xFFADFF2F;
    QRgb FColorOff = 0xFF000000;
    QRgb FTextOn = 0xFF000000;
    QRgb FTextOff = 0xFFFFFFFF;
    bool FDown = false;
    bool FLit = false;
    int FDisplay = 0;
    int FLitMs = 0;
    int FDarkMs = 0;
    QTimer* FBlink;
    QPixmap FChrome; // gloss and border, rebuilt on resize
};

// Which edge bars a lock zone shows.
struct TLockZoneBars {
    bool top = false, bottom = false, left = false, right = false;
    bool operator==(const TLockZoneBars&) const = default;
    static TLockZoneBars For(QSizeF normal, double currentHeight, bool locked);
};

class TLockZone : public QWidget, public ITouchManaged, public ITouchRole {
    Q_OBJECT
public:
    static constexpr int kStripPx = 25;
    static constexpr int kBarPx = 30;
    static constexpr int kAnimationMs = 500;
    static constexpr int kLongTapMs = 1000;

    explicit TLockZone(QWidget* parent);
    ~TLockZone() override;

    bool Locked() const { return FLocked; }
    double NormalWidth = 0;
    double NormalHeight = 0;
    void SetTimeOut(int seconds);
    int TimeOut() const { return FTimeOut; }
    void SetAlphaBg(double a);
    double AlphaBg() const { return FAlpha; }
    bool UseLongTap = true;
    bool IsVertical() const { return NormalHeight > NormalWidth; }

    void StartSlide(QPointF p);
    void UpdateSlide(QPointF q);
    void EndSlide();
    void DoLock();
    void DoUnlock();

    // Milliseconds of a monotonic clock; tests replace it.
    std::function<qint64()> NowMs;
    const QTimer& CloseTimer() const { return *FClose; }
    const QTimer& LongTapTimer() const { return *FLongTap; }
    void CloseTimerTick() { DoLock(); }
    void LongTapTick();
    // The size the running animation ends at (the current size when none runs).
    QSizeF TargetSize() const { return FTarget; }
    // Jumps to the end of the size animation.
    void FinishAnimation();
    TLockZoneBars Bars() const { return FBars; }

    bool RoleTouchDown(QPointF p) override;
    bool RoleTouchMove(QPointF p) override;
    bool RoleTouchUp(QPointF p) override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void AnimateTo(double length);
    void UpdateBars();
    void DrawBar(QPainter& p, const QRectF& r, QChar lockGlyph, QChar chevron);

    bool FLocked = true;
    int FTimeOut = 5;
    double FAlpha = 0.46;
    QPointF FStart;
    bool FSliding = false;
    qint64 FPressMs = 0;
    QTimer* FClose;
    QTimer* FLongTap;
    QVariantAnimation* FAnim;
    QSizeF FTarget;
    TLockZoneBars FBars;
};

void RegisterKeyWidgets();
