#include "TouchManager.h"
#include "WidgetContracts.h"

#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct Managed : QWidget, ITouchManaged {
    using QWidget::QWidget;
};

// Three widgets side by side (x 0-99 "a", 100-199 "b", 200-299 "plain", which
// the manager does not take); anything else is empty space.
class TouchManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        a.setObjectName("a");
        b.setObjectName("b");
        plain.setObjectName("plain");
        tm.HitTest = [this](QPointF p) -> QWidget* {
            if (p.x() < 0 || p.y() < 0 || p.y() >= 100)
                return nullptr;
            if (p.x() < 100)
                return &a;
            if (p.x() < 200)
                return &b;
            if (p.x() < 300)
                return &plain;
            return nullptr;
        };
        tm.OnTouchDown = [this](QWidget* w, Qt::MouseButton, Qt::KeyboardModifiers, float x, float) {
            log << QStringLiteral("down %1 %2").arg(w->objectName()).arg(x);
        };
        tm.OnTouchMove = [this](QWidget* w, Qt::KeyboardModifiers, float x, float) {
            log << QStringLiteral("move %1 %2").arg(w->objectName()).arg(x);
        };
        tm.OnTouchUp = [this](QWidget* w, Qt::MouseButton, Qt::KeyboardModifiers, float x, float) {
            log << QStringLiteral("up %1 %2").arg(w->objectName()).arg(x);
        };
    }
    bool report(QList<QPointF> pts, TTouchAction act) { return tm.UpdateTouch(nullptr, pts, act); }

    QWidget root;
    Managed a{&root}, b{&root};
    QWidget plain{&root};
    TODTouchManager tm{&root};
    QStringList log;
};

} // namespace

TEST_F(TouchManagerTest, TwoFingersOnTwoWidgetsMoveIndependently) {
    EXPECT_TRUE(report({{10, 5}}, TTouchAction::Down));
    EXPECT_TRUE(report({{12, 5}, {150, 5}}, TTouchAction::Down));
    EXPECT_TRUE(report({{14, 5}, {155, 5}}, TTouchAction::Move));
    // The finger on b lifts: the window reports the fingers that remain.
    EXPECT_TRUE(report({{16, 5}}, TTouchAction::Move));
    EXPECT_TRUE(report({{18, 5}}, TTouchAction::Move));
    EXPECT_TRUE(report({}, TTouchAction::Up));
    EXPECT_EQ(log, QStringList({"down a 10", "down b 150", "move a 14", "move b 155", "move a 16", "up b 155",
                                "move a 18", "up a 18"}));
}

TEST_F(TouchManagerTest, SlidingOntoAWidgetPressesNothing) {
    EXPECT_FALSE(report({{350, 5}}, TTouchAction::Down)); // empty space
    EXPECT_FALSE(report({{150, 5}}, TTouchAction::Move)); // slides onto b
    EXPECT_FALSE(report({{160, 5}}, TTouchAction::Move));
    EXPECT_FALSE(report({}, TTouchAction::Up));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(TouchManagerTest, ComparisonIsByWidgetNotByFinger) {
    report({{10, 5}}, TTouchAction::Down);
    report({{10, 5}, {20, 5}}, TTouchAction::Down); // a second finger on a: no second down
    report({{11, 5}, {21, 5}}, TTouchAction::Move); // each finger reports its own move
    report({{22, 5}}, TTouchAction::Move);          // one of the two lifts: a stays held
    report({}, TTouchAction::Up);
    EXPECT_EQ(log, QStringList({"down a 10", "move a 11", "move a 21", "move a 22", "up a 22"}));
}

TEST_F(TouchManagerTest, UnmanagedWidgetsAndSingleUpReports) {
    EXPECT_FALSE(report({{250, 5}}, TTouchAction::Down)); // keeps Qt's own handling
    EXPECT_FALSE(report({{250, 5}}, TTouchAction::Up));
    EXPECT_TRUE(report({{50, 5}}, TTouchAction::Down));
    // A one-point report with action Up means every finger is up.
    EXPECT_TRUE(report({{50, 5}}, TTouchAction::Up));
    EXPECT_EQ(log, QStringList({"down a 50", "up a 50"}));
}
