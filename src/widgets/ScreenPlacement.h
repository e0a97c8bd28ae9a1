#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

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

// Where a window of `size` (its frame) goes beside the window framed by `anchor`, inside the
// screen's `available` area: right of it when it fits there, else left, else below, else
// above; along that side it starts level with the anchor and is pulled inside the area.
// When it fits on no side it goes on the side with the most room, still inside the area as
// far as its size allows, so that it covers as little of the anchor as it can.
QPoint PlaceBeside(const QRect& anchor, const QSize& size, const QRect& available);

// Moves the top-level `window` beside `anchor` (PlaceBeside) on the anchor's screen, made
// smaller when larger than the screen's area, covering neither the anchor nor the frames in
// `alsoBeside` (other windows already beside it). Does nothing where the platform does not
// place windows (PlatformPlacesWindows), and without a screen.
void MoveBeside(QWidget& window, const QWidget& anchor, const QList<QRect>& alsoBeside = {});

// Whether the platform puts a top-level window where move() asks and reports where it stands.
// Wayland does neither: the compositor places each window, a client never learns where, and
// the position Qt reports is made up.
bool PlatformPlacesWindows();

}  // namespace kelmo
