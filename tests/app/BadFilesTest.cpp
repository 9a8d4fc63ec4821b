// Application and layout files that are broken, huge, endless or hostile, each
// through the real reload: the reload ends, says what is wrong (file, line,
// reason) on screen, the inventory is read anyway and the tablet stays usable.

#include "AppTestOptions.h"
#include "HomeTab.h"
#include "PageDefinition.h"
#include "PresetManager.h"
#include "TestSupport.h"
#include "WidgetFamilies.h"
#include "WindowChrome.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

using namespace lumetra::test;

namespace {

constexpr QSize kScreen(480, 640);

QByteArray Repeated(char c, qsizetype n) {
    return QByteArray(n, c);
}

// What the program logs while a test runs; other threads may log meanwhile.
class LogCapture {
public:
    LogCapture() {
        {
            std::lock_guard<std::mutex> g(Mutex());
            Current() = this;
        }
        FPrevious = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard<std::mutex> g(Mutex());
            if (LogCapture* c = Current(); c && c->FLines.size() < 10000)
                c->FLines << text;
        });
    }
    ~LogCapture() {
        qInstallMessageHandler(FPrevious);
        std::lock_guard<std::mutex> g(Mutex());
        Current() = nullptr;
    }
    int Count(const QString& part) const {
        std::lock_guard<std::mutex> g(Mutex());
        int n = 0;
        for (const QString& l : FLines)
            n += l.contains(part) ? 1 : 0;
        return n;
    }

private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static LogCapture*& Current() {
        static LogCapture* c = nullptr;
        return c;
    }
    QtMessageHandler FPrevious = nullptr;
    QStringList FLines;
};

class BadFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterBasicWidgets();
        // A console that is never reachable: only its registration is looked at.
        dir.write("setup/inventory.json", R"({"hardware":[{"uid":"desk","kind":"AXIA.POWERSTATION"}]})");
        dir.write("setup/desk.json", R"({"name":"Desk","ip":"127.0.98.1"})");
        dir.write("layouts/good.json",
                  R"({"content":[{"type":"freetext","text":"ok"},{"type":"freerectangle"}]})");
    }
    void TearDown() override { w.reset(); }

    TMainWindow& Start() {
        return MakeApp(rt, w, TestWindowOptions(dir.path(), QStringLiteral("127.0.98.10"), kScreen));
    }
    // The rest of the tablet: the inventory was read, the home tab has its
    // slots, no panel blocks the screen, and the next reload runs.
    void ExpectUsable() {
        EXPECT_NE(rt->ConsoleCentre()->GetDeviceFromUID("desk"), nullptr) << "inventory not read";
        EXPECT_FALSE(w->IsLoading());
        EXPECT_EQ(w->PresetManager()->Slots().size(), 9);
        const int before = w->ReloadCount();
        w->ReloadApp(false);
        EXPECT_EQ(w->ReloadCount(), before + 1);
    }
    void ExpectShown(const QString& text) {
        const QString all = w->Problems().join('\n');
        EXPECT_TRUE(all.contains(text)) << "missing: " << text.toStdString() << "\nin: " << all.toStdString();
        EXPECT_TRUE(w->ProblemPanel()->isVisibleTo(w.get()));
        EXPECT_TRUE(w->ProblemPanel()->text().contains(text.left(60)));
    }

    TempWorkDir dir;
    std::unique_ptr<TAppRuntime> rt;
    std::unique_ptr<TMainWindow> w;
};

} // namespace

// The documents pushed for the metadata zones and the scrolling texts, as a
// FIFO or as a link to an endless device: the reload ends, says once what
// is wrong, and the rest of the tablet works.
TEST_F(BadFilesTest, MetadataAndMessagingFilesThatAreNoFiles) {
    dir.write(
        "setup/application.json",
        R"({"presets":[{"lib":"A","tabs":{"tab0":{"active":true,"icon":"icon-tune","layout":"good.json"}}}]})");
    struct Case {
        const char* name;
        const char* fifo; // made a FIFO
        const char* zero; // made a link to /dev/zero
    };
    const Case cases[] = {
        {"metadata a FIFO, messaging endless", "setup/metadata.json", "setup/messaging.json"},
        {"messaging a FIFO, metadata endless", "setup/messaging.json", "setup/metadata.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {c.fifo, c.zero})
            QFile::remove(dir.file(QString::fromLatin1(f)));
        Start();
        w->ReloadApp(false); // without the files: nothing to say
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(QString::fromLatin1(c.fifo))).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.file(QString::fromLatin1(c.zero))));
        LogCapture log;
        QElapsedTimer t;
        t.start();
        w->ReloadApp(false);
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_EQ(
            log.Count(QStringLiteral("%1 cannot be used: not a regular file").arg(QLatin1String(c.fifo))), 1);
        EXPECT_EQ(
            log.Count(QStringLiteral("%1 cannot be used: not a regular file").arg(QLatin1String(c.zero))), 1);
        EXPECT_TRUE(w->Tabs()->IsTabVisible(1));
        ExpectUsable();
        // Met again at the next reload, they are not logged again.
        EXPECT_EQ(log.Count(QStringLiteral("%1 cannot be used").arg(QLatin1String(c.fifo))), 1);
    }
}

TEST_F(BadFilesTest, ApplicationFiles) {
    struct Case {
        const char* name;
        QByteArray content; // empty name of a FIFO below means: make a FIFO
        const char* shown;
    };
    const Case cases[] = {
        {"empty", "", "setup/application.json, line 1: the file is empty"},
        {"not JSON", "{\n  \"presets\": [\n    oops", "setup/application.json, line 3:"},
        {"not an object", "[1, 2]", "setup/application.json, line 1: the file holds no JSON object"},
        {"50 MB", "{\"presets\":[]}" + Repeated(' ', 50 * 1024 * 1024), "file too large (52428814 bytes"},
        {"10^5 levels deep", Repeated('[', 100000), "setup/application.json, line 1:"},
        {"a FIFO", QByteArray(), "setup/application.json, line 1: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.file("setup/application.json"));
        if (c.content.isNull())
            ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("setup/application.json")).constData(), 0600), 0);
        else
            dir.write("setup/application.json", c.content);
        Start();
        QElapsedTimer t;
        t.start();
        w->ReloadApp(false);
        EXPECT_LT(t.elapsed(), 5000);
        ExpectShown(QString::fromLatin1(c.shown));
        for (int tab = 1; tab <= 8; ++tab)
            EXPECT_FALSE(w->Tabs()->IsTabVisible(tab));
        ExpectUsable();
    }
}

TEST_F(BadFilesTest, LayoutNamesAndLayoutFiles) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("layouts/fifo.json")).constData(), 0600), 0);
    dir.write("layouts/big.json", "{\"content\":[]}" + Repeated(' ', 9 * 1024 * 1024));
    dir.write("layouts/broken.json", "{\"content\":[\n{\"type\":");
    const char* layouts[] = {"../../../../dev/zero",      "/dev/zero", "fifo.json", "big.json", "broken.json",
                             "sub/../../setup/desk.json", "good.json"};
    QJsonObject tabs;
    for (int k = 0; k < 7; ++k)
        tabs.insert(QStringLiteral("tab%1").arg(k),
                    QJsonObject{{"active", true}, {"icon", "icon-tune"}, {"layout", layouts[k]}});
    dir.write("setup/application.json",
              QJsonDocument(QJsonObject{{"presets", QJsonArray{QJsonObject{{"lib", "A"}, {"tabs", tabs}}}}})
                  .toJson());
    Start();
    QElapsedTimer t;
    t.start();
    w->ReloadApp(false);
    EXPECT_LT(t.elapsed(), 5000);
    ExpectShown("layout \"../../../../dev/zero\" refused: it leaves the layouts folder");
    ExpectShown("layout \"/dev/zero\" refused: an absolute path");
    ExpectShown("layouts/fifo.json: not a regular file");
    ExpectShown("layouts/big.json: file too large");
    ExpectShown("layouts/broken.json, line 2:");
    ExpectShown("layout \"sub/../../setup/desk.json\" refused");
    // Every refused layout still shows its tab, with an empty page; the good
    // one is built.
    for (int k = 0; k < 6; ++k) {
        EXPECT_TRUE(w->Tabs()->IsTabVisible(k + 1)) << k;
        EXPECT_TRUE(w->Page(k)->AllWidgets().isEmpty()) << k;
    }
    EXPECT_EQ(w->Page(6)->AllWidgets().size(), 2);
    ExpectUsable();
}

TEST_F(BadFilesTest, HugeNumbersAreBounded) {
    dir.write("layouts/wide.json", R"({"content":[
        {"type":"freerectangle","left":1e9,"top":-1e9,"width":1e9,"height":1e300},
        {"type":"freetext","text":"x","left":2147483647,"top":0,"width":2147483647,"height":10}]})");
    dir.write("setup/application.json", R"({
        "position":{"fullscreen":false,"top":1000000000,"left":1000000000,"width":1000000000,"height":2147483647},
        "homepage":{"preset":2147483647,"tab":2147483647},
        "presets":[{"lib":"A","tabs":{"tab0":{"active":true,"icon":"icon-tune","layout":"wide.json"}}}]})");
    Start();
    const QRect screen(QPoint(0, 0), kScreen);
    EXPECT_TRUE(screen.contains(w->geometry())) << "before the first show";
    w->ReloadApp(true);
    EXPECT_TRUE(screen.contains(w->geometry()));
    EXPECT_EQ(w->geometry(), screen);
    EXPECT_EQ(w->PresetManager()->HomePageTab(), 8);
    EXPECT_EQ(w->PresetManager()->HomePagePreset(), 8);
    EXPECT_EQ(w->CurrentTab(), 0);
    for (QWidget* widget : w->Page(0)->AllWidgets()) {
        EXPECT_LE(widget->width(), 16384);
        EXPECT_LE(widget->height(), 16384);
        EXPECT_LE(qAbs(widget->x()), 16384);
        EXPECT_LE(qAbs(widget->y()), 16384);
    }
    w->SetCurrentTab(1);
    w->grab(); // paints every widget once
    w->SetDefaultPreset();
    EXPECT_EQ(w->CurrentTab(), 0);
    ExpectUsable();
}

// A setup file that is a FIFO (nothing ever writes to it) or far too large, for
// a device of each family: reading it must neither wait nor swallow the file;
// the rest of the inventory starts and the tablet stays usable.
TEST_F(BadFilesTest, SetupFilesOfEveryFamily) {
    dir.write("setup/inventory.json", R"({"hardware":[{"uid":"desk","kind":"AXIA.POWERSTATION"},
        {"uid":"rack","kind":"AXIA.XNODE"},{"uid":"phones","kind":"CALLVANE"},
        {"uid":"hybrid","kind":"ONDARIS.VIRTUALPHONE"},{"uid":"voice","kind":"VOCO"},
        {"uid":"fm","kind":"OMNIA.9"}]})");
    for (const char* uid : {"rack", "phones", "voice"})
        ASSERT_EQ(
            ::mkfifo(QFile::encodeName(dir.file(QStringLiteral("setup/%1.json").arg(QLatin1String(uid))))
                         .constData(),
                     0600),
            0);
    const QByteArray huge = "{\"name\":\"x\"}" + Repeated(' ', 5 * 1024 * 1024);
    dir.write("setup/hybrid.json", huge);
    dir.write("setup/fm.json", huge);
    dir.write("setup/application.json", R"({"presets":[{"lib":"A"}]})");
    Start();
    QElapsedTimer t;
    t.start();
    {
        LogCapture log;
        w->ReloadApp(false);
        ASSERT_TRUE(WaitFor([&] { return !w->IsLoading(); }, 5000));
        EXPECT_LT(t.elapsed(), 5000);
        // Each file named with its reason on the panel, as a bad layout is.
        for (const char* uid : {"rack", "phones", "voice"})
            ExpectShown(QStringLiteral("setup/%1.json: not a regular file").arg(QLatin1String(uid)));
        for (const char* uid : {"hybrid", "fm"})
            ExpectShown(QStringLiteral("setup/%1.json: file too large").arg(QLatin1String(uid)));
        EXPECT_EQ(log.Count("setup/rack.json: not a regular file"), 1);
        // The next reload shows them again but does not log them again.
        w->ReloadApp(false);
        ExpectShown(QStringLiteral("setup/fm.json: file too large"));
        EXPECT_EQ(log.Count("setup/rack.json: not a regular file"), 1);
    }
    ExpectUsable();
    rt->Close();
    EXPECT_LT(t.elapsed(), 10000) << "a reader still waited on a setup file at the close";
}
