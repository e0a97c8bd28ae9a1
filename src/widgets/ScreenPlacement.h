#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace kelmo {

// Where a window's frame of `frameSize` goes when it is wanted with its top-left corner at
// `wanted`, on screens whose available areas (without panels and docks) are `areas`:
//
// - at `wanted` when the frame lies wholly within the areas, also across two of them;
// - otherwise on the nearest screen, the one the frame overlaps most or, overlapping none,
//   the one closest to it: moved the least that puts it wholly on that screen's area, or,
//   larger than the area, with its top-left corner at the area's.
//
// A position kept from a monitor since unplugged, or from another screen size or scale, so
// comes back where the window can be seen and moved. With no areas, `wanted`.
QPoint PlaceOnScreens(const QList<QRect>& areas, QSize frameSize, QPoint wanted);

}  // namespace kelmo
