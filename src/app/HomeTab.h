#pragma once
// The home tab's contents (title, version, preset caption, the flow of
// preset slots) and the panel that tells what the last reload could not read.

#include <QLabel>
#include <QStringList>

class TFlowPanel;
class TStatusTiles;

struct THomeTab {
    QLabel* title = nullptr;
    QLabel* version = nullptr;
    TFlowPanel* presets = nullptr;
    TStatusTiles* tiles = nullptr;
};

// Fills `home` and returns the parts the window keeps.
THomeTab BuildHomeTab(QWidget* home);

// A band over the bottom of the window listing the problems of the last
// reload: file, line and reason, one per line. A touch hides it until the
// next reload finds problems again.
class TProblemPanel : public QLabel {
    Q_OBJECT
public:
    static constexpr int kMaxShown = 8;
    static constexpr int kMaxLineChars = 240;

    explicit TProblemPanel(QWidget* window);
    void Show(const QStringList& problems);
    // Keeps to the bottom of the window after a resize.
    void Place();

protected:
    void mousePressEvent(QMouseEvent*) override;
};
