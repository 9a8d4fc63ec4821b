#include "PageDefinition.h"
#include "FreeWidgets.h"
#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageHost.h"
#include "PaintRecorder.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using lumetra::test::TempWorkDir;
namespace layout = lumetra::layout;

TEST(LayoutColour, Rule) {
    const struct {
        const char* text;
        quint32 expected;
    } cases[] = {
        {"#102030", 0xFF102030u},   {"#FF0000", 0xFFFF0000u},
        {"$00FF00", 0xFF00FF00u},   {"255", 0xFF0000FFu}, // decimal
        {"#80FF0000", 0x7FFF0000u},                       // an alpha byte wraps around
        {"red", 0xFFFFFFFFu},                             // not a number: the default
        {"#", 0xFFFFFFFFu},         {"", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(layout::ParseColour(QString::fromLatin1(c.text)), c.expected);
    }
    EXPECT_EQ(layout::Colour(QJsonObject{}, QStringLiteral("backgroundcolor")), 0xFFFFFFFFu);
    EXPECT_EQ(layout::Colour(QJsonObject{{"c", 12}}, QStringLiteral("c")), 0xFFFFFFFFu); // not a string
    EXPECT_EQ(layout::WithAlpha(0xFFFF0000u, 0.5), 0x80FF0000u); // 127.5 rounds to 128
}

namespace {

struct Host : IPageHost {
    QString dir;
    QString WorkDir() const override { return dir; }
};

// A stand-in for widget families that are not part of this library: one with
// a required key, and one that joins the lock list.
void RegisterTestTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterBasicWidgets();
    TWidgetRegistry::Register(QStringLiteral("testkey"), TWidgetList::Buttons, TStacking::InOrder,
                              [](const QJsonObject& item, const TBuildContext& ctx) {
                                  auto w = std::make_unique<QWidget>(ctx.parent);
                                  w->setObjectName(QStringLiteral("key%1").arg(
                                      lumetra::json::RequiredInt(item, QStringLiteral("button_id"))));
                                  w->setGeometry(layout::Geometry(item).toRect());
                                  return w;
                              });
    TWidgetRegistry::Register(QStringLiteral("testlock"), TWidgetList::Locks, TStacking::InOrder,
                              [](const QJsonObject& item, const TBuildContext& ctx) {
                                  auto w = std::make_unique<QWidget>(ctx.parent);
                                  w->setObjectName(QStringLiteral("lock"));
                                  w->setGeometry(layout::Geometry(item).toRect());
                                  return w;
                              });
}

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestTypes();
        host.dir = dir.path();
        tab.resize(1080, 1760);
        page = std::make_unique<TPageDefinition>(&tab, &host);
    }
    bool load(const QByteArray& json) {
        dir.write(QStringLiteral("layouts/p.json"), json);
        return page->LoadFromFile(dir.file(QStringLiteral("layouts/p.json")));
    }
    int z(QWidget* w) const { return static_cast<int>(tab.children().indexOf(w)); } // later = above

    TempWorkDir dir;
    Host host;
    QWidget tab;
    std::unique_ptr<TPageDefinition> page;
};

} // namespace

TEST_F(PageTest, StackingRules) {
    ASSERT_TRUE(load(R"({"theme":"None","content":[
        {"type":"testlock","left":0,"top":0,"width":100,"height":100},
        {"type":"testkey","button_id":1},
        {"type":"freetext","text":"T1","fontsize":20},
        {"type":"testkey","button_id":2},
        {"type":"freerectangle","backgroundcolor":"#FF0000","alpha":0.5},
        {"type":"testkey","button_id":3}]})"));
    auto* lock = page->List(TWidgetList::Locks).at(0);
    auto* rectW = page->List(TWidgetList::StdObjects).at(1);
    auto* text = page->List(TWidgetList::StdObjects).at(0);
    auto keys = page->List(TWidgetList::Buttons);
    ASSERT_EQ(keys.size(), 3);
    // Background at the very back, then the rectangle sent back at creation.
    EXPECT_EQ(z(page->Background()), 0);
    EXPECT_EQ(z(rectW), 1);
    // Content order for the rest; the free text came to the front when created,
    // so only widgets created after it lie above it.
    EXPECT_LT(z(keys[0]), z(text));
    EXPECT_LT(z(text), z(keys[1]));
    EXPECT_LT(z(keys[1]), z(keys[2]));
    // The lock zone, listed first, ends above everything.
    for (QWidget* w : page->AllWidgets()) {
        if (w != lock) {
            EXPECT_LT(z(w), z(lock));
        }
    }
    EXPECT_EQ(static_cast<TFreeRectangle*>(rectW)->Fill.rgba(), 0x80FF0000u);
}

TEST_F(PageTest, BadElementsAreLeftOutAndTheRestBuilt) {
    ASSERT_TRUE(load(R"({"content":[
        {"type":"testkey"},
        {"type":"TESTKEY","button_id":7},
        {"type":"nosuchwidget","button_id":8},
        {"type":"testkey","button_id":"9"},
        {"type":"testkey","button_id":10}]})"));
    QStringList names;
    for (QWidget* w : page->List(TWidgetList::Buttons))
        names << w->objectName();
    EXPECT_EQ(names, QStringList({"key7", "key10"}));
    EXPECT_EQ(page->Theme(), QStringLiteral("None"));
    // Nothing half-built was left on the tab.
    int keyChildren = 0;
    for (QObject* o : tab.children())
        keyChildren += o->objectName().startsWith(QStringLiteral("key")) ? 1 : 0;
    EXPECT_EQ(keyChildren, 2);
}

TEST_F(PageTest, ThemesAndBrokenFiles) {
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    QDir().mkpath(dir.file(QStringLiteral("images")));
    img.save(dir.file(QStringLiteral("images/none.png")));
    img.save(dir.file(QStringLiteral("images/studio.png")));

    ASSERT_TRUE(load(R"({"theme":"studio","content":[]})"));
    EXPECT_TRUE(page->Background()->HasPicture());
    ASSERT_TRUE(load(R"({"theme":"None","content":[]})"));
    EXPECT_FALSE(page->Background()->HasPicture());
    ASSERT_TRUE(load(R"({"theme":"none"})")); // case counts; no content: only the background
    EXPECT_TRUE(page->Background()->HasPicture());
    EXPECT_TRUE(page->AllWidgets().isEmpty());
    // A theme is a name in images/, never a path out of it.
    img.save(dir.file(QStringLiteral("outside.png")));
    for (const char* theme : {"../outside", "/tmp/../outside", "sub/../../outside"}) {
        ASSERT_TRUE(
            load(QStringLiteral(R"({"theme":"%1","content":[]})").arg(QLatin1String(theme)).toUtf8()));
        EXPECT_FALSE(page->Background()->HasPicture()) << theme;
    }
    ASSERT_TRUE(load(R"({"theme":"missing","content":[{"type":"testkey","button_id":1}]})"));
    EXPECT_FALSE(page->Background()->HasPicture());
    EXPECT_EQ(page->List(TWidgetList::Buttons).size(), 1);

    // Not JSON: an empty page without background; the previous content is gone.
    ASSERT_TRUE(load("{ this is not json"));
    EXPECT_TRUE(page->AllWidgets().isEmpty());
    EXPECT_FALSE(page->Background()->HasPicture());

    // A file that does not exist changes nothing.
    ASSERT_TRUE(load(R"({"theme":"studio","content":[{"type":"testkey","button_id":1}]})"));
    EXPECT_FALSE(page->LoadFromFile(dir.file(QStringLiteral("layouts/absent.json"))));
    EXPECT_EQ(page->List(TWidgetList::Buttons).size(), 1);
    EXPECT_EQ(page->Theme(), QStringLiteral("studio"));

    page->Clear();
    EXPECT_TRUE(page->AllWidgets().isEmpty());
    EXPECT_EQ(page->Theme(), QStringLiteral("None"));
    EXPECT_EQ(tab.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(),
              1); // only the background picture
}

TEST_F(PageTest, FreeTextAndRectangleProperties) {
    ASSERT_TRUE(load(R"({"content":[
        {"type":"freetext","left":10,"top":20,"text":"ON AIR","fontsize":100,"fontbold":true,"textcolor":"#FF8000"},
        {"type":"freerectangle","left":5,"top":6,"width":70,"height":80,"backgroundcolor":"#102030",
         "bordercolor":"#FFFFFF","borderalpha":0.25,"bordersize":3,"radius":12}]})"));
    auto* text = dynamic_cast<TFreeText*>(page->List(TWidgetList::StdObjects).at(0));
    auto* r = dynamic_cast<TFreeRectangle*>(page->List(TWidgetList::StdObjects).at(1));
    ASSERT_TRUE(text && r);
    EXPECT_EQ(text->pos(), QPoint(10, 20));
    EXPECT_EQ(text->font().pixelSize(), 101); // 100 x 1.01
    EXPECT_TRUE(text->font().bold());
    EXPECT_EQ(text->Color().rgba(), 0xFFFF8000u);
    EXPECT_GT(text->width(), 100); // sized to its text
    EXPECT_EQ(r->geometry(), QRect(5, 6, 70, 80));
    EXPECT_EQ(r->Fill.rgba(), 0xFF102030u);
    EXPECT_EQ(r->Stroke.rgba(), 0x40FFFFFFu);
    EXPECT_DOUBLE_EQ(r->StrokeThickness, 3.0);
    EXPECT_DOUBLE_EQ(r->Radius, 12.0);
}

namespace {
// Stands for any page widget: translucent, repainted often.
class Translucent : public QWidget {
public:
    using QWidget::QWidget;
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 120)); }
};
} // namespace

// The picture and the free rectangles are drawn once per size into the
// backdrop's layer; repaints of the widgets above copy from it, and the page
// looks exactly as when every rectangle painted itself over the picture.
TEST_F(PageTest, TheBackdropIsDrawnOncePerSizeAndLooksTheSame) {
    QImage img(37, 23, QImage::Format_RGB32); // scaled up, smoothly, to the tab
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) % 256));
    QDir().mkpath(dir.file(QStringLiteral("images")));
    img.save(dir.file(QStringLiteral("images/studio.png")));
    tab.setAutoFillBackground(true);
    QPalette pal = tab.palette();
    pal.setColor(QPalette::Window, QColor(0x0E, 0x10, 0x13));
    tab.setPalette(pal);
    tab.resize(400, 300);
    ASSERT_TRUE(load(R"({"theme":"studio","content":[
        {"type":"freerectangle","left":20,"top":30,"width":200,"height":120,"backgroundcolor":"#203040",
         "alpha":0.6,"bordercolor":"#40C060","bordersize":2,"radius":10},
        {"type":"freerectangle","left":120,"top":90,"width":150,"height":100,"backgroundcolor":"#FFFFFF",
         "alpha":0.1,"radius":6},
        {"type":"freetext","left":30,"top":40,"text":"LEVELS","fontsize":20}]})"));
    auto* widget = new Translucent(&tab);
    widget->setGeometry(60, 60, 120, 80);
    widget->show();
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    QCoreApplication::processEvents();
    TBackgroundPicture* backdrop = page->Background();
    EXPECT_TRUE(backdrop->testAttribute(Qt::WA_OpaquePaintEvent));
    const QImage cached = tab.grab().toImage();
    EXPECT_EQ(backdrop->LayerBuilds(), 1);

    lumetra::test::PaintRecorder paints;
    for (int i = 0; i < 5; ++i) {
        widget->update();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(backdrop->LayerBuilds(), 1);
    // Opaque, the backdrop spares the tab its own fill beneath.
    EXPECT_TRUE(paints.Of(&tab).isEmpty());
    EXPECT_FALSE(paints.Of(backdrop).isEmpty());

    // The same page with each rectangle painting itself over the picture.
    QList<TFreeRectangle*> rectangles;
    for (QWidget* w : page->List(TWidgetList::StdObjects))
        if (auto* r = dynamic_cast<TFreeRectangle*>(w)) {
            EXPECT_TRUE(r->DrawnByBackdrop());
            rectangles << r;
        }
    ASSERT_EQ(rectangles.size(), 2);
    backdrop->SetDecorations({});
    EXPECT_FALSE(rectangles[0]->DrawnByBackdrop());
    const QImage direct = tab.grab().toImage();
    ASSERT_EQ(direct.size(), cached.size());
    int differing = 0;
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            differing += direct.pixel(x, y) != cached.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);

    backdrop->SetDecorations(rectangles);
    tab.resize(500, 300);
    QCoreApplication::processEvents();
    tab.repaint();
    EXPECT_EQ(backdrop->LayerBuilds(), 3); // once more for the direct look, once for the new size
}
