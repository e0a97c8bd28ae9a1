#!/usr/bin/env bash
# Starts the real program under a window manager (openbox) on an X server of its own and works
# it as a user does, with real drags from another program and its pop-up menu:
# - a single file that is patched, one that already holds the codes and a DivX ;-) file left
#   alone each change the window's second line;
# - a dropped folder patches the .avi files in it and below, and the results list its other
#   file as skipped;
# - a drop of 50 files, 5 of them refused, opens one results window, beside the main window and
#   on the screen, listing all 50; the main window takes a drop while it is open;
# - "Check files" lists the files' codes and what would be written, and writes nothing;
# - undo from the menu restores the drop's files and the results say so.
# What the results window lists is read as the user would take it away: its tab-separated copy
# on the clipboard.
# Arguments: the kelmo executable, the kelmo-xwindow helper, Xvfb, xauth, openbox, xdotool,
# the kelmo-dragsource helper.
set -euo pipefail
openbox=$5
xdotool=$6
dragsource=$7

screen_size=1280x800
# shellcheck source=XSession.sh
source "$(dirname "$0")/XSession.sh"
begin_session "$@"
start_window_manager "$openbox"

# DIVX files, which the design values relabel DIVX/DX50; an H264-tagged one is refused; a
# DIV3 one is left alone while the MS-MPEG4 option is off.
files=$work/files
mkdir -p "$files"
make_avi "$files/divx.avi" DIVX
retag() {
    local offset
    for offset in 112 188; do
        printf '%s' "$2" | dd of="$1" bs=1 seek=$offset conv=notrunc 2>/dev/null
    done
}
cp "$files/divx.avi" "$files/bad.avi"
retag "$files/bad.avi" H264
cp "$files/divx.avi" "$files/div3.avi"
retag "$files/div3.avi" DIV3
patched() { [[ $(codes "$1") == DIVX/DX50 ]]; }
all_patched() {
    local f
    for f in "$@"; do patched "$f" || return 1; done
}

# The program starts in the files' folder, where "Check files" opens its dialog.
(cd "$files" && exec "$kelmo") & program=$!
pids+=("$program")
main=$(wait_for_window 115x96 "$program") || fail "the main window did not appear"

# A picture of the main window's second line, as a checksum, with the pointer away from it
# (its tooltip would cover it).
line_picture() {
    "$xdotool" mousemove 5 5
    sleep 0.3
    "$dragsource" --grab "$work/line.png" "$main" || fail "the main window could not be grabbed"
    md5sum <"$work/line.png" | cut -d' ' -f1
}
# The drag tool's own time limit is raised: a sanitizer build beside other tests can take
# most of its default 20 s to start and show its window.
# A drag that the window never answered ("ignored": seen now and then with sanitizer builds,
# the window idle and the drag's path over the results window) changed nothing, and is made
# again, as a user would.
drop() {
    local rc attempt
    for attempt in 1 2 3; do
        rc=0
        drag_files_onto "$main" --timeout 60 "$@" || rc=$?
        [[ $rc -eq 1 && $drag_result == ignored ]] || break
    done
    [[ $rc -eq 0 && $drag_result == "dropped copy" ]] ||
        fail "the drop of $* was not taken: exit $rc, \"$drag_result\""
}
changed_from() { [[ $(line_picture) != "$1" ]]; }

# One file at a time: patched, already labelled, left alone. Each changes the second line.
cp "$files/divx.avi" "$files/one.avi"
cp "$files/divx.avi" "$files/again.avi"
retag "$files/again.avi" DIVX
printf 'DX50' | dd of="$files/again.avi" bs=1 seek=188 conv=notrunc 2>/dev/null
seen=$(line_picture)
pictures=("$seen")
for name in one.avi again.avi div3.avi; do
    before=$(line_picture)
    drop "file://$files/$name"
    retry 100 changed_from "$before" || fail "the second line did not change after $name"
    sleep 0.5 # the line shows the batch's end, not a step of it
    pictures+=("$(line_picture)")
done
patched "$files/one.avi" || fail "one.avi was not patched"
[[ $(codes "$files/again.avi") == DIVX/DX50 ]] || fail "again.avi was changed"
[[ $(codes "$files/div3.avi") == DIV3/DIV3 ]] || fail "div3.avi was changed"
[[ $(printf '%s\n' "${pictures[@]}" | sort -u | wc -l) -eq 4 ]] ||
    fail "the three single-file results did not each show a line of their own"

# The results window's rows, as its tab-separated copy puts them on the clipboard.
results_window() { xwininfo -root -tree | sed -nE "s/^ *(0x[0-9a-f]+) \"$1\": \(\"$class\".*/\1/p"; }
copied_rows() {
    local window=$1
    # Keys go where the keyboard is, as the user's do: to the window activated first.
    "$xdotool" windowactivate --sync "$window" 2>/dev/null || true
    "$xdotool" key alt+s 2>/dev/null || true
    sleep 0.3
    "$dragsource" --clipboard
}
# Opens the main window's pop-up menu and picks the item whose mnemonic is $1.
menu_item() {
    local at
    at=$(window_centre "$main")
    # shellcheck disable=SC2086  # "X Y"
    "$xdotool" mousemove $at click 3 2>/dev/null || true
    sleep 0.5
    "$xdotool" key "$1" 2>/dev/null || true
}

# A folder: its .avi files at any depth are patched, the other file is a skipped row.
mkdir -p "$files/folder/inner/deeper"
cp "$files/divx.avi" "$files/folder/top.avi"
cp "$files/divx.avi" "$files/folder/inner/deeper/deep.AVI"
printf 'notes' >"$files/folder/inner/notes.txt"
drop "file://$files/folder"
retry 300 all_patched "$files/folder/top.avi" "$files/folder/inner/deeper/deep.AVI" ||
    fail "the files in the dropped folder were not patched"
[[ -z $(results_window "処理結果 - KELMO") ]] || fail "a batch without problems opened the results window"
menu_item r
retry 100 results_window "処理結果 - KELMO" >/dev/null || fail "結果... did not bring up the results window"
results=$(results_window "処理結果 - KELMO")
rows=$(copied_rows "$results") || fail "nothing was copied from the results window"
grep -qP '^notes\.txt\t[^\t]*folder/inner\t.*\tスキップ\t' <<<"$rows" ||
    fail "the skipped file is not listed: $rows"
[[ $(grep -c $'\t変更\t' <<<"$rows") -eq 2 ]] || fail "the two patched files are not listed: $rows"
close_window() {
    local i
    gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
    for i in $(seq 20); do
        "$xwindow" close "$1" 2>/dev/null || true
        retry 10 gone "$1" && return 0
    done
    fail "window $1 did not close"
}
close_window "$results"

# 50 files, 5 refused: the results window opens by itself, beside the main window.
uris=()
batch=()
for i in $(seq -w 1 50); do
    if ((10#$i % 10 == 0)); then
        cp "$files/bad.avi" "$files/batch-$i.avi"
    else
        cp "$files/divx.avi" "$files/batch-$i.avi"
        batch+=("$files/batch-$i.avi")
    fi
    uris+=("file://$files/batch-$i.avi")
done
drop "${uris[@]}"
retry 300 all_patched "${batch[@]}" || fail "the 45 good files were not all patched"
retry 100 results_window "処理結果 - KELMO" >/dev/null || fail "no results window after the batch"
sleep 1 # a second results window or a box would come within this
[[ $(results_window "処理結果 - KELMO" | wc -l) -eq 1 ]] || fail "more than one results window"
results=$(results_window "処理結果 - KELMO")
read -r ml mt mr mb <<<"$(frame_rect "$main")" || fail "the main window has no frame"
retry 50 frame_rect "$results" >/dev/null || fail "the results window has no frame"
read -r rl rt rr rb <<<"$(frame_rect "$results")"
((rl >= mr || rr <= ml || rt >= mb || rb <= mt)) ||
    fail "the results window ($rl $rt $rr $rb) covers the main window ($ml $mt $mr $mb)"
((rl >= 0 && rt >= 0 && rr <= 1280 && rb <= 800)) ||
    fail "the results window ($rl $rt $rr $rb) is not wholly on the screen"
"$dragsource" --grab "$work/results.png" || true
rows=$(copied_rows "$results") || fail "nothing was copied from the results window"
[[ $(grep -c '^batch-' <<<"$rows") -eq 50 ]] || fail "the results do not list the 50 files: $rows"
[[ $(grep -c $'\t拒否\t' <<<"$rows") -eq 5 ]] || fail "the results do not list 5 refused: $rows"
# The main window still takes drops while the results window is open.
cp "$files/divx.avi" "$files/meanwhile.avi"
drop "file://$files/meanwhile.avi"
retry 300 patched "$files/meanwhile.avi" || fail "a drop while the results window was open"

# "Check files": a folder typed with Enter is entered, as in any file dialog, and the files
# typed there are taken; their codes are listed, nothing is written.
mkdir -p "$files/check"
cp "$files/divx.avi" "$files/check/c1.avi"
cp "$files/bad.avi" "$files/check/c2.avi"
sums_before=$(md5sum "$files"/check/*)
menu_item c
dialog_shown() { xdotool_search=$("$xdotool" search --name '^ファイルを調べる$' | head -n 1) && [[ -n $xdotool_search ]]; }
retry 100 dialog_shown || fail "ファイルを調べる... opened no dialog"
"$xdotool" windowactivate --sync "$xdotool_search" 2>/dev/null || true
sleep 0.3
"$xdotool" type "check" 2>/dev/null || true
sleep 0.5
"$xdotool" key Return 2>/dev/null || true
sleep 0.5
dialog_shown || fail "Enter on a typed folder checked it instead of opening it"
"$xdotool" type '"c1.avi" "c2.avi"' 2>/dev/null || true
sleep 0.5
"$xdotool" key Return 2>/dev/null || true
gone_dialog() { ! "$xdotool" search --name '^ファイルを調べる$' >/dev/null; }
retry 100 gone_dialog || fail "the check dialog did not take the files typed in the folder"
checked() { copied_rows "$(results_window "処理結果 - KELMO")" | grep -q '^c1\.avi'; }
retry 50 checked || fail "the check's results do not list its files"
rows=$(copied_rows "$(results_window "処理結果 - KELMO")")
grep -qP '^c1\.avi\t[^\t]*\t[^\t]*\tDIVX/DIVX\tDIVX/DX50\t' <<<"$rows" ||
    fail "the check does not list c1.avi's codes before and after: $rows"
grep -qP '^c2\.avi\t.*\t拒否\t' <<<"$rows" || fail "the check does not list c2.avi as refused: $rows"
[[ $(md5sum "$files"/check/*) == "$sums_before" ]] || fail "the check changed a file"

# Undo from the menu: the last drop (meanwhile.avi) comes back, and the results say so.
menu_item u
retry 100 sh -c "[ \"\$(dd if='$files/meanwhile.avi' bs=1 skip=188 count=4 2>/dev/null)\" = DIVX ]" ||
    fail "undo from the menu did not restore the last drop"
restored() { copied_rows "$(results_window "処理結果 - KELMO")" | grep -qP '^meanwhile\.avi\t.*\t復元\t'; }
retry 50 restored || fail "the results do not show the file restored"

close_window "$(results_window "処理結果 - KELMO")"
close_and_wait "$main" "$program" "the program"
echo "ok"
