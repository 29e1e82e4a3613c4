#ifndef SETTINGSSTORE_H
#define SETTINGSSTORE_H

#include "AppSettings.h"
#include "SettingsFile.h"

#include <QList>
#include <QObject>
#include <QString>

class QzelTraceModule;

// The user's settings file in its place: read at start, written back after each change and dumped
// into the trace after every write. A file that fails the user (it cannot be read or written) and
// values in it that cannot work are told once: in the trace at once, and by warnUser as soon as the
// event loop runs (whoever shows balloons is set up after the file is read). A file that could not
// be read still holds what the user set, so it is never written over in this run.
// Threading: main thread only.
class SettingsStore : public QObject
{
    Q_OBJECT

public:
    // Its trace lines go out under trace's module: they are the owner's record of its settings.
    explicit SettingsStore(const QzelTraceModule& trace, QObject* parent = nullptr);

    // The desktop backend forced in the settings file, if any.
    static QString forcedPlatformBackend();

    AppSettings read();
    void save(const AppSettings& settings);

signals:
    // A translated warning for the user, emitted from the event loop.
    void warnUser(const QString& text);

private:
    enum class Fault { None, Unread, Unwritten };
    void tellFault(Fault fault, const QString& path);
    void tellUnusable(const QList<SettingsFile::Unusable>& unusable, const QString& path);
    // english goes into the trace at once, shown to the user once the event loop runs.
    void warnAtStart(const QString& english, const QString& shown);
    void dump(const AppSettings& settings) const;

    const QzelTraceModule& traceModule;
    // The first fault of the file in this run.
    Fault fault = Fault::None;
};

#endif // SETTINGSSTORE_H
