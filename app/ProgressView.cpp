#include "ProgressView.h"

#include "platform/PlatformInterface.h"
#include "windowControl.h"

#include <QDeadlineTimer>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

ProgressView::ProgressView(PlatformInterface* platform, QObject* parent)
    : QObject(parent)
    , platform(platform)
    , bar(new QProgressBar)
    , timer(new QTimer(this))
{
    bar->setMinimum(0);
    bar->setMaximum(50);
    bar->setTextVisible(true);
    bar->setFormat(tr("TalvixApp - Searching for tag"));
    bar->setWindowTitle(tr("Zelmont - TalvixApp"));
    bar->setFixedSize(500, 30);
    setWindowOpacityWhereSupported(bar, 0.8);
    bar->setWindowFlags(Qt::SplashScreen);
    // Never activated: on X11 nothing makes a window manager hand the focus back to the user's
    // window once the bar is gone, and on Wayland the paste would race its return; keys the user
    // types meanwhile would come to us.
    showable = platform && platform->showWithoutFocus(bar, PlatformInterface::NoticePlace::Corner);

    connect(timer, &QTimer::timeout, this, &ProgressView::increaseProgress);
}

ProgressView::~ProgressView()
{
    delete bar;
}

void ProgressView::start()
{
    bar->setValue(0);
    if (showable) {
        bar->show();
        raiseWhereSupported(bar);
    }
    timer->setInterval(10);
    running = true;
    // A bar nobody sees needs no sweep.
    if (showable)
        timer->start();
}

void ProgressView::increaseProgress()
{
    if (bar->invertedAppearance()) {
        bar->setValue(bar->value() - 1);
        if (bar->value() <= bar->minimum())
            bar->setInvertedAppearance(false);
    } else {
        bar->setValue(bar->value() + 1);
        if (bar->value() >= bar->maximum())
            bar->setInvertedAppearance(true);
    }
}

void ProgressView::stop()
{
    timer->stop();
    if (!running)
        return;
    running = false;
    // No native window is made for the question: a bar never shown has none.
    const WId own = bar->internalWinId();
    bar->close();
    bar->hide();

    const QDeadlineTimer deadline(FocusWaitMs);
    while (own && platform && platform->activeWindow() == own && !deadline.hasExpired())
        QThread::msleep(FocusPollMs);
}
