/*
 * Builds the home tab's layout and the red problem panel that lists reload problems over the
 * bottom of the window. BuildHomeTab returns the widgets a caller fills later: the title, the
 * version label, the preset panel and the status tiles. The panel stays hidden until Show gets a
 * non-empty list, and any touch hides it again.
 */
#include "HomeTab.h"

#include "PresetManager.h"
#include "StatusTiles.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
void SetTextColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

QFont Tahoma(int pixelSize, bool bold) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}
} // namespace

THomeTab BuildHomeTab(QWidget* home) {
    THomeTab parts;
    // Every widget is a child of home, and lineRow becomes owned by v through addLayout.
    auto* v = new QVBoxLayout(home);
    v->setContentsMargins(0, 20, 0, 0);
    v->setSpacing(10);

    auto* titleBox = new QWidget(home);
    auto* tl = new QVBoxLayout(titleBox);
    tl->setContentsMargins(30, 0, 30, 0);
    parts.title = new QLabel(titleBox);
    parts.title->setFont(Tahoma(60, true));
    SetTextColor(parts.title, Qt::white);
    parts.title->setAlignment(Qt::AlignCenter);
    parts.version = new QLabel(QStringLiteral("V") + QStringLiteral(LUMETRA_VERSION), titleBox);
    parts.version->setFont(Tahoma(14, false));
    SetTextColor(parts.version, QColor(0x9A, 0xA3, 0xAD));
    parts.version->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    tl->addWidget(parts.title);
    tl->addWidget(parts.version);
    v->addWidget(titleBox);

    auto* caption = new QLabel(QStringLiteral("Application Presets"), home);
    caption->setFont(Tahoma(26, true));
    SetTextColor(caption, Qt::white);
    caption->setContentsMargins(30, 0, 0, 0);
    v->addWidget(caption);
    auto* line = new QWidget(home);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, Qt::white);
    line->setPalette(lp);
    auto* lineRow = new QHBoxLayout;
    lineRow->setContentsMargins(30, 0, 30, 0);
    lineRow->addWidget(line);
    v->addLayout(lineRow);
    v->addSpacing(20);

    parts.presets = new TFlowPanel(home);
    parts.presets->setMinimumHeight(210);
    // Stretch factor 1 gives the preset panel all spare height, never less than 210 pixels.
    v->addWidget(parts.presets, 1);
    parts.tiles = new TStatusTiles(home);
    v->addWidget(parts.tiles);
    return parts;
}

TProblemPanel::TProblemPanel(QWidget* window) : QLabel(window) {
    setObjectName(QStringLiteral("Problems"));
    setWordWrap(true);
    // Plain text, so problem messages are never read as markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(16);
    setFont(Tahoma(18, false));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x8B, 0x1A, 0x1A, 235));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    hide();
}

void TProblemPanel::Show(const QStringList& problems) {
    if (problems.isEmpty()) {
        hide();
        return;
    }
    QStringList lines{QStringLiteral("Not everything could be read (touch to hide):")};
    // At most kMaxShown lines, each cut to kMaxLineChars plus "..."; the rest are counted in one
    // closing line.
    for (int i = 0; i < problems.size() && i < kMaxShown; ++i) {
        const QString& p = problems.at(i);
        lines << (p.size() > kMaxLineChars ? p.left(kMaxLineChars) + QStringLiteral("...") : p);
    }
    if (problems.size() > kMaxShown)
        lines << QStringLiteral("... and %1 more (see the log)").arg(problems.size() - kMaxShown);
    setText(lines.join(u'\n'));
    // Placed after setText because the height depends on the wrapped text.
    Place();
    show();
    raise();
}

void TProblemPanel::Place() {
    QWidget* w = parentWidget();
    if (w == nullptr)
        return;
    // Tall enough for the wrapped text at the full window width but never above half the window,
    // anchored to its bottom edge.
    const int h = qMin(heightForWidth(w->width()), w->height() / 2);
    setGeometry(0, w->height() - h, w->width(), h);
}

void TProblemPanel::mousePressEvent(QMouseEvent*) {
    // Any press hides the panel; the next Show brings it back.
    hide();
}
