#ifndef DATACONTROLCLIPBOARD_H
#define DATACONTROLCLIPBOARD_H

#include "platform/ClipboardSnapshot.h"
#include "platform/PlatformResult.h"
#include "QzelTraceModule.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class WaylandConnection;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_v1;
struct zwlr_data_control_source_v1;

// The clipboard set through data control (zwlr_data_control_manager_v1), which needs no focus:
// a line offered, the paste key sent by the caller, and the wait until the focused program has
// fetched and taken the line. Serves every compositor that offers data control (wlroots ones,
// kwin).
//
// Data control does not say who reads an offered text, and clipboard managers read every new one
// as soon as it is offered. Where the compositor names the focused window's processes (see
// setFocusedReaders), only a read by one of them counts as the fetch; a manager is served all the
// same.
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
    // whether that worked), and waits, processing events, until the focused program (any program
    // where the compositor does not name it) has fetched the line and read all of it; fails when
    // it has not within timeoutMs.
    PlatformResult paste(const QString& line, const std::function<PlatformResult()>& pressPasteKey, int timeoutMs);
    // Waits until the last pasted text has had its moment to be inserted, so that a key sent next
    // cannot overtake it: before any key that follows a paste.
    void settle();

    // The processes that read the clipboard for the focused window, asked right before each paste
    // key: empty when no window has the focus, nullopt when the compositor did not say (then every
    // read counts).
    using FocusedReaders = std::function<std::optional<QList<qint64>>()>;
    void setFocusedReaders(const FocusedReaders& readers) { m_focusedReaders = readers; }

    // The clipboard's text now, read from whichever program offers it.
    ClipboardSnapshot snapshot();
    // Offers the snapshot's text as the clipboard again, or empties it.
    PlatformResult restore(const ClipboardSnapshot& snapshot);

private:
    friend struct DataControlCallbacks;

    void pause(int ms);
    void offer(const QByteArray& text);
    std::optional<QByteArray> read(zwlr_data_control_offer_v1* offer, const char* mimeType, QString* error);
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
    FocusedReaders m_focusedReaders;
    // The focused window's readers during this paste; nullopt: any reader counts.
    std::optional<QList<qint64>> m_targetReaders;
    // The clipboard as the compositor last announced it, with the types of every offer announced.
    zwlr_data_control_offer_v1* m_selection = nullptr;
    QHash<zwlr_data_control_offer_v1*, QList<QByteArray>> m_offerTypes;
    QElapsedTimer m_clock;
    QString m_unavailableReason;
};

#endif // DATACONTROLCLIPBOARD_H
