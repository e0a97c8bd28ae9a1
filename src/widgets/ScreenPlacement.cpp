#include "widgets/ScreenPlacement.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>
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

// Room between a window and the one it is placed beside.
constexpr int kGap = 8;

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

QPoint PlaceBeside(const QRect& anchor, const QSize& size, const QRect& available) {
    const int availableRight = available.x() + available.width();
    const int availableBottom = available.y() + available.height();
    const int level = pullInto(anchor.y(), size.height(), available.y(), available.height());
    const int aligned = pullInto(anchor.x(), size.width(), available.x(), available.width());
    const int right = anchor.x() + anchor.width() + kGap;
    const int left = anchor.x() - kGap - size.width();
    const int below = anchor.y() + anchor.height() + kGap;
    const int above = anchor.y() - kGap - size.height();
    if (right + size.width() <= availableRight) {
        return {right, level};
    }
    if (left >= available.x()) {
        return {left, level};
    }
    if (below + size.height() <= availableBottom) {
        return {aligned, below};
    }
    if (above >= available.y()) {
        return {aligned, above};
    }
    // No side has room: the one with the most, overlapping the anchor as little as it may.
    const int roomRight = availableRight - (anchor.x() + anchor.width());
    const int roomLeft = anchor.x() - available.x();
    const int roomBelow = availableBottom - (anchor.y() + anchor.height());
    const int roomAbove = anchor.y() - available.y();
    const int most = std::max({roomRight, roomLeft, roomBelow, roomAbove});
    const int x = pullInto(right, size.width(), available.x(), available.width());
    const int y = pullInto(below, size.height(), available.y(), available.height());
    if (most == roomRight) {
        return {x, level};
    }
    if (most == roomLeft) {
        return {pullInto(left, size.width(), available.x(), available.width()), level};
    }
    if (most == roomBelow) {
        return {aligned, y};
    }
    return {aligned, pullInto(above, size.height(), available.y(), available.height())};
}

void MoveBeside(QWidget& window, const QWidget& anchor, const QList<QRect>& alsoBeside) {
    QScreen* screen = anchor.screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    if (!available.isValid() || !PlatformPlacesWindows()) {
        return;
    }
    // Before its first showing a window has no frame yet; the anchor's is the same window
    // manager's.
    const QSize frame = window.frameGeometry().size() == window.size()
                            ? anchor.frameGeometry().size() - anchor.size()
                            : window.frameGeometry().size() - window.size();
    window.resize(window.size().boundedTo(available.size() - frame));
    // Beside all of them at once: a window beside the anchor's row of windows covers none.
    QRect taken = anchor.frameGeometry();
    for (const QRect& other : alsoBeside) {
        taken = taken.united(other);
    }
    window.move(PlaceBeside(taken, window.size() + frame, available));
}

bool PlatformPlacesWindows() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace kelmo
