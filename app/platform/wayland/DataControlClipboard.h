#ifndef DATACONTROLCLIPBOARD_H
#define DATACONTROLCLIPBOARD_H

#include "platform/PlatformResult.h"
#include "QzelTraceModule.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <functional>

class WaylandConnection;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_v1;
struct zwlr_data_control_source_v1;

// The clipboard set through data control (zwlr_data_control_manager_v1), which needs no focus:
// a line offered, the paste key sent by the caller, and the wait until the focused program has
// fetched and taken the line. Serves every compositor that offers data control (wlroots ones,
// kwin).
//
// Threading: main thread only, on the thread of its connection; waiting calls process events.
class DataControlClipboard : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    static const char* const globalName;

    // Takes the seat's clipboard control on the connection, which outlives this object.
    DataControlClipboard(WaylandConnection* connection, wl_seat* seat, QObject* parent = nullptr);
    ~DataControlClipboard() override;

    // Whether the compositor gave, and still grants, control of the clipboard.
    bool isAvailable() const { return m_control != nullptr; }
    // Why it is not available; empty when it is.
    QString unavailableReason() const { return m_unavailableReason; }

    // Offers the line as the clipboard, runs pressPasteKey (which sends the paste key and says
    // whether that worked), and waits, processing events, until a program has fetched the line
    // and read all of it; fails when none has within timeoutMs.
    PlatformResult paste(const QString& line, const std::function<PlatformResult()>& pressPasteKey, int timeoutMs);
    // Waits until the last pasted text has had its moment to be inserted, so that a key sent next
    // cannot overtake it: before any key that follows a paste.
    void settle();

private:
    friend struct DataControlCallbacks;

    void pause(int ms);
    bool pipesDrained() const;
    void closeHeldPipes();

    WaylandConnection* m_connection = nullptr;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_v1* m_control = nullptr;
    zwlr_data_control_source_v1* m_source = nullptr;
    QByteArray m_sourceText;
    bool m_fetched = false;
    bool m_pasting = false;
    qint64 m_fetchedAt = 0;
    // Until when (m_clock) the last pasted text may still be on its way into the program.
    qint64 m_settledAt = 0;
    // Pipes of this paste's readers, written and not yet closed.
    QList<int> m_heldPipes;
    QElapsedTimer m_clock;
    QString m_unavailableReason;
};

#endif // DATACONTROLCLIPBOARD_H
