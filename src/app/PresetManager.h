#pragma once
// The nine preset slots of the home tab. A preset is one arrangement of the
// page tabs; touching a slot makes it active and the window reloads.

#include <QAbstractButton>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class TFlowPanel;

class TPreset : public QAbstractButton {
    Q_OBJECT
public:
    explicit TPreset(QWidget* parent);
    QString Lib() const { return FLib; }
    void SetLib(const QString& s);
    QString Icon() const { return FIcon; }
    // The glyph name; the slot draws the glyph for it.
    void SetIcon(const QString& name);
    QString Glyph() const { return FGlyph; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void PaintTile(QPainter& p) const;

    QString FLib, FIcon, FGlyph;
    // The tile as last drawn, and what it was drawn from: the tiles lie under
    // the loading panel, which repaints them at every reload.
    QImage FTile;
    QString FTileLib, FTileGlyph;
    bool FTileChecked = false;
};

class TPresetManager {
public:
    static constexpr int kSlotCount = 9;

    explicit TPresetManager(TFlowPanel* flow);

    // Re-reads captions, glyphs and the home settings; an error stops the read
    // where it happens and keeps what was read so far.
    void LoadFromJSON(const QString& fileName);
    // The same from an application file already read; nothing read leaves
    // every slot captioned "-".
    void Load(const std::optional<QJsonObject>& root);
    void SelectPreset(int index);

    int ActivePreset() const { return FActivePreset; }
    void SetActivePreset(int i) { FActivePreset = i; }
    int HomePagePreset() const { return FHomePagePreset; }
    int HomePageTab() const { return FHomePageTab; }
    void SetOnSwitchPreset(std::function<void()> cb) { FOnSwitchPreset = std::move(cb); }
    const QList<TPreset*>& Slots() const { return FSlots; }

private:
    QList<TPreset*> FSlots;
    int FActivePreset = 0;
    int FHomePagePreset = 0;
    int FHomePageTab = 0;
    std::function<void()> FOnSwitchPreset;
};

// Lays its children out left to right in rows (the home tab's slot area).
class TFlowPanel : public QWidget {
    Q_OBJECT
public:
    explicit TFlowPanel(QWidget* parent);
    int Gap = 30;
    int LeftMargin = 30;
    int RightMargin = 15;
    void Relayout();

protected:
    void resizeEvent(QResizeEvent*) override;
    void childEvent(QChildEvent*) override;
};
