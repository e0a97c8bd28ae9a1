#!/usr/bin/env bash
# Checks help PDFs made by kelmo-render: A4 pages, readable body text wrapped to the page
# width, and a text layer that still holds the digits, the FourCCs and the Japanese.
#   tests/tools/HelpPdfTest.sh PDF...
# Needs poppler-utils (pdfinfo, pdffonts, pdftotext, pdftoppm). Exit status 0 when every
# PDF passes, 1 when any check fails, 2 for wrong usage or a missing tool.
set -u
export LC_ALL=C.UTF-8

# A4 in points, and the 20 mm margins the renderer sets.
readonly PAGE_W=595 PAGE_H=842 MARGIN=56.7
# pdftotext's word box spans the font's ascent to descent, 1.45 em in Noto Sans CJK JP
# (1160 + 288 units per 1000), so 10.5 pt text gives 15.2 pt boxes.
readonly BOX_EM=1.45 MIN_PT=9 MAX_PT=12
# Word boxes fill at most about this share of a page's text area (line and word gaps,
# headings, tables); text that covers more cannot have fitted on one page.
readonly ONE_PAGE_FILL=0.6

if [[ $# -eq 0 ]]; then
    echo "usage: $0 PDF..." >&2
    exit 2
fi
test_name=HelpPdfTest
# shellcheck source=../support/CheckList.sh
source "$(dirname "$0")/../support/CheckList.sh"
require_tools "install poppler-utils" pdfinfo pdffonts pdftotext pdftoppm

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_page_size() {
    local size
    size=$(pdfinfo "$pdf" | awk '/^Page size:/ {print $3, $5}')
    if ! awk -v s="$size" -v w="$PAGE_W" -v h="$PAGE_H" 'BEGIN {
            split(s, a, " "); exit !(a[1] - w <= 1 && w - a[1] <= 1 && a[2] - h <= 1 && h - a[2] <= 1) }'; then
        fail "$pdf: page size is '${size:-unknown}' pt, not A4 ($PAGE_W x $PAGE_H)"
    fi
}

# Every font must be embedded and carry a ToUnicode map, and the text must be set in Noto
# Sans CJK JP, whose box height the size check below assumes.
check_fonts() {
    local fonts
    fonts=$(pdffonts "$pdf" | tail -n +3)
    if ! grep -q '^NotoSansCJKjp-Regular ' <<<"$fonts"; then
        fail "$pdf: body text is not set in Noto Sans CJK JP (fonts: $(awk '{printf "%s ", $1}' <<<"$fonts"))"
    fi
    local bad
    bad=$(awk '$(NF-4) != "yes" || $(NF-2) != "yes" {printf "%s ", $1}' <<<"$fonts")
    if [[ -n $bad ]]; then
        fail "$pdf: fonts not embedded or without a ToUnicode map: $bad"
    fi
}

check_text() {
    local text=$1 japanese=$2 needle
    # Offsets and FourCCs lost their digits when glyphs reached only by shaping were drawn,
    # so every code the family table names must come through whole. The last phrase ends
    # the document, so a lost page shows too. The English guide holds Japanese too (a
    # Windows path), which must come through as well.
    local needles=(112 186 188 XVID DIVX 3IV2 3IVX RMP4 DM4V WV1F FMP4 HDX4 DIV1 DIV2 DIV3
        MP41 MP42 MP43 DX50 ビデオ "kelmo-cli --help")
    if [[ $japanese == yes ]]; then
        # 大 came out as the Kangxi radical ⼤ when the text layer was rebuilt from the font.
        needles+=(対象になるファイル ファイルの大きさ 元に戻す 環境オプション)
    fi
    for needle in "${needles[@]}"; do
        if ! grep -qF -- "$needle" <<<"$text"; then
            fail "$pdf: pdftotext does not show \"$needle\""
        fi
    done
    if grep -qP '[\x{2E80}-\x{2FDF}]' <<<"$text"; then
        fail "$pdf: text layer holds CJK radicals instead of ideographs: $(grep -oP '[\x{2E80}-\x{2FDF}]' <<<"$text" | sort -u | tr -d '\n')"
    fi
    if grep -qP '[\x{FB00}-\x{FB06}\x{FFFD}]' <<<"$text"; then
        fail "$pdf: text layer holds ligature or replacement characters (shaped glyphs leaked into it)"
    fi
}

# Reads the word boxes and prints one line of findings: median box height, the lowest body
# word on page 1, the extreme left and right edges, the widest word, the share of one
# page's text area that the words cover, and the page count.
measure_words() {
    pdftotext -bbox "$pdf" - | awk -F'"' -v ph="$PAGE_H" -v pw="$PAGE_W" -v m="$MARGIN" '
        /<page / { page++ }
        /<word / {
            x0 = $2; y0 = $4; x1 = $6; y1 = $8
            if (y0 > ph - m - 1) next            # a page number in the bottom margin
            heights[++n] = y1 - y0
            area += (x1 - x0) * (y1 - y0)
            if (page == 1 && y1 > lowest) lowest = y1
            if (left == "" || x0 < left) left = x0
            if (x1 > right) right = x1
            if (x1 - x0 > widest) widest = x1 - x0
        }
        END {
            if (n == 0) { print "none"; exit }
            # insertion sort keeps this to plain awk; a help file has a few thousand words
            for (i = 2; i <= n; i++) {
                v = heights[i]
                for (j = i - 1; j >= 1 && heights[j] > v; j--) heights[j + 1] = heights[j]
                heights[j + 1] = v
            }
            median = (n % 2) ? heights[(n + 1) / 2] : (heights[n / 2] + heights[n / 2 + 1]) / 2
            fill = area / ((pw - 2 * m) * (ph - 2 * m))
            printf "%.2f %.2f %.2f %.2f %.2f %.3f %d\n", median, lowest, left, right, widest, fill, page
        }'
}

check_layout() {
    local findings
    findings=$(measure_words)
    if [[ $findings == none || -z $findings ]]; then
        fail "$pdf: pdftotext finds no words"
        return
    fi
    read -r median lowest left right widest fill pages <<<"$findings"
    local verdicts
    verdicts=$(awk -v md="$median" -v lo="$lowest" -v l="$left" -v r="$right" -v wd="$widest" \
        -v f="$fill" -v p="$pages" -v em="$BOX_EM" -v min="$MIN_PT" -v max="$MAX_PT" \
        -v one="$ONE_PAGE_FILL" -v pw="$PAGE_W" -v ph="$PAGE_H" -v m="$MARGIN" 'BEGIN {
        size = md / em
        if (size < min || size > max)
            printf "median word box %.1f pt means text of about %.1f pt, not %s to %s pt\n", md, size, min, max
        if (lo < ph / 2)
            printf "text on page 1 ends at y = %.0f pt, above the middle of the page: crammed at the top\n", lo
        if (l < m - 8 || l > m + 8)
            printf "left margin is %.1f pt, not about %.1f pt (20 mm)\n", l, m
        if (r > pw - m + 2)
            printf "text runs to x = %.0f pt, into the right margin: lines are not wrapped\n", r
        if (r < pw - m - 60)
            printf "no line gets near the right margin (rightmost x = %.0f pt): not wrapped to the page width\n", r
        if (wd > pw - 2 * m + 2)
            printf "a word box is %.0f pt wide, wider than the text area\n", wd
        if (f > one && p < 2)
            printf "the text covers %.0f%% of a page yet sits on one page\n", f * 100
    }')
    if [[ -n $verdicts ]]; then
        while IFS= read -r line; do fail "$pdf: $line"; done <<<"$verdicts"
    fi
    echo "   $pages pages, median word box $median pt, page 1 text down to y = $lowest pt," \
        "left edge $left pt, right edge $right pt"
}

check_renders() {
    if ! pdftoppm -r 50 -f 1 -l 1 -singlefile -png "$pdf" "$work/page" 2>"$work/pdftoppm.err" ||
        [[ ! -s $work/page.png ]]; then
        fail "$pdf: pdftoppm cannot render page 1: $(head -c 300 "$work/pdftoppm.err")"
    fi
    rm -f "$work/page.png"
}

for pdf in "$@"; do
    if [[ ! -s $pdf ]] || ! pdfinfo "$pdf" >/dev/null 2>&1; then
        fail "$pdf: missing, empty or not a PDF"
        continue
    fi
    before=$failures
    text=$(pdftotext -enc UTF-8 "$pdf" -)
    # The Japanese help is the one written in Japanese; the English one quotes a few
    # Japanese menu labels only.
    japanese=no
    if (($(grep -oP '\p{Hiragana}' <<<"$text" | wc -l) >= 100)); then
        japanese=yes
    fi
    echo "== $pdf ($([[ $japanese == yes ]] && echo Japanese || echo English))"
    check_page_size
    check_fonts
    check_text "$text" "$japanese"
    check_layout
    check_renders
    if ((failures == before)); then
        echo "ok: $pdf"
    fi
done

finish "all $# PDF(s) pass"
