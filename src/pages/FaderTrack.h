#pragma once
// The part a fader and a mixer share: the track with its scale (drawn once per
// size into a cached pixmap) and the cap on top of it.

#include "FaderGeometry.h"

#include <QPixmap>

class QPainter;

namespace lumetra::fader {

class TFaderTrack {
public:
    void SetCap(const QPixmap& cap) { FCap = cap; }
    const QPixmap& Cap() const { return FCap; }
    QSizeF CapSize() const { return FCap.isNull() ? QSizeF(40, 60) : QSizeF(FCap.size()); }

    // The geometry of a paint box of that size.
    TTrackGeometry Geometry(QSizeF paintBox, double stripWidth) const;
    // Draws the track and the cap at `dB` into `paintBox` (widget coordinates).
    void Paint(QPainter& p, const QRectF& paintBox, double stripWidth, double dB);
    // How often the cached background was drawn (it should follow size changes only).
    int BackgroundBuilds() const { return FBuilds; }

private:
    void BuildBackground(const TTrackGeometry& g, QSize size);

    QPixmap FCap;
    QPixmap FBackground;
    int FBuilds = 0;
};

} // namespace lumetra::fader
