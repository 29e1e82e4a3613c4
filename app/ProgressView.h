#ifndef PROGRESSVIEW_H
#define PROGRESSVIEW_H

#include <QObject>
#include <QPointer>

class PlatformInterface;
class QProgressBar;
class QTimer;

// A small bar in a corner of the screen, away from the field being filled, that sweeps back and
// forth while a scan runs. It never takes the keyboard focus, so that the tag ID pasted after the
// scan reaches the user's window: where the desktop cannot show it so, it is not shown at all.
// Threading: main thread only; stop() blocks while the bar may still have the focus.
class ProgressView : public QObject
{
    Q_OBJECT

public:
    // The longest wait in stop() for the desktop to report another window as focused.
    static constexpr int FocusWaitMs = 500;
    static constexpr int FocusPollMs = 10;

    // platform shows the bar without the focus and tells which window has the keyboard focus.
    ProgressView(PlatformInterface* platform, QObject* parent = nullptr);
    ~ProgressView() override;

public slots:
    void start();
    // Hides the bar and returns once it is not the focused window: at once where it never had the
    // focus, at most FocusWaitMs later where the desktop gave it the focus all the same.
    void stop();

private slots:
    void increaseProgress();

private:
    QPointer<PlatformInterface> platform;
    QProgressBar* bar;
    QTimer* timer;
    // Whether the desktop lets the bar appear without taking the focus.
    bool showable = false;
    bool running = false;
};

#endif // PROGRESSVIEW_H
