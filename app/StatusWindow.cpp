#include "StatusWindow.h"

#include "QzelSleeper.h"
#include "SvgIconEngine.h"
#include "platform/PlatformInterface.h"
#include "windowControl.h"
#include "ui_TalvixHelper.h"

#include <QPointer>
#include <QTimer>

StatusWindow::StatusWindow(PlatformInterface* platform, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TalvixHelper)
    , hideTimer(new QTimer(this))
{
    ui->setupUi(this);
    setWindowIcon(SvgIconEngine::icon(QStringLiteral(":/logo-icon/zel-wave-icon")));
    setWindowFlags(Qt::SplashScreen);
    // A notice, not a place to type: shown without taking the focus from the user's window, so
    // that a hot-key right after it still pastes there.
    showable = platform->showWithoutFocus(this, PlatformInterface::NoticePlace::Centre);
    setWindowOpacityWhereSupported(this, 1.0);

    setHotKey(QKeySequence(Qt::MetaModifier | Qt::Key_I));

    hideTimer->setSingleShot(true);
    hideTimer->setInterval(HideDelayMs);
    connect(hideTimer, &QTimer::timeout, this, &StatusWindow::hideSlowly);
}

StatusWindow::~StatusWindow()
{
    delete ui;
}

bool StatusWindow::isFading() const
{
    return fading;
}

void StatusWindow::setHotKey(const QKeySequence& sequence)
{
    const bool pictured = sequence == QKeySequence(Qt::MetaModifier | Qt::Key_I);
    ui->label_4->setVisible(pictured);
    ui->label_5->setVisible(pictured);
    ui->label_3->setVisible(pictured);
    ui->hotKeyText->setVisible(!pictured);
    ui->hotKeyText->setText(pictured ? QString() : sequence.toString(QKeySequence::NativeText));
}

void StatusWindow::show()
{
    if (!showable)
        return;
    QWidget::show();
    hideTimer->start();
}

void StatusWindow::hideSlowly()
{
    fading = true;
    hideTimer->stop();
    // Events run between the steps: a quit or a hot-key may hide or even destroy the window.
    const QPointer<StatusWindow> alive(this);
    for (int step = 100; step >= 0; --step) {
        setWindowOpacityWhereSupported(this, step / 100.0);
        QzelSleeper::MSleepAlive(10);
        if (!alive)
            return;
        if (!isVisible())
            break;
    }
    QWidget::hide();
    setWindowOpacityWhereSupported(this, 1.0);
    fading = false;
}

void StatusWindow::hideFast()
{
    hideTimer->stop();
    QWidget::hide();
    setWindowOpacityWhereSupported(this, 1.0);
}

void StatusWindow::mousePressEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    if (!fading)
        hideSlowly();
}
