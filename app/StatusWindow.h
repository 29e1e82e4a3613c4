#ifndef STATUSWINDOW_H
#define STATUSWINDOW_H

#include <QWidget>

class QTimer;

namespace Ui {
class TalvixHelper;
}

// The small frameless window with the logo and the picture strip of how the program is used.
// Shown on demand, it goes by itself after three seconds with a one-second fade, or at once.
// Threading: main thread only; the fade processes events between its steps.
class StatusWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int HideDelayMs = 3000;

    explicit StatusWindow(QWidget* parent = nullptr);
    ~StatusWindow() override;

    bool isFading() const;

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
};

#endif // STATUSWINDOW_H
