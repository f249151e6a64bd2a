// Renders the scalable icon to square PNG files, at build time: the program's built-in
// copy and the icon theme's fixed sizes are bitmaps, so that showing the window loads no
// SVG renderer.
// Usage: wavpeek-render-icon SVG OUTDIR SIZE...   (writes OUTDIR/SIZE.png)
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication App(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SVG OUTDIR SIZE...\n", argv[0]);
        return 2;
    }
    for (int I = 3; I < argc; ++I) {
        const int Size = std::atoi(argv[I]);
        QImageReader Reader(QString::fromLocal8Bit(argv[1]));
        Reader.setScaledSize(QSize(Size, Size));
        const QImage Image = Reader.read();
        const QString Out = QStringLiteral("%1/%2.png").arg(QString::fromLocal8Bit(argv[2])).arg(Size);
        if (Image.isNull() || !Image.save(Out, "PNG")) {
            std::fprintf(stderr, "%s: cannot render %s at %d pixels: %s\n", argv[0], argv[1], Size,
                         qPrintable(Reader.errorString()));
            return 1;
        }
    }
    return 0;
}
