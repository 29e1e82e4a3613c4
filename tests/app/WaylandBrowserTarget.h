#ifndef WAYLANDBROWSERTARGET_H
#define WAYLANDBROWSERTARGET_H

#include "SwayDesktop.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

// Chromium as a native Wayland client on a sway of the test's own, showing a local page whose one
// focused text area puts its whole value in the window title after every change, where sway tells
// it: "<name>:<value as a JSON string> - Chromium". A textarea keeps the line break of the framed
// ID, and the JSON string keeps it visible in a title. Its own profile folder; killed with this
// object. Threading: the test's thread only.
class WaylandBrowserTarget : public TargetProcess
{
public:
    // Starts the browser and waits until the page has loaded and its window has the keyboard
    // focus; the browser's start on a loaded machine can take long.
    bool start(SwayCompositor& sway, const QString& name, int timeoutMs = 60000)
    {
        if (!m_dir.isValid())
            return false;
        m_sway = &sway;
        m_name = name;
        const QString page = m_dir.filePath(QStringLiteral("page.html"));
        QFile file(page);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray nameJson = QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        file.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>loading</title></head><body>"
                   "<textarea id=\"field\" autofocus></textarea><script>"
                   "const field = document.getElementById('field');"
                   "const show = () => { document.title = " + nameJson + " + ':' + JSON.stringify(field.value); };"
                   "field.addEventListener('input', show); show(); field.focus();"
                   "</script></body></html>");
        file.close();

        QStringList arguments{QStringLiteral("--ozone-platform=wayland"), QStringLiteral("--no-first-run"),
                              QStringLiteral("--disable-background-networking"),
                              QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                              QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                              QStringLiteral("--user-data-dir=") + m_dir.filePath(QStringLiteral("profile"))};
        // Its sandbox refuses root; a user is never root.
        if (geteuid() == 0)
            arguments.append(QStringLiteral("--no-sandbox"));
        arguments.append(QStringLiteral("file://") + page);
        m_process.setProcessEnvironment(sway.clientEnvironment());
        // Its many complaints about the missing system bus are no matter here.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("chromium"), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        return sway.waitForFocus(windowTitle(QString()), timeoutMs);
    }

    // The text area's value as the window title last showed it; null while no such title is shown.
    QString text() const
    {
        const QString prefix = m_name + QLatin1Char(':');
        for (const QString& title : m_sway->windowTitles()) {
            if (!title.startsWith(prefix))
                continue;
            // The JSON string ends at its last quote; the browser's own name follows it.
            const qsizetype end = title.lastIndexOf(QLatin1Char('"'));
            const QJsonArray value =
                QJsonDocument::fromJson('[' + title.mid(prefix.size(), end + 1 - prefix.size()).toUtf8() + ']').array();
            if (value.size() == 1 && value.first().isString())
                return value.first().toString();
        }
        return QString();
    }

    // Waits until the value is expected; returns the value it has then.
    QString waitForText(const QString& expected, int timeoutMs = 5000) const
    {
        const QDeadlineTimer deadline(timeoutMs);
        QString current = text();
        while (current != expected && !deadline.hasExpired()) {
            QThread::msleep(50);
            current = text();
        }
        return current;
    }

private:
    QString windowTitle(const QString& value) const
    {
        const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return m_name + QLatin1Char(':') + QString::fromUtf8(json.mid(1).chopped(1)) + QStringLiteral(" - Chromium");
    }

    QTemporaryDir m_dir;
    SwayCompositor* m_sway = nullptr;
    QString m_name;
};

#endif // WAYLANDBROWSERTARGET_H
