// Renders the window icon's picture into a hicolor theme folder, one PNG per
// size. The PNGs in data/icons/ are made with it and committed, so installing
// needs no display; run it again when the painting changes:
//   cmake --build build --target pairsift_render_icons
//   QT_QPA_PLATFORM=offscreen build/pairsift_render_icons data/icons/hicolor
#include "app/Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pairsift_render_icons HICOLOR_FOLDER\n");
        return 2;
    }
    const QString theme = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QString("%1/%2x%2/apps").arg(theme).arg(size);
        const QString file = folder + "/io.github.pairsift.Pairsift.png";
        if (!QDir().mkpath(folder) || !ProgramPicture(size).toImage().save(file, "PNG")) {
            std::fprintf(stderr, "pairsift_render_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
