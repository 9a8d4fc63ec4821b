#pragma once
// Decoration a layout can place on any page: plain rectangles and texts.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>
#include <QWidget>

class TFreeRectangle : public QWidget {
    Q_OBJECT
public:
    explicit TFreeRectangle(QWidget* parent);
    QColor Fill;
    QColor Stroke;
    double StrokeThickness = 0;
    double Radius = 0;

    // The page's backdrop draws the rectangle into its cached layer; the
    // widget itself then paints nothing.
    void SetDrawnByBackdrop(bool on) { FDrawnByBackdrop = on; }
    bool DrawnByBackdrop() const { return FDrawnByBackdrop; }
    // Draws the rectangle with its top left at the painter's origin.
    void PaintOn(QPainter& p) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool FDrawnByBackdrop = false;
};

class TFreeText : public QWidget {
    Q_OBJECT
public:
    explicit TFreeText(QWidget* parent);
    void SetText(const QString& t);
    QString Text() const { return FText; }
    void SetTextFont(const QFont& f);
    void SetColor(const QColor& c);
    QColor Color() const { return FColor; }
    // Grows or shrinks to fit the text (auto-size, no word wrap).
    void FitToText();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString FText;
    QColor FColor = Qt::white;
};
