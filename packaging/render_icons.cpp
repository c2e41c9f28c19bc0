// orvane-render-icons SOURCE OUTDIR SIZE...: the program's About icon as the desktop's icon
// theme wants it, one PNG per size at OUTDIR/<size>x<size>/apps/orvane-assistant.png.
// QImage alone (no window system), so it runs in any build.
#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fputs("usage: orvane-render-icons SOURCE OUTDIR SIZE...\n", stderr);
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "orvane-render-icons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        if (size <= 0 || size > source.width()) {
            std::fprintf(stderr, "orvane-render-icons: bad size %s\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        // The smooth scale averages every source pixel into the smaller picture, so the small
        // sizes keep the circle's edge soft rather than jagged.
        const QImage icon = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
        if (!out.mkpath(folder) || !icon.save(out.filePath(folder + QStringLiteral("/orvane-assistant.png")), "PNG")) {
            std::fprintf(stderr, "orvane-render-icons: cannot write the %d pixel icon\n", size);
            return 1;
        }
    }
    return 0;
}
