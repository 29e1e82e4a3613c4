#ifndef STATUSWINDOW_H
#define STATUSWINDOW_H

#include <QKeySequence>
#include <QWidget>

class PlatformInterface;
class QTimer;

namespace Ui {
class TalvixHelper;
}

// The small frameless window with the logo and the picture strip of how the program is used.
// Shown on demand, it goes by itself after three seconds with a one-second fade, or at once. It
// never takes the keyboard focus from the user's window; where the desktop cannot show it so, it
// stays hidden (the tray balloons tell the same).
// Threading: main thread only; the fade processes events between its steps.
class StatusWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int HideDelayMs = 3000;

    // platform shows the window without the focus.
    explicit StatusWindow(PlatformInterface* platform, QWidget* parent = nullptr);
    ~StatusWindow() override;

    bool isFading() const;
    // The strip begins with the hot-key: the Meta and I pictures for Meta+I, else its text.
    void setHotKey(const QKeySequence& sequence);

public slots:
    // Shows the window and (re)starts the three seconds until it fades.
    void show();
    void hideSlowly();
    // Stops the timer, hides, back to full opacity.
    void hideFast();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    Ui::TalvixHelper* ui;
    QTimer* hideTimer;
    bool fading = false;
    // Whether the desktop lets the window appear without taking the focus.
    bool showable = false;
};

#endif // STATUSWINDOW_H
