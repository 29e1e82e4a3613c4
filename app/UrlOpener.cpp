/*
 * Opens a URL only after xdg-mime has named a program for it. open() calls handlerFor(), which
 * works out a MIME type and has xdgMime() turn it into a desktop file name; an empty string on the
 * way ends the look-up, and open() returns false.
 */
#include "UrlOpener.h"

#include <QDesktopServices>
#include <QProcess>

UrlOpener::UrlOpener(QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("UrlOpener"))
{
}

QString UrlOpener::handlerFor(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return QString();
    // The same look-ups the desktop's opener makes (xdg-utils).
    const QString type = url.isLocalFile()
        ? xdgMime({QStringLiteral("filetype"), url.toLocalFile()})
        : QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
    // Only a file's query can leave this empty; a mailto URL gives x-scheme-handler/mailto.
    if (type.isEmpty())
        return QString();
    const QString handler = xdgMime({QStringLiteral("default"), type});
    trace(2, QStringLiteral("Program for ") + type + QStringLiteral(": ")
              + (handler.isEmpty() ? QStringLiteral("none") : handler));
    return handler;
}

QString UrlOpener::xdgMime(const QStringList& query)
{
    QProcess process;
    process.start(QStringLiteral("xdg-mime"), QStringList{QStringLiteral("query")} + query);
    // Also false when the helper could not be started.
    if (!process.waitForFinished(QueryTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        // Ends and reaps a helper that overran the limit, before the QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        warning(QStringLiteral("xdg-mime query ") + query.join(QLatin1Char(' ')) + QStringLiteral(" failed"));
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

bool UrlOpener::open(const QUrl& url)
{
    if (handlerFor(url).isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}
