// The real program as a child process: the command line without a display,
// the first frame on a virtual X screen, and a service manager's stop.

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <csignal>
#include <gtest/gtest.h>

using namespace lumetra::test;

namespace {

// A child that is always ended, whatever the test does.
struct Child {
    QProcess p;
    ~Child() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

QProcessEnvironment Env(const char* platform) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", platform);
    return env;
}

QStringList WorkDirArgs(const TempWorkDir& dir, const char* emulatorAddress) {
    return {"--workdir", dir.path(), "--emulator-address", emulatorAddress, "--lwrp-port", "10093"};
}

// Waits for `text` in the child's merged output.
bool WaitForOutput(QProcess& p, QByteArray& out, const QByteArray& text, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!out.contains(text) && t.elapsed() < ms && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        out += p.readAll();
    }
    out += p.readAll();
    return out.contains(text);
}

} // namespace

TEST(Program, HelpAndVersionWithoutADisplay) {
    struct Case {
        QStringList args;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {{"--help"}, 0, "--workdir <DIR>"},
        {{"--version"}, 0, "lumetra " LUMETRA_VERSION},
        {{"--no-such-option"}, 2, "Unknown option 'no-such-option'"},
        {{"--http-port", "70000"}, 2, "--http-port must be a number from 1 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        Child child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display of any kind: a GUI object made here would abort.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        child.p.setProcessEnvironment(env);
        child.p.setProcessChannelMode(QProcess::MergedChannels);
        child.p.start(LUMETRA_BINARY, c.args);
        ASSERT_TRUE(child.p.waitForFinished(10000));
        EXPECT_EQ(child.p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.p.exitCode(), c.code);
        EXPECT_TRUE(child.p.readAll().contains(c.text));
    }
}

TEST(Program, StopSignalsRunTheCloseSequenceWithinTwoSeconds) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        TempWorkDir dir;
        // A console that never answers keeps its driver busy reconnecting.
        dir.write("setup/inventory.json", R"({"hardware":[{"uid":"desk","kind":"AXIA.POWERSTATION"}]})");
        dir.write("setup/desk.json", R"({"name":"Desk","ip":"127.0.99.2"})");
        dir.write("setup/application.json", R"({"presets":[{"lib":"A"}]})");
        Child child;
        child.p.setProcessEnvironment(Env("offscreen"));
        child.p.setProcessChannelMode(QProcess::MergedChannels);
        child.p.start(LUMETRA_BINARY, WorkDirArgs(dir, "127.0.99.1"));
        QByteArray out;
        ASSERT_TRUE(WaitForOutput(child.p, out, "reload: finished")) << out.toStdString();
        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(child.p.processId()), sig);
        ASSERT_TRUE(child.p.waitForFinished(5000));
        const qint64 took = t.elapsed();
        out += child.p.readAll();
        EXPECT_LT(took, 2000);
        EXPECT_EQ(child.p.exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(child.p.exitCode(), 0);
        EXPECT_TRUE(out.contains("closing: drivers stopped")) << out.toStdString();
        EXPECT_TRUE(out.contains("closing: done")) << out.toStdString();
        std::printf("signal %d: closed in %lld ms\n", sig, static_cast<long long>(took));
    }
}

TEST(Program, FirstFrameIsFullScreenWithoutAFrame) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect full = screen->geometry();
    const QRgb background = screen->grabWindow(0).toImage().pixel(full.center());
    TempWorkDir dir;
    Child child;
    child.p.setProcessEnvironment(Env("xcb"));
    child.p.setProcessChannelMode(QProcess::MergedChannels);
    child.p.start(LUMETRA_BINARY, WorkDirArgs(dir, "127.0.99.3"));
    ASSERT_TRUE(child.p.waitForStarted());

    // The first moment anything of the window is on screen.
    QElapsedTimer sinceStart;
    sinceStart.start();
    auto covered = [&] {
        const QImage img = screen->grabWindow(0).toImage();
        return img.pixel(full.center()) != background;
    };
    ASSERT_TRUE(WaitFor(covered, 15000));
    const qint64 firstSeen = sinceStart.elapsed();
    // 100 ms later: the frame the user sees, long before the first reload.
    WaitFor([&] { return sinceStart.elapsed() >= firstSeen + 100; }, 1000);
    const QImage shot = screen->grabWindow(0).toImage();
    // Kept for a look by eye: LUMETRA_SHOT_DIR names where.
    if (const QString where = qEnvironmentVariable("LUMETRA_SHOT_DIR"); !where.isEmpty())
        shot.save(where + QStringLiteral("/first-frame.png"));

    // The header across the very top row and the page colour along the bottom
    // row, corner to corner: no title bar, no border, no gap.
    const QRgb header = shot.pixel(full.width() / 2, 2);
    for (int x : {0, full.width() / 3, full.width() - 1}) {
        EXPECT_NE(shot.pixel(x, 0), background) << x;
        EXPECT_EQ(shot.pixel(x, full.height() - 1), qRgb(0x0E, 0x10, 0x13)) << x;
    }
    EXPECT_NE(header, background);

    // What the window asks of a window manager, read back from the X server.
    QProcess info;
    info.start("xwininfo", {"-root", "-tree"});
    ASSERT_TRUE(info.waitForFinished(5000));
    const QString tree = QString::fromLocal8Bit(info.readAll());
    const QRegularExpressionMatch m =
        QRegularExpression(R"((0x[0-9a-f]+) "Lumetra": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))").match(tree);
    ASSERT_TRUE(m.hasMatch()) << tree.toStdString();
    EXPECT_EQ(m.captured(2).toInt(), full.width());
    EXPECT_EQ(m.captured(3).toInt(), full.height());
    QProcess prop;
    prop.start("xprop", {"-id", m.captured(1), "_MOTIF_WM_HINTS", "_NET_WM_STATE"});
    ASSERT_TRUE(prop.waitForFinished(5000));
    const QString props = QString::fromLocal8Bit(prop.readAll());
    // Decorations off (the third field of the hints), and kept above others.
    EXPECT_TRUE(QRegularExpression(R"(_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x[0-9a-f]+, 0x[0-9a-f]+, 0x0,)")
                    .match(props)
                    .hasMatch())
        << props.toStdString();
    EXPECT_TRUE(props.contains("_NET_WM_STATE_ABOVE")) << props.toStdString();
    std::printf("window first seen %lld ms after start; screenshot at %lld ms\n",
                static_cast<long long>(firstSeen), static_cast<long long>(firstSeen + 100));
    ::kill(static_cast<pid_t>(child.p.processId()), SIGTERM);
    EXPECT_TRUE(child.p.waitForFinished(5000));
}
