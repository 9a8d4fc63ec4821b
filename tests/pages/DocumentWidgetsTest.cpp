// Now-playing zones and tickers: what a pushed metadata or messaging file
// makes every page show.

#include "DocumentWidgets.h"
#include "DocumentUpdates.h"
#include "PageDefinition.h"
#include "PageHost.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using lumetra::test::TempWorkDir;
namespace docs = lumetra::documents;

namespace {
// A page host that only supplies the work folder.
struct Host : IPageHost {
    // The work folder the host hands to pages.
    QString dir;
    // Returns the folder set by the test.
    QString WorkDir() const override { return dir; }
};

// Encodes a 16 x 16 PNG filled with one colour, so a test can check any pixel's colour after the
// picture goes through a pushed file.
QByteArray Png(QColor c) {
    // The image is 16 x 16.
    QImage img(16, 16, QImage::Format_ARGB32);
    // Every pixel is the given colour.
    img.fill(c);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // Writes the image into `bytes` as PNG data.
    img.save(&buf, "PNG");
    return bytes;
}

// Two pages with a now-playing zone each (one page has two) and a ticker.
class DocumentPages : public ::testing::Test {
protected:
    // Builds two pages inside 1080 x 1760 tabs. Page a holds one zone and a ticker, and page b
    // holds two zones whose type names differ only in case, so three zones are found in all.
    void SetUp() override {
        // The widgets must be registered before the layouts can build them.
        RegisterBasicWidgets();
        RegisterDocumentWidgets();
        // The pages read from the temporary folder.
        host.dir = dir.path();
        // Creates each page inside its tab.
        for (int i = 0; i < 2; ++i) {
            tabs[i].resize(1080, 1760);
            pages[i] = std::make_unique<TPageDefinition>(&tabs[i], &host);
        }
        // Page a: one now-playing zone and one ticker.
        dir.write("layouts/a.json", R"({"content":[
            {"type":"metadataZone","left":10,"top":10,"width":240,"height":240},
            {"type":"slidingMsg","left":10,"top":300,"width":400,"height":60,"fontsize":24,
             "backgroundColorOn":"#101820","textColorOn":"#FFCC00"}]})");
        // Page b: two now-playing zones.
        dir.write("layouts/b.json", R"({"content":[
            {"type":"METADATAZONE","left":10,"top":10,"width":120,"height":120},
            {"type":"metadatazone","left":200,"top":10,"width":300,"height":200}]})");
        // Both layouts must load before any test runs.
        ASSERT_TRUE(pages[0]->LoadFromFile(dir.file("layouts/a.json")));
        ASSERT_TRUE(pages[1]->LoadFromFile(dir.file("layouts/b.json")));
    }
    // Joins the zones of both pages into one list.
    QList<TMetadataZone*> zones() const {
        return pages[0]->WidgetsOf<TMetadataZone>(TWidgetList::Metas) +
               pages[1]->WidgetsOf<TMetadataZone>(TWidgetList::Metas);
    }
    TScrollingText* ticker() const {
        // value(0) returns null when page a has no ticker, which the ticker test checks.
        return pages[0]->WidgetsOf<TScrollingText>(TWidgetList::Scrolls).value(0);
    }
    // Both pages, for the update calls.
    QList<TPageDefinition*> all() const { return {pages[0].get(), pages[1].get()}; }
    // Writes the object as setup/metadata.json, then updates every page from it, as a push would.
    void pushMetadata(const QJsonObject& o) {
        dir.write("setup/metadata.json", QJsonDocument(o).toJson());
        docs::UpdateMetadata(dir.path(), all());
    }

    TempWorkDir dir;
    Host host;
    QWidget tabs[2];
    std::unique_ptr<TPageDefinition> pages[2];
};
} // namespace

// Checks that a pushed picture reaches every zone and goes away with a push that has none.
TEST_F(DocumentPages, APushedPictureShowsInEveryZoneUntilAPushWithoutOne) {
    // Three zones in all: one on page a and two on page b.
    ASSERT_EQ(zones().size(), 3);
    // The base64 image with datatype ".png" is stored as temp.png in the work folder and shown in
    // every zone.
    pushMetadata({{"line1", "Nina Simone"},
                  {"line2", "Feeling Good"},
                  {"datatype", ".png"},
                  {"image", QString::fromLatin1(Png(Qt::red).toBase64())}});
    // Every zone on both pages must show the pushed lines and picture.
    for (TMetadataZone* z : zones()) {
        EXPECT_EQ(z->Line1(), "Nina Simone");
        EXPECT_EQ(z->Line2(), "Feeling Good");
        ASSERT_FALSE(z->Picture().isNull());
        // The red of the PNG survives the trip through the file.
        EXPECT_EQ(z->Picture().pixelColor(8, 8), QColor(Qt::red));
    }
    // The picture was saved as temp.png.
    EXPECT_TRUE(QFileInfo::exists(dir.file("temp.png")));

    // Same type, no picture: the file goes and the zones turn black.
    pushMetadata({{"line1", "Next"}, {"line2", "Song"}, {"datatype", ".png"}});
    // The temp.png file is gone.
    EXPECT_FALSE(QFileInfo::exists(dir.file("temp.png")));
    // The zones lose their picture but keep the new lines.
    for (TMetadataZone* z : zones()) {
        EXPECT_TRUE(z->Picture().isNull());
        EXPECT_EQ(z->Line1(), "Next");
    }

    // No type: "temp" is looked for, so an older temp.png stays but is not shown.
    pushMetadata(
        {{"line1", "A"}, {"datatype", ".png"}, {"image", QString::fromLatin1(Png(Qt::blue).toBase64())}});
    // With no datatype, only "temp" is looked for, so the earlier temp.png is left in place but
    // not shown.
    pushMetadata({{"line1", "B"}});
    // The old picture file stays.
    EXPECT_TRUE(QFileInfo::exists(dir.file("temp.png")));
    // No zone shows it.
    for (TMetadataZone* z : zones())
        EXPECT_TRUE(z->Picture().isNull());
}

// Checks that a broken, hostile or missing metadata file clears the zones and writes only inside
// the work folder.
TEST_F(DocumentPages, BrokenOrHostileMetadataClearsTheZonesAndStaysInTheFolder) {
    pushMetadata(
        {{"line1", "Before"}, {"datatype", ".png"}, {"image", QString::fromLatin1(Png(Qt::red).toBase64())}});
    // A file that is not valid JSON clears every zone.
    dir.write("setup/metadata.json", "{ broken");
    // Runs the update with the broken file.
    docs::UpdateMetadata(dir.path(), all());
    // Every zone must end up empty and black.
    for (TMetadataZone* z : zones()) {
        EXPECT_EQ(z->Line1(), "");
        EXPECT_TRUE(z->Picture().isNull());
    }
    // A data type that names a path is ignored: the picture goes to "temp".
    QDir(dir.path()).mkpath("sub");
    // The datatype holds a path, so it is ignored.
    pushMetadata({{"line1", "x"},
                  {"datatype", "/../sub/evil.png"},
                  {"image", QString::fromLatin1(Png(Qt::green).toBase64())}});
    // Nothing is written inside sub.
    EXPECT_FALSE(QFileInfo::exists(dir.file("sub/evil.png")));
    // The picture is saved as "temp", with no extension.
    EXPECT_TRUE(QFileInfo::exists(dir.file("temp")));
    // The zones still show the picture saved as "temp".
    EXPECT_EQ(zones().first()->Picture().pixelColor(1, 1), QColor(Qt::green));
    // No file at all: empty lines and black pictures.
    QFile::remove(dir.file("setup/metadata.json"));
    // Runs the update with no metadata file.
    docs::UpdateMetadata(dir.path(), all());
    EXPECT_EQ(zones().first()->Line1(), "");
    // No picture is shown.
    EXPECT_TRUE(zones().first()->Picture().isNull());
}

// Checks that a long message scrolls, a short one stands still and a missing file empties the
// ticker.
TEST_F(DocumentPages, ATwoLineMessageScrollsAndAShortOneStandsStill) {
    TScrollingText* t = ticker();
    // Page a must have built a ticker.
    ASSERT_NE(t, nullptr);
    // 24 × 1.01 = 24.24, which rounds to 24.
    EXPECT_EQ(t->FontSize(), 24); // 24 x 1.01, rounded
    // The background colour comes from the layout.
    EXPECT_EQ(t->BackgroundColor(), QColor(0x10, 0x18, 0x20));

    // Writes two lines to setup/messaging.json.
    dir.write("setup/messaging.json",
              R"({"lines":["Traffic: A7 closed northbound","Weather: sunny, 21 degrees"]})");
    // Every page takes the new messaging file.
    docs::UpdateMessaging(dir.path(), all());
    // The two lines are joined by 18 spaces.
    EXPECT_EQ(t->Text(), "Traffic: A7 closed northbound" + QString(18, u' ') + "Weather: sunny, 21 degrees");
    // The text is wider than the widget, so it must scroll.
    ASSERT_GT(t->TextWidth(), t->width());
    // The ticker is scrolling.
    EXPECT_TRUE(t->IsScrolling());
    const TScrollGeometry g = t->Geometry();
    // The text starts at the right edge, x = 400 for a 400-px widget.
    EXPECT_EQ(g.startX, 400);
    // It ends at −(textWidth + 200), where 200 is half the widget's width.
    EXPECT_DOUBLE_EQ(g.endX, -(t->TextWidth() + 200));
    // It moves: right to left, and it is drawn.
    const double first = t->TextX();
    // Counts the columns holding at least one pixel that is high in red and low in blue, which are
    // the #FFCC00 text colour.
    auto inkColumns = [t] {
        const QImage img = t->grab().toImage();
        int n = 0;
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (img.pixelColor(x, y).red() > 0xC0 && img.pixelColor(x, y).blue() < 0x40) {
                    ++n;
                    break;
                }
        return n;
    };
    // More than 20 inked columns show the text is drawn.
    EXPECT_TRUE(lumetra::test::WaitFor([&] { return inkColumns() > 20; }, 3000)) << t->TextX();
    // A smaller x means the text moves from right to left.
    EXPECT_TRUE(lumetra::test::WaitFor([&] { return t->TextX() < first - 5; }, 3000));
    // The page was built hidden; showing it does not send the ticker back
    // to the right edge.
    const double before = t->TextX();
    tabs[0].show();
    // Lets the show event be handled before x is read again.
    QCoreApplication::processEvents();
    // Showing the page does not move the text back to the right edge.
    EXPECT_LE(t->TextX(), before);
    // An x of 0 would mean the ticker restarted when the page was shown.
    EXPECT_NE(t->TextX(), 0.0) << "restarted";

    // A single short line fits, so the ticker stops with its text at x = 0.
    dir.write("setup/messaging.json", R"({"lines":["On air"]})");
    docs::UpdateMessaging(dir.path(), all());
    // The short line does not scroll.
    EXPECT_FALSE(t->IsScrolling());
    // The text stands still at x = 0.
    EXPECT_EQ(t->TextX(), 0);

    // With the file removed, the ticker text is empty.
    QFile::remove(dir.file("setup/messaging.json"));
    docs::UpdateMessaging(dir.path(), all());
    // The ticker shows nothing.
    EXPECT_EQ(t->Text(), "");
}

// Checks when text scrolls, where it starts and ends, and how long a pass takes.
TEST(ScrollGeometry, EightyPixelsASecondFromTheRightEdgeToPastTheLeft) {
    // Text scrolls only when it is wider than the widget, and equal widths stand still. The end is
    // −(text + widget/2), and the duration is text width / 80 px per second: 800 / 400 ends at
    // −1000 after 10000 ms.
    const struct {
        double text, widget;
        bool scrolls;
        double start, end;
        int ms;
    } cases[] = {
        {300, 400, false, 0, 0, 0},
        {400, 400, false, 0, 0, 0}, // fits exactly: still
        {800, 400, true, 400, -1000, 10000},
        {1600, 1000, true, 1000, -2100, 20000},
    };
    // Each row is checked in turn.
    for (const auto& c : cases) {
        // Computes the scroll geometry for the row's text and widget widths.
        const TScrollGeometry g = TScrollGeometry::For(c.text, c.widget);
        EXPECT_EQ(g.scrolls, c.scrolls);
        EXPECT_EQ(g.startX, c.start);
        EXPECT_EQ(g.endX, c.end);
        EXPECT_EQ(g.durationMs, c.ms);
        // Only scrolling rows have positions to check.
        if (g.scrolls) {
            // A pass begins at its start position.
            EXPECT_EQ(g.XAt(0), c.start);
            // Position is linear in time, so halfway through the pass x sits halfway between start
            // and end.
            EXPECT_EQ(g.XAt(c.ms / 2), (c.start + c.end) / 2);
            // At the full duration the position wraps back to the start.
            EXPECT_EQ(g.XAt(c.ms), c.start); // loops
        }
    }
}
