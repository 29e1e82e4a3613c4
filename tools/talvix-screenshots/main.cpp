// Renders each window of the program to a PNG file in the folder given as the only argument.
#include "AppSettings.h"
#include "ConfigDialog.h"
#include "ProgressView.h"
#include "QzelZelAboutDialog.h"
#include "StatusWindow.h"
#include "TalvixHelper.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QProgressBar>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {
// Set once in main() before the first picture; save() builds its paths from it.
QDir outputDir;
// Turned false by a failure and never back to true, so main() can go on with the other pictures
// and still report the failure in its exit code.
bool allSaved = true;

void save(const QPixmap& picture, const QString& name)
{
    const QString path = outputDir.filePath(name);
    // A null pixmap is what grabbing or drawing leaves when nothing could be drawn; it counts as a
    // failed write.
    if (picture.isNull() || !picture.save(path, "PNG")) {
        std::fprintf(stderr, "talvix-screenshots: could not write %s\n", qPrintable(path));
        allSaved = false;
        return;
    }
    std::printf("%s %dx%d\n", qPrintable(path), picture.width(), picture.height());
}

// Shown first so that layouts and style polish have run, as a user sees the window.
QPixmap grabShown(QWidget* widget)
{
    widget->show();
    // Showing only queues the layout and paint events; without this the picture could catch the
    // window half arranged.
    QApplication::processEvents();
    return widget->grab();
}

void statusWindow()
{
    // The program's own controller; it stays idle, as nothing here starts its reader search.
    TalvixHelper helper;
    QWidget* window = helper.statusWindow();
    save(grabShown(window), QStringLiteral("status-window.png"));
}

void settingsDialog()
{
    AppSettings settings;
    settings.splitWithMinus = true;
    settings.prependText = QStringLiteral("ID:");
    settings.appendNewLine = true;
    settings.keySequence = QKeySequence(Qt::META | Qt::Key_I);
    ConfigDialog dialog(&settings, nullptr);
    // exec() below blocks in an event loop of its own, so the pictures are taken from inside it:
    // the timer fires as soon as that loop runs.
    QTimer::singleShot(0, &dialog, [&dialog] {
        auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QApplication::processEvents();
        save(dialog.grab(), QStringLiteral("settings-output.png"));
        if (tabs) {
            tabs->setCurrentIndex(1);
            // Lets the newly chosen page be laid out before it is grabbed.
            QApplication::processEvents();
            save(dialog.grab(), QStringLiteral("settings-trigger.png"));
        }
        // Ends exec(); without it the program would wait for a user.
        dialog.reject();
    });
    dialog.exec();
}

void aboutBox()
{
    QzelZelAboutDialog dialog(QStringLiteral("TalvixApp"), QStringLiteral("1.0.07"));
    save(grabShown(&dialog), QStringLiteral("about-box.png"));
}

// The scan progress bar, caught half way through its sweep.
void progressBar()
{
    ProgressView view(nullptr);
    view.start();
    QProgressBar* bar = nullptr;
    // The bar is a window of its own, so it is looked for among the top-level widgets; the visible
    // check passes over hidden ones.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<QProgressBar*>(widget); candidate && candidate->isVisible())
            bar = candidate;
    }
    if (!bar) {
        std::fprintf(stderr, "talvix-screenshots: the progress bar did not show\n");
        allSaved = false;
        return;
    }
    // Fixes the position, so the picture is the same on each run: 50 for a range of 0 to 100.
    bar->setValue((bar->minimum() + bar->maximum()) / 2);
    save(bar->grab(), QStringLiteral("progress-bar.png"));
    view.stop();
}

void trayIcons()
{
    const int size = 32;
    const int gap = 16;
    const QStringList names = {QStringLiteral(":/logo-icon/zel-wave-icon"),
                               QStringLiteral(":/logo-icon/zel-wave-icon_bw"),
                               QStringLiteral(":/logo-icon/zel-wave-icon_red")};
    // Three icons and two gaps: 3 * 32 + 2 * 16 = 128 pixels wide, with the icons at 0, 48 and 96.
    QPixmap strip(names.size() * size + (names.size() - 1) * gap, size);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    for (int i = 0; i < names.size(); ++i)
        painter.drawPixmap(i * (size + gap), 0, QIcon(names.at(i)).pixmap(size, size));
    // The painter must let go of the pixmap before it is saved.
    painter.end();
    save(strip, QStringLiteral("tray-icons.png"));
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // QApplication has already taken its own options, such as -platform, out of argc, so 2 means
    // the program name and the folder.
    if (argc != 2) {
        std::fprintf(stderr, "usage: talvix-screenshots OUTPUT_FOLDER\n");
        return 64;
    }
    outputDir = QDir(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders too and succeeds if the folder exists.
    if (!outputDir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "talvix-screenshots: cannot create %s\n", argv[1]);
        return 73;
    }
    statusWindow();
    settingsDialog();
    aboutBox();
    progressBar();
    trayIcons();
    return allSaved ? 0 : 1;
}
