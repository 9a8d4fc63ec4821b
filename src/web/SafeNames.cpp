/*
 * Name checks that keep names arriving over HTTP inside a target folder. IsPlainFileName is the
 * base test for a single path component. StaticDocumentPath applies it to every segment of a
 * request path. ClassifyArchiveEntry first screens a whole archive entry for ways out of the
 * folder, then uses it on the file part. Refusals are reported through the optional why
 * out-parameter via Refuse.
 */
#include "SafeNames.h"

namespace lumetra::web {

namespace {
// Always returns false, so callers can write "return Refuse(...)"; a null why just means no reason
// is reported.
bool Refuse(QString* why, const QString& text) {
    if (why)
        *why = text;
    return false;
}

// True for "C:" or "c:x", a letter followed by a colon as the first two characters;
// QChar::isLetter also accepts non-ASCII letters.
bool HasDrivePrefix(const QString& s) {
    return s.size() >= 2 && s.at(1) == u':' && s.at(0).isLetter();
}
} // namespace

bool IsPlainFileName(const QString& name, QString* why) {
    if (name.isEmpty())
        return Refuse(why, QStringLiteral("empty name"));
    // These get a message of their own; "." is only caught here, since it holds no "..".
    if (name == u'.' || name == QStringLiteral(".."))
        return Refuse(why, QStringLiteral("\"%1\" is not a file name").arg(name));
    // Refuses ".." anywhere in the name, so "a..b.json" is refused as well as "..".
    if (name.contains(QStringLiteral("..")))
        return Refuse(why, QStringLiteral("name holds \"..\""));
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\')
            return Refuse(why, QStringLiteral("name holds a path separator"));
        // Covers 0x00-0x1F, NUL included, and DEL.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return Refuse(why, QStringLiteral("name holds a control character"));
    }
    // A colon elsewhere passes, so "a:b" is accepted and only a leading "X:" is refused.
    if (HasDrivePrefix(name))
        return Refuse(why, QStringLiteral("name holds a drive letter"));
    // The file system takes 255 bytes; versions add a suffix of their own.
    if (name.toUtf8().size() > kMaxFileNameBytes)
        return Refuse(why, QStringLiteral("name longer than %1 bytes").arg(kMaxFileNameBytes));
    return true;
}

std::optional<QString> StaticDocumentPath(const QString& documentPath, QString* why) {
    // An empty path is refused here before at(0) could be reached.
    if (documentPath.isEmpty() || documentPath.at(0) != u'/') {
        Refuse(why, QStringLiteral("document path must start with /"));
        return std::nullopt;
    }
    if (documentPath == u'/')
        return QStringLiteral("index.html");
    // "/css/app.css" gives ["css", "app.css"]; "/css/" or "//x" yields an empty segment, which
    // IsPlainFileName refuses.
    const QStringList segments = documentPath.mid(1).split(u'/');
    for (const QString& s : segments) {
        if (!IsPlainFileName(s, why))
            return std::nullopt;
    }
    return segments.join(u'/');
}

TArchiveEntryName ClassifyArchiveEntry(const QString& rawName, const QStringList& folders) {
    TArchiveEntryName out;
    QString name = rawName;
    // Backslashes are turned into slashes first, so "layouts\x.json" and "layouts/x.json" split
    // the same way.
    name.replace(u'\\', u'/');
    if (name.isEmpty() || name.startsWith(u'/') || HasDrivePrefix(name) || name.contains(QChar(0))) {
        out.kind = TArchiveEntryName::Kind::Hostile;
        return out;
    }
    const QStringList parts = name.split(u'/');
    for (const QString& p : parts) {
        // The loop keeps scanning after a hit; the result is the same, since Hostile is never
        // reset.
        if (p == QStringLiteral(".."))
            out.kind = TArchiveEntryName::Kind::Hostile;
        for (const QChar c : p)
            if (c.unicode() < 0x20)
                out.kind = TArchiveEntryName::Kind::Hostile;
    }
    if (out.kind == TArchiveEntryName::Kind::Hostile)
        return out;
    // Folder entries ("layouts/") and anything deeper or elsewhere are not
    // part of a backup: skipped, never written.
    if (parts.size() != 2 || !folders.contains(parts[0]) || !IsPlainFileName(parts[1]))
        return out;
    // Only reached for exactly "<folder>/<plain name>" with a folder listed in `folders`, compared
    // case-sensitively.
    out.kind = TArchiveEntryName::Kind::Restorable;
    out.folder = parts[0];
    out.file = parts[1];
    return out;
}

} // namespace lumetra::web
