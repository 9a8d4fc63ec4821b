#pragma once
// Widgets whose content comes from documents an outside system writes, not
// from the console: the now-playing zone (layout type "metadataZone") and the
// ticker (layout type "slidingMsg").

#include "WidgetContracts.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVariantAnimation;

// Cover art with artist and title over its bottom edge.
class TMetadataZone : public QWidget, public ITouchManaged {
    Q_OBJECT
public:
    static constexpr int kBandHeight = 40;

    explicit TMetadataZone(QWidget* parent);

    QString Line1() const { return FLine1; }
    QString Line2() const { return FLine2; }
    void SetLine1(const QString& t);
    void SetLine2(const QString& t);
    // A null image clears the picture to opaque black.
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return FPicture; }

    // Stored for the configurator; the look does not use them.
    QColor ButtonColorON = QColor::fromRgba(0xFFADFF2Fu);
    QColor TextColorON = QColor::fromRgba(0xFF000000u);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString FLine1;
    QString FLine2;
    QImage FPicture;
};

// Where the ticker's text is drawn: from the right edge to past the left
// one, looping, at 80 pixels a second; a text that fits stands still.
struct TScrollGeometry {
    double startX = 0;
    double endX = 0;
    int durationMs = 0;
    bool scrolls = false;

    static TScrollGeometry For(double textWidth, double widgetWidth);
    // The text's left edge `elapsedMs` into the loop.
    double XAt(qint64 elapsedMs) const;
};

class TScrollingText : public QWidget {
    Q_OBJECT
public:
    explicit TScrollingText(QWidget* parent);

    QString Text() const { return FText; }
    void SetText(const QString& text);
    QColor TextColor() const { return FTextColor; }
    void SetTextColor(const QColor& c);
    QColor BackgroundColor() const { return FBackground; }
    void SetBackgroundColor(const QColor& c);
    int FontSize() const { return FFontSize; }
    void SetFontSize(int px);

    bool IsScrolling() const;
    // The text's left edge now.
    double TextX() const { return FX; }
    double TextWidth() const;
    TScrollGeometry Geometry() const { return FGeometry; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void Restart();
    QFont LabelFont() const;

    QString FText;
    QColor FTextColor = Qt::white;
    QColor FBackground = QColor(0, 0, 0, 0);
    int FFontSize = 24;
    double FX = 0;
    TScrollGeometry FGeometry;
    int FGeometryWidth = -1;
    QVariantAnimation* FAnim = nullptr;
};

// Registers "metadataZone" and "slidingMsg" with the page builder.
void RegisterDocumentWidgets();
