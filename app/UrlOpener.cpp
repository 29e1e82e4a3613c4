#include "UrlOpener.h"

#include <QDesktopServices>
#include <QMimeDatabase>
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
    const QString type = url.isLocalFile()
        ? QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name()
        : QStringLiteral("x-scheme-handler/") + url.scheme().toLower();

    // The same look-up the desktop's opener makes (xdg-utils).
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForFinished(QueryTimeoutMs)) {
        query.kill();
        query.waitForFinished();
        warning(QStringLiteral("No answer from xdg-mime for ") + type);
        return QString();
    }
    const QString handler = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    trace(2, QStringLiteral("Program for ") + type + QStringLiteral(": ")
              + (handler.isEmpty() ? QStringLiteral("none") : handler));
    return handler;
}

bool UrlOpener::open(const QUrl& url)
{
    if (handlerFor(url).isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}
