#ifndef PROGRESSVIEW_H
#define PROGRESSVIEW_H

#include <QObject>
#include <QPointer>

class PlatformInterface;
class QProgressBar;
class QTimer;

// A small bar in the middle of the screen that sweeps back and forth while a scan runs. It never
// takes the keyboard focus, so that the tag ID pasted after the scan reaches the user's window.
class ProgressView : public QObject
{
    Q_OBJECT

public:
    // The longest wait in stop() for the desktop to report another window as focused.
    static constexpr int FocusWaitMs = 500;
    static constexpr int FocusPollMs = 10;

    // platform tells which window has the keyboard focus; without one stop() only sleeps once.
    ProgressView(PlatformInterface* platform, QObject* parent = nullptr);
    ~ProgressView() override;

public slots:
    void start();
    // Hides the bar and returns once it is not the focused window (at most FocusWaitMs later).
    void stop();

private slots:
    void increaseProgress();

private:
    QPointer<PlatformInterface> platform;
    QProgressBar* bar;
    QTimer* timer;
    bool running = false;
};

#endif // PROGRESSVIEW_H
