// Build-time helper: renders the help document to PDF and the program icon to PNG, so the
// build needs nothing beyond Qt.
//   kelmo-render pdf <in.html> <out.pdf>
//   kelmo-render png <in.svg> <size> <out.png>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextDocument>
#include <cstdio>

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "kelmo-render: %s\n", qPrintable(message));
    return 1;
}

int renderPdf(const QString& input, const QString& output) {
    QFile source(input);
    if (!source.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot read %1").arg(input));
    }
    const QString html = QString::fromUtf8(source.readAll());

    QPdfWriter writer(output);
    writer.setTitle(QStringLiteral("KELMO"));
    writer.setCreator(QStringLiteral("KELMO"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));

    QTextDocument document;
    // The text is half Japanese: ask for a CJK face first, any sans-serif otherwise.
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);
    document.setHtml(html);
    document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
    document.print(&writer);
    return QFile::exists(output) ? 0 : fail(QStringLiteral("cannot write %1").arg(output));
}

int renderPng(const QString& input, int size, const QString& output) {
    QSvgRenderer renderer(input);
    if (!renderer.isValid() || size <= 0 || size > 1024) {
        return fail(QStringLiteral("cannot render %1 at %2 px").arg(input).arg(size));
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image.save(output, "PNG") ? 0 : fail(QStringLiteral("cannot write %1").arg(output));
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
    return fail(
        QStringLiteral("usage: kelmo-render pdf IN.html OUT.pdf | png IN.svg SIZE OUT.png"));
}
