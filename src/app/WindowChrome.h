#pragma once
// The fixed parts of the main window: header picture, tab strip, loading panel.

#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

class THeaderPicture : public QWidget {
    Q_OBJECT
public:
    explicit THeaderPicture(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap FTile;
};

// Nine tabs: the home tab (0) and Tab1..Tab8. Captions are icon glyphs with a
// small "lib" text under them; hidden tabs take no room.
class TTabStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 80;
    static constexpr int kTabs = 9;

    explicit TTabStrip(QWidget* parent);
    void SetGlyph(int tab, const QString& glyph);
    QString Glyph(int tab) const { return FItems.value(tab).glyph; }
    void SetLib(int tab, const QString& lib);
    QString Lib(int tab) const { return FItems.value(tab).lib; }
    void SetTabVisible(int tab, bool visible);
    bool IsTabVisible(int tab) const { return FItems.value(tab).visible; }
    int CurrentIndex() const { return FCurrent; }
    void SetCurrentIndex(int tab);
    int Count() const { return kTabs; }
    QRect TabRect(int tab) const;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    struct Item {
        QString glyph, lib;
        bool visible = false;
    };
    QVector<Item> FItems;
    int FCurrent = 0;
};

// Covers the whole window while a reload or the shutdown runs; it is also what
// keeps touches and clicks away from the pages meanwhile.
class TLoadingPanel : public QWidget {
    Q_OBJECT
public:
    explicit TLoadingPanel(QWidget* parent);
    void SetText(const QString& t);
    QString Text() const { return FText; }
    void Start();
    void Stop();

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    QString FText = QStringLiteral("LOADING....");
    QTimer FSpin;
    int FAngle = 0;
};
