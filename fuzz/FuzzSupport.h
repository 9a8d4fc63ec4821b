#pragma once
// What the harnesses share: one Qt application for the whole run, a private
// working folder (drivers and loggers address files relative to it), and the
// input cut into lines by the same framer the connections use.

#include "LineFramer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lumetra::fuzz {

// Lines longer than any peer's cap are cut off the same way a connection
// would drop them.
constexpr qsizetype kMaxLineBytes = 64 * 1024;

// Warnings about bad input are the expected outcome here, and printing
// thousands a second would slow the run down to the terminal's pace. A fatal
// message still ends the run, as it would end the program.
inline void DropMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        fprintf(stderr, "qFatal: %s\n", qPrintable(text));
        std::abort();
    }
}
inline const bool kQuiet = (qInstallMessageHandler(DropMessage), true);

inline QByteArrayView Bytes(const uint8_t* data, size_t size) {
    return QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline QList<QByteArray> Lines(QByteArrayView bytes, qsizetype maxLineBytes = kMaxLineBytes) {
    QList<QByteArray> out;
    TLineFramer framer(maxLineBytes);
    framer.Feed(bytes, [&](QByteArray&& line) { out.append(std::move(line)); });
    return out;
}

// argc/argv must outlive the application object. The application is never
// destroyed: tearing Qt down at exit leaves its font caches half freed, which
// the leak check would report at every run's end.
template <class TApp> TApp& App() {
    static int argc = 1;
    static char name[] = "lumetra-fuzz";
    static char* argv[] = {name, nullptr};
    static TApp* app = new TApp(argc, argv);
    return *app;
}

// A fresh folder made current for the whole run (loggers and drivers write
// below the current folder); removed at exit. Corpus and artifact paths
// handed to a harness must therefore be absolute.
inline const QString& WorkDir() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/lumetra-fuzz-XXXXXX"));
    static const QString path = [] {
        QDir::setCurrent(dir.path());
        return dir.path();
    }();
    return path;
}

} // namespace lumetra::fuzz
