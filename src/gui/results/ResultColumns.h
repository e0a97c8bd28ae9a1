#pragma once

#include <QString>

#include "gui/results/BatchReport.h"

namespace kelmo {

// The columns of the results window, in order, and their titles.
enum class ResultColumn { Name, Folder, Family, Before, After, Outcome, Reason, Count };
QString ResultColumnTitle(ResultColumn column);

// The words of a row, as the results window shows them; a copy of the rows and the second
// line use the same words. (The Name and Folder columns show VisibleName and VisibleFolder.)
QString ResultWord(FileResult result);

// Whether a row's codes name the bit counts: where one changes, as the columns show them, or
// never, as the second line does when room is short.
enum class BitCounts { WhereOneChanges, LeftOut };
// "XVID/XVID", with ", 24 bits" when the bit count is written; empty when unknown.
QString CodesBeforeText(const ResultRow& row, BitCounts bitCounts = BitCounts::WhereOneChanges);
QString CodesAfterText(const ResultRow& row, BitCounts bitCounts = BitCounts::WhereOneChanges);
// Between the codes before and after a change: " → ".
QString ChangeArrow();

// The row's family ("XviD"), empty when the header was not read.
QString FamilyText(const ResultRow& row);
// Why the row ended as it did, in the words of its boxes: "message (reason)" for each box,
// else a word for a file left alone or skipped; empty for a file that went well.
QString ReasonText(const ResultRow& row);
// Why a file was passed over: "not an AVI file".
QString SkipReasonText(SkipReason reason);

}  // namespace kelmo
