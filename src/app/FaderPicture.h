#pragma once
#include <QImage>
#include <QString>

namespace lumetra {
// The 40x60 fader cap that faders and mixers draw: a ribbed knob with a
// white index line, as on a broadcast console.
QImage RenderFaderCap();
// Writes it to `path`, replacing any existing file as a whole (never a
// half-written one). Failure is not fatal.
bool WriteFaderPicture(const QString& path);
} // namespace lumetra
