// talvix-manual [--translation FILE.qm] SOURCE.html OUTPUT.pdf: builds the user manual at build
// time; with a translation, its title page in that language.
#include "ManualRenderer.h"

#include <QGuiApplication>
#include <QTranslator>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Fonts and pictures need a GUI application; the build runs it on the offscreen platform.
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QTranslator translator;
    if (arguments.size() == 4 && arguments.first() == QLatin1String("--translation")) {
        if (!translator.load(arguments.at(1)) || !QCoreApplication::installTranslator(&translator)) {
            std::fprintf(stderr, "talvix-manual: cannot load the translation %s\n", qPrintable(arguments.at(1)));
            return 1;
        }
        arguments = arguments.mid(2);
    }
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: talvix-manual [--translation FILE.qm] SOURCE.html OUTPUT.pdf\n");
        return 64;
    }
    ManualRenderer renderer;
    if (!renderer.render(arguments.at(0), arguments.at(1))) {
        std::fprintf(stderr, "talvix-manual: %s\n", qPrintable(renderer.errorText()));
        return 1;
    }
    return 0;
}
