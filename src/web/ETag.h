#pragma once
// Versions of the files the configurator edits, as HTTP entity tags: a read
// answers the tag of the file's bytes, a write that carries "If-Match" is
// refused with 412 when the file changed since, so two engineers (or two
// tabs) never overwrite each other's work without seeing it.

#include <QByteArray>
#include <QString>
#include <optional>

namespace lumetra::web {

// A strong tag ("\"3f2a...\"") computed from the content alone.
QByteArray ETagFor(const QByteArray& content);

// The tag of a file as it is on disk; nothing when it does not exist or
// cannot be read.
std::optional<QByteArray> CurrentETag(const QString& path);

// Whether an "If-Match" header lets a write through, given the tag of the
// file now (nothing: no file). An absent header always does: writers outside
// the configurator (playout pushing now-playing data) send none. "*" asks
// only that the file exists; a list matches when any of its tags does.
bool IfMatchHolds(const QByteArray& ifMatch, const std::optional<QByteArray>& current);

} // namespace lumetra::web
