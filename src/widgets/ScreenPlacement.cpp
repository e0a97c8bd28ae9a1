#include "widgets/ScreenPlacement.h"

#include <QRegion>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace kelmo {
namespace {

std::int64_t overlapArea(const QRect& a, const QRect& b) {
    const QRect overlap = a.intersected(b);
    return overlap.isEmpty() ? 0 : std::int64_t{overlap.width()} * overlap.height();
}

// The squared distance between two rectangles that do not overlap.
std::int64_t gapSquared(const QRect& a, const QRect& b) {
    const std::int64_t dx = std::max<std::int64_t>(
        {0, std::int64_t{b.left()} - a.right() - 1, std::int64_t{a.left()} - b.right() - 1});
    const std::int64_t dy = std::max<std::int64_t>(
        {0, std::int64_t{b.top()} - a.bottom() - 1, std::int64_t{a.top()} - b.bottom() - 1});
    return dx * dx + dy * dy;
}

// The coordinate nearest `wanted` that keeps a span of `length` within [start, start + room).
int pullInto(int wanted, int length, int start, int room) {
    if (length >= room) {
        return start;
    }
    return std::clamp(wanted, start, start + room - length);
}

}  // namespace

QPoint PlaceOnScreens(const QList<QRect>& areas, QSize frameSize, QPoint wanted) {
    const QRect frame(wanted, frameSize);
    QRegion visible;
    for (const QRect& area : areas) {
        visible += area;
    }
    if (areas.isEmpty() || QRegion(frame).subtracted(visible).isEmpty()) {
        return wanted;
    }
    // Overlap decides before distance: a window half on a screen belongs to it.
    const QRect* nearest = nullptr;
    std::int64_t bestOverlap = 0;
    std::int64_t bestGap = std::numeric_limits<std::int64_t>::max();
    for (const QRect& area : areas) {
        const std::int64_t overlap = overlapArea(frame, area);
        const std::int64_t gap = overlap > 0 ? 0 : gapSquared(frame, area);
        if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && gap < bestGap)) {
            nearest = &area;
            bestOverlap = overlap;
            bestGap = gap;
        }
    }
    return {pullInto(wanted.x(), frameSize.width(), nearest->left(), nearest->width()),
            pullInto(wanted.y(), frameSize.height(), nearest->top(), nearest->height())};
}

}  // namespace kelmo
