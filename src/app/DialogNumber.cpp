/*
 * Implements the dial pad overlay: a twelve-key keypad that edits FNumber and five action buttons
 * that close the pad with an action. It can be used blocking, through ShowDialog's local event
 * loop, or non-blocking, through Open and the one-shot OnClosed callback. Close ends both paths.
 * The keys and actions are positioned on resize, and the panel, caption and number are painted.
 */
#include "DialogNumber.h"

#include <QEventLoop>
#include <QPainter>

namespace {
constexpr int kKey = 80;
constexpr int kGap = 10;
constexpr int kPanelW = 545;
constexpr int kPanelH = 487;
constexpr int kActionW = 153;
constexpr int kActionH = 65;
} // namespace

TDialogNumberFrm::TDialogNumberFrm(QWidget* mainWindow) : QWidget(mainWindow) {
    // Hidden from the start, so the pad only appears through Open.
    hide();
    FCaption = QStringLiteral("Dial number for line ...");
    const QStringList keys{"1", "2", "3", "4", "5", "6", "7", "8", "9", "back", "0", "bis"};
    for (int i = 0; i < keys.size(); ++i) {
        auto* b = new TDialogButton(keys[i], this, 24);
        // Tags give the digit value ("1".."9" are 1..9 and "0" is 0). "back" and "bis" get -1,
        // which KeyPressed separates by text.
        b->Tag = i < 9 ? i + 1 : (keys[i] == QLatin1String("0") ? 0 : -1);
        b->Fill = QColor(0xFF45494F);
        // Keys act on pointer-down, as a telephone keypad does.
        QObject::connect(b, &QAbstractButton::pressed, this, [this, b] { KeyPressed(b); });
        FKeys << b;
    }
    const QList<std::pair<QString, TDialogManagerAction>> actions{
        {"ONAIR", maONAIR}, {"PFL", maPFL}, {"HOLD", maHOLD}, {"LOCK", maLOCK}, {"CANCEL", maCancel}};
    for (const auto& [text, action] : actions) {
        auto* b = new TDialogButton(text, this, 28);
        // Copied into a local so the lambda captures the action by value and not the loop
        // variable.
        const TDialogManagerAction a = action;
        QObject::connect(b, &QAbstractButton::clicked, this, [this, a] { Close(a); });
        FActions << b;
    }
}

TDialogNumberFrm::~TDialogNumberFrm() {
    // Quitting a running loop lets a blocked ShowDialog return if the pad is destroyed while
    // waiting.
    if (FLoop)
        FLoop->quit();
}

TDialogButton* TDialogNumberFrm::Key(const QString& caption) const {
    for (auto* b : FKeys)
        if (b->text() == caption)
            return b;
    return nullptr;
}

TDialogButton* TDialogNumberFrm::Action(const QString& caption) const {
    for (auto* b : FActions)
        if (b->text() == caption)
            return b;
    return nullptr;
}

void TDialogNumberFrm::PrepareColor(const QString& Caption, const QColor& ReadyColor, const QColor& HoldColor,
                                    const QColor& PretalkColor, const QColor& OnairColor,
                                    const QString& QuickBis) {
    FCaption = Caption;
    // CANCEL gets no colour, so its bar stays transparent and is not drawn.
    Action(QStringLiteral("HOLD"))->Bar = HoldColor;
    Action(QStringLiteral("PFL"))->Bar = PretalkColor;
    Action(QStringLiteral("ONAIR"))->Bar = OnairColor;
    Action(QStringLiteral("LOCK"))->Bar = ReadyColor;
    FQuick = QuickBis;
    update();
}

void TDialogNumberFrm::KeyPressed(TDialogButton* key) {
    if (key->Tag >= 0)
        FNumber += QString::number(key->Tag);
    else if (key->text() == QLatin1String("back"))
        FNumber.chop(1);
    else
        FNumber = FQuick;
    update();
}

void TDialogNumberFrm::Open(const QString& number) {
    FNumber = number;
    // Resets the result so that a pad closed without an action reads as a cancel.
    FResult = maCancel;
    if (QWidget* host = parentWidget())
        setGeometry(host->rect());
    raise();
    show();
    update();
}

void TDialogNumberFrm::Close(TDialogManagerAction action) {
    FResult = action;
    hide();
    if (FLoop)
        FLoop->quit();
    // OnClosed is cleared before it runs, so it fires once per close and the callback may install
    // a new one.
    if (auto done = std::exchange(OnClosed, nullptr))
        done(action, FNumber);
}

TDialogManagerAction TDialogNumberFrm::ShowDialog(QString& number) {
    Open(number);
    QEventLoop loop;
    FLoop = &loop;
    // If the pad could not become visible, for example with a hidden parent, the loop is skipped
    // and the cancel result from Open is returned.
    if (isVisible())
        loop.exec();
    number = FNumber;
    return FResult;
}

void TDialogNumberFrm::resizeEvent(QResizeEvent*) {
    const QRect panel((width() - kPanelW) / 2, (height() - kPanelH) / 2, kPanelW, kPanelH);
    const int padTop = panel.top() + 150;
    for (int i = 0; i < FKeys.size(); ++i)
        FKeys[i]->setGeometry(panel.left() + 20 + (i % 3) * (kKey + kGap), padTop + (i / 3) * (kKey + kGap),
                              kKey, kKey);
    const int actionsLeft = panel.right() - 20 - kActionW;
    for (int i = 0; i < FActions.size(); ++i)
        FActions[i]->setGeometry(actionsLeft, padTop - 10 + i * (kActionH + 10), kActionW, kActionH);
}

void TDialogNumberFrm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0xC9191919u));
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel((width() - kPanelW) / 2.0, (height() - kPanelH) / 2.0, kPanelW, kPanelH);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(QColor(0xFF303030));
    p.drawRoundedRect(panel, 10, 10);
    QFont f(QStringLiteral("Segoe UI Semibold"));
    f.setPixelSize(24);
    f.setBold(true);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(panel.adjusted(20, 12, -20, 0).toRect(), Qt::AlignLeft | Qt::AlignTop, FCaption);
    const QRectF field(panel.left() + 20, panel.top() + 56, panel.width() - 40, 76);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(field, 8, 8);
    QFont n(QStringLiteral("Tahoma"));
    n.setPixelSize(52);
    p.setFont(n);
    p.setPen(Qt::white);
    p.drawText(field.adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(FNumber, Qt::ElideLeft, int(field.width()) - 32));
}
