// Build-time helper: renders the help document to PDF and the program icon to PNG and to a
// Windows icon file, so the build needs nothing beyond Qt.
//   kelmo-render pdf <in.html> <out.pdf>
//   kelmo-render png <in.svg> <size> <out.png>
//   kelmo-render ico <in.svg> <out.ico>
#include "ToUnicodeRepair.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QSvgRenderer>
#include <QTextDocument>
#include <cstdio>

namespace {

using kelmo::ToUnicodeRepair;

int fail(const QString& message) {
    std::fprintf(stderr, "kelmo-render: %s\n", qPrintable(message));
    return 1;
}

// Body text size and page margins of the help PDF.
constexpr qreal kBodyPointSize = 10.5;
constexpr qreal kCodePointSize = 9.5;
constexpr qreal kMarginMillimetres = 20;

QFont helpFont(qreal pointSize) {
    // One CJK face for Latin and Japanese alike, so digits, codes and kana come from one
    // embedded font; the others only stand in where it is missing.
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    // QPdfWriter rebuilds the PDF's text layer from the font's character map (see
    // ToUnicodeRepair.h), so a glyph that no character maps to comes out as no text at all.
    // Shaped Latin runs in this CJK font use such glyphs for ligatures and for digits:
    // pdftotext read "DX50" as "DX". Latin and Japanese need no shaping, so draw the
    // character map's own glyphs.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QString helpStyleSheet() {
    return QStringLiteral(
               "code { font-family: 'Noto Sans Mono CJK JP', monospace; font-size: %1pt; }"
               "h1 { font-size: 17pt; } h2 { font-size: 13pt; }"
               "th { text-align: left; background-color: #e8e8e8; }")
        .arg(kCodePointSize);
}

int renderPdf(const QString& input, const QString& output) {
    QFile source(input);
    if (!source.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot read %1").arg(input));
    }
    const QString html = QString::fromUtf8(source.readAll());

    QTextDocument document;
    {
        QPdfWriter writer(output);
        writer.setCreator(QStringLiteral("KELMO"));
        const QMarginsF margins(kMarginMillimetres, kMarginMillimetres, kMarginMillimetres,
                                kMarginMillimetres);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, margins,
                                         QPageLayout::Millimeter));

        // The page size is given in the writer's pixels (1200 dpi), so the document must be
        // laid out in them too. Laid out for the default 96 dpi screen, as it was, each page
        // was 12.5 times too large in document units, and print() shrank it onto the paper:
        // the whole text, unwrapped, at under 1 pt in the top of a single page.
        document.documentLayout()->setPaintDevice(&writer);
        document.setDocumentMargin(0);
        document.setDefaultFont(helpFont(kBodyPointSize));
        document.setDefaultStyleSheet(helpStyleSheet());
        document.setHtml(html);
        writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
        document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
        document.print(&writer);
    }

    // print() reports nothing: an output that cannot be written shows as a missing file.
    QFile written(output);
    if (!written.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        return fail(QStringLiteral("cannot write %1").arg(output));
    }
    const QByteArray pdf = written.readAll();
    if (pdf.isEmpty()) {
        return fail(QStringLiteral("cannot write %1").arg(output));
    }
    const ToUnicodeRepair repair = ToUnicodeRepair::forRadicals(
        document.toPlainText(),
        QRawFont::fromFont(helpFont(kBodyPointSize), QFontDatabase::Japanese));
    const QByteArray repaired = repair.apply(pdf);
    if (repaired != pdf && (!written.seek(0) || written.write(repaired) != repaired.size())) {
        return fail(QStringLiteral("cannot write %1").arg(output));
    }
    return 0;
}

// The SVG drawn on a transparent square; a null image when it cannot be.
QImage renderSquare(const QString& input, int size) {
    QSvgRenderer renderer(input);
    if (!renderer.isValid() || size <= 0 || size > 1024) {
        return {};
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image;
}

int renderPng(const QString& input, int size, const QString& output) {
    const QImage image = renderSquare(input, size);
    if (image.isNull()) {
        return fail(QStringLiteral("cannot render %1 at %2 px").arg(input).arg(size));
    }
    return image.save(output, "PNG") ? 0 : fail(QStringLiteral("cannot write %1").arg(output));
}

void appendLittleEndian(QByteArray& bytes, quint32 value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A Windows icon file with the sizes Explorer, the title bar and the task bar ask for. Each
// image is stored as a PNG, which Windows reads since Vista; a width or height of 256 is
// written as 0 in the directory.
int renderIco(const QString& input, const QString& output) {
    const QList<int> sizes = {16, 24, 32, 48, 256};
    QList<QByteArray> images;
    for (int size : sizes) {
        const QImage image = renderSquare(input, size);
        QByteArray png;
        QBuffer buffer(&png);
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
            return fail(QStringLiteral("cannot render %1 at %2 px").arg(input).arg(size));
        }
        images.append(png);
    }
    constexpr int kHeaderSize = 6;
    constexpr int kEntrySize = 16;
    QByteArray ico;
    appendLittleEndian(ico, 0, 2);  // reserved
    appendLittleEndian(ico, 1, 2);  // an icon, not a cursor
    appendLittleEndian(ico, static_cast<quint32>(sizes.size()), 2);
    auto offset = static_cast<quint32>(kHeaderSize + kEntrySize * sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const auto side = static_cast<quint32>(sizes[i] >= 256 ? 0 : sizes[i]);
        appendLittleEndian(ico, side, 1);  // width
        appendLittleEndian(ico, side, 1);  // height
        appendLittleEndian(ico, 0, 1);     // no palette
        appendLittleEndian(ico, 0, 1);     // reserved
        appendLittleEndian(ico, 1, 2);     // colour planes
        appendLittleEndian(ico, 32, 2);    // bits per pixel
        appendLittleEndian(ico, static_cast<quint32>(images[i].size()), 4);
        appendLittleEndian(ico, offset, 4);
        offset += static_cast<quint32>(images[i].size());
    }
    for (const QByteArray& png : images) {
        ico.append(png);
    }
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size()) {
        return fail(QStringLiteral("cannot write %1").arg(output));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs inside the build, where there may be no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"pdf") {
        return renderPdf(args[2], args[3]);
    }
    if (args.size() == 5 && args[1] == u"png") {
        return renderPng(args[2], args[3].toInt(), args[4]);
    }
    if (args.size() == 4 && args[1] == u"ico") {
        return renderIco(args[2], args[3]);
    }
    return fail(QStringLiteral(
        "usage: kelmo-render pdf IN.html OUT.pdf | png IN.svg SIZE OUT.png | ico IN.svg OUT.ico"));
}
