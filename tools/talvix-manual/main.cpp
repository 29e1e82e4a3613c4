// talvix-manual SOURCE.html OUTPUT.pdf: builds the user manual at build time.
#include "ManualRenderer.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Fonts and pictures need a GUI application; the build runs it on the offscreen platform.
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: talvix-manual SOURCE.html OUTPUT.pdf\n");
        return 64;
    }
    ManualRenderer renderer;
    if (!renderer.render(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "talvix-manual: %s\n", qPrintable(renderer.errorText()));
        return 1;
    }
    return 0;
}
