#ifndef URLOPENER_H
#define URLOPENER_H

#include "QzelTraceModule.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// Hands URLs and files to the program the desktop has set for them. The desktop's opener returns
// as soon as it has been started, whether or not any program takes the URL; so the program set
// for the URL's scheme, or for the file's type, is looked up first.
// Threading: main thread only; the look-up waits for a short helper process.
class UrlOpener : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    static constexpr int QueryTimeoutMs = 5000;

    explicit UrlOpener(QObject* parent = nullptr);

    // The desktop file of the program set for this URL (for a file: for its type); empty when none.
    QString handlerFor(const QUrl& url);
    // True when a program is set for the URL and the desktop's opener took it.
    bool open(const QUrl& url);

private:
    // The answer of "xdg-mime query <query>"; empty when it has none or failed.
    QString xdgMime(const QStringList& query);
};

#endif // URLOPENER_H
