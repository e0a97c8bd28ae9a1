#pragma once

#include <QFontMetrics>
#include <QSize>
#include <QString>
#include <QStringList>

#include "gui/results/BatchReport.h"

namespace kelmo {

// The whole result of a batch in one line, in the user's language, only the counts that
// are not zero: "10 件: 変更 8, 変更なし 1, スキップ 1" ("Total 10: patched 8, unchanged 1,
// skipped 1"); "0 件" for an empty batch. A check counts "would patch", an undo "restored".
QString BatchSummaryText(const BatchReport& report);

// The texts the window's second line may show for a batch, the whole one first and each
// next one shorter, down to one or two words. One file: what happened to it ("XVID/XVID →
// XVID/DX50", "already XVID/DX50", "left alone: DIV3", "restored", "refused"); several: the
// counts, then only those that matter ("patched 2990, problems 3").
QStringList ResultLineTexts(const BatchReport& report);

// The first of `texts` that fits in `box` with `metrics` once broken into lines at its
// spaces (a line break for each), or the last one when none does.
QString FirstFitting(const QStringList& texts, const QFontMetrics& metrics, QSize box);

// The text flags the second line is laid out with, for measuring it.
inline constexpr int kResultLineFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

}  // namespace kelmo
