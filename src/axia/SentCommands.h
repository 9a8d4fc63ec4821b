#pragma once
// The last commands sent on one connection, so that an ERROR reply is logged
// with the command it answers. Devices answer in order; a command that gets
// no reply on success (LOGIN, most settings) is passed over once a later
// command's reply arrives.

#include <QString>
#include <deque>
#include <mutex>

namespace lumetra::axia {

class TSentCommands {
public:
    static constexpr size_t Capacity = 16;

    void Sent(const QString& command) {
        const QString verb = FirstWord(command);
        // LOGIN is never answered, not even with an error worth blaming on it.
        if (verb.compare(QLatin1String("LOGIN"), Qt::CaseInsensitive) == 0)
            return;
        std::lock_guard<std::mutex> g(FMutex);
        FSent.push_back(command);
        if (FSent.size() > Capacity)
            FSent.pop_front();
    }

    // A reply line other than ERROR: the first waiting command it can
    // answer, and everything sent before it, are done.
    void Replied(const QString& verb) {
        std::lock_guard<std::mutex> g(FMutex);
        for (size_t i = 0; i < FSent.size(); ++i) {
            if (Answers(verb, FSent[i])) {
                FSent.erase(FSent.begin(), FSent.begin() + qsizetype(i) + 1);
                return;
            }
        }
    }

    // The command an ERROR reply answers (the oldest one waiting), removed.
    QString Refused() {
        std::lock_guard<std::mutex> g(FMutex);
        if (FSent.empty())
            return QStringLiteral("(no command waiting)");
        QString c = FSent.front();
        FSent.pop_front();
        return c;
    }

    void Clear() {
        std::lock_guard<std::mutex> g(FMutex);
        FSent.clear();
    }

private:
    static QString FirstWord(const QString& s) { return s.trimmed().section(QLatin1Char(' '), 0, 0); }
    // "GPI 1 ..." answers "GPI", "ADD GPI"; "SRC 3 ..." answers "SRC"...
    static bool Answers(const QString& verb, const QString& command) {
        const QString cv = FirstWord(command);
        if (cv.compare(verb, Qt::CaseInsensitive) == 0)
            return true;
        return cv.compare(QLatin1String("ADD"), Qt::CaseInsensitive) == 0 &&
               command.trimmed().section(QLatin1Char(' '), 1, 1).compare(verb, Qt::CaseInsensitive) == 0;
    }

    std::mutex FMutex;
    std::deque<QString> FSent;
};

} // namespace lumetra::axia
