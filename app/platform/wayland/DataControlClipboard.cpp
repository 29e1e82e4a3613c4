#include "platform/wayland/DataControlClipboard.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPipe.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QDeadlineTimer>
#include <QThread>

#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// What programs ask a text clipboard for, richest first.
const char* const textMimeTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

// How long a program that has read a pasted text gets to insert it before the next key: GTK
// reads the pipe in turn with its other events, and an Enter that comes first ends a dialog
// without the text. At least this, and twice as long as the program took to ask for the text,
// which grows with the machine's load. Waited for before the next key only: a paste that ends the
// output returns at once.
constexpr qint64 pasteSettleMs = 30;
constexpr qint64 pasteSettleLimitMs = 250;
// How long the program that offers the clipboard gets to hand over its text.
constexpr int readTimeoutMs = 1000;

const zwlr_data_control_source_v1_listener* sourceListener();
const zwlr_data_control_v1_listener* controlListener();
const zwlr_data_control_offer_v1_listener* offerListener();
} // namespace

const char* const DataControlClipboard::globalName = "zwlr_data_control_manager_v1";

DataControlClipboard::DataControlClipboard(WaylandConnection* connection, wl_seat* seat, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("DataControlClipboard"))
    , m_connection(connection)
{
    m_clock.start();
    m_manager = static_cast<zwlr_data_control_manager_v1*>(
        connection->bind(&zwlr_data_control_manager_v1_interface, 1));
    if (!m_manager || !seat) {
        m_unavailableReason = QStringLiteral("The Wayland compositor does not offer %1").arg(QLatin1String(globalName));
        return;
    }
    m_control = zwlr_data_control_manager_v1_get_data_control(m_manager, seat);
    zwlr_data_control_v1_add_listener(m_control, controlListener(), this);
}

DataControlClipboard::~DataControlClipboard()
{
    closeHeldPipes();
    for (auto it = m_offerTypes.cbegin(); it != m_offerTypes.cend(); ++it)
        zwlr_data_control_offer_v1_destroy(it.key());
    if (m_source)
        zwlr_data_control_source_v1_destroy(m_source);
    if (m_control)
        zwlr_data_control_v1_destroy(m_control);
    if (m_manager)
        zwlr_data_control_manager_v1_destroy(m_manager);
}

PlatformResult DataControlClipboard::paste(const QString& line, const std::function<PlatformResult()>& pressPasteKey,
                                           int timeoutMs)
{
    if (!m_control)
        return PlatformResult::failed(m_unavailableReason);
    settle();
    // The text is offered anew for every line; the compositor cancels the one before.
    offer(line.toUtf8());
    m_fetched = false;
    m_targetReaders = m_focusedReaders ? m_focusedReaders() : std::nullopt;
    if (m_focusedReaders && !m_targetReaders)
        warning(QStringLiteral("The compositor did not say which window has the focus: any read of the clipboard "
                               "counts as the paste"));

    m_pasting = true;
    const PlatformResult pressed = pressPasteKey();
    if (!pressed.isOk()) {
        m_pasting = false;
        return pressed;
    }
    const qint64 pressedAt = m_clock.elapsed();
    QElapsedTimer elapsed;
    elapsed.start();
    const bool fetched = m_connection->waitFor([this] { return m_fetched; }, timeoutMs);
    m_pasting = false;
    if (!fetched) {
        closeHeldPipes();
        if (!m_connection->isConnected())
            return PlatformResult::failed(m_connection->errorText());
        return PlatformResult::failed(QStringLiteral("No program fetched the clipboard within %1 ms").arg(timeoutMs));
    }
    // The program reads the pipe on its own time, GTK in turn with later events: an Enter right
    // behind the paste would overtake the text. The pipe is closed once the program has read
    // everything, and the program gets a moment to take the end of the text.
    const QDeadlineTimer drained(qMax(0, int(timeoutMs - elapsed.elapsed())));
    while (!pipesDrained() && !drained.hasExpired())
        QThread::usleep(500);
    closeHeldPipes();
    const qint64 answerMs = m_fetchedAt - pressedAt;
    m_settledAt = m_fetchedAt + qBound(pasteSettleMs, 2 * answerMs, pasteSettleLimitMs);
    return PlatformResult::ok();
}

void DataControlClipboard::offer(const QByteArray& text)
{
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    zwlr_data_control_source_v1_add_listener(source, sourceListener(), this);
    for (const char* mimeType : textMimeTypes)
        zwlr_data_control_source_v1_offer(source, mimeType);
    zwlr_data_control_v1_set_selection(m_control, source);
    if (m_source)
        zwlr_data_control_source_v1_destroy(m_source);
    m_source = source;
    m_sourceText = text;
}

ClipboardSnapshot DataControlClipboard::snapshot()
{
    if (!m_control)
        return {PlatformResult::failed(m_unavailableReason), std::nullopt};
    // The latest selection announced, with its types.
    if (!m_connection->roundtrip(readTimeoutMs))
        return {PlatformResult::failed(m_connection->errorText()), std::nullopt};
    // Our own text: the compositor has not cancelled it, nobody took the clipboard since.
    if (m_source)
        return {PlatformResult::ok(), QString::fromUtf8(m_sourceText)};
    if (!m_selection)
        return {PlatformResult::ok(), std::nullopt};
    const QList<QByteArray> types = m_offerTypes.value(m_selection);
    for (const char* mimeType : textMimeTypes) {
        if (!types.contains(QByteArray(mimeType)))
            continue;
        QString error;
        const std::optional<QByteArray> text = read(m_selection, mimeType, &error);
        if (!text)
            return {PlatformResult::failed(error), std::nullopt};
        return {PlatformResult::ok(), QString::fromUtf8(*text)};
    }
    return {PlatformResult::ok(), std::nullopt};
}

std::optional<QByteArray> DataControlClipboard::read(zwlr_data_control_offer_v1* offer, const char* mimeType,
                                                     QString* error)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *error = QStringLiteral("No pipe for reading the clipboard: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return std::nullopt;
    }
    zwlr_data_control_offer_v1_receive(offer, mimeType, ends[1]);
    ::close(ends[1]);
    if (!m_connection->flush()) {
        ::close(ends[0]);
        *error = m_connection->errorText();
        return std::nullopt;
    }
    // The offering program writes on its own time; events go on meanwhile.
    const std::optional<QByteArray> text = WaylandPipe::readAll(ends[0], readTimeoutMs);
    if (!text)
        *error = QStringLiteral("The program that holds the clipboard did not hand it over within %1 ms")
                     .arg(readTimeoutMs);
    return text;
}

PlatformResult DataControlClipboard::restore(const ClipboardSnapshot& snapshot)
{
    if (!m_control)
        return PlatformResult::failed(m_unavailableReason);
    if (snapshot.text) {
        offer(snapshot.text->toUtf8());
    } else {
        zwlr_data_control_v1_set_selection(m_control, nullptr);
        if (m_source)
            zwlr_data_control_source_v1_destroy(m_source);
        m_source = nullptr;
        m_sourceText.clear();
    }
    if (!m_connection->roundtrip(readTimeoutMs))
        return PlatformResult::failed(m_connection->errorText());
    return PlatformResult::ok();
}

void DataControlClipboard::settle()
{
    const qint64 left = m_settledAt - m_clock.elapsed();
    if (left > 0)
        pause(int(left));
}

void DataControlClipboard::pause(int ms)
{
    // Events go on meanwhile, Qt's and the compositor's.
    m_connection->waitFor([] { return false; }, ms);
}

bool DataControlClipboard::pipesDrained() const
{
    for (const int fd : m_heldPipes) {
        int unread = 0;
        if (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0)
            return false;
    }
    return true;
}

void DataControlClipboard::closeHeldPipes()
{
    for (const int fd : std::as_const(m_heldPipes))
        ::close(fd);
    m_heldPipes.clear();
}

struct DataControlCallbacks
{
    static void sourceSend(void* data, zwlr_data_control_source_v1* source, const char* mimeType, qint32 fd)
    {
        auto* self = static_cast<DataControlClipboard*>(data);
        if (source == self->m_source) {
            // Read by the focused window, or by anyone where the compositor does not name it.
            const bool byTarget = self->m_pasting
                && (!self->m_targetReaders || WaylandPipe::heldByAny(fd, *self->m_targetReaders));
            if (self->m_pasting && !byTarget)
                self->trace(2, QStringLiteral("A program outside the focused window read the clipboard"));
            // The pipe may fill up with a long text: written blocking.
            const int flags = fcntl(fd, F_GETFL);
            if (flags >= 0)
                fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            if (WaylandPipe::writeAll(fd, self->m_sourceText)) {
                // Closed once read, during a paste of ours (see paste).
                if (byTarget) {
                    self->m_fetched = true;
                    self->m_fetchedAt = self->m_clock.elapsed();
                    self->m_heldPipes.append(fd);
                    return;
                }
            } else {
                self->warning(QStringLiteral("Could not hand the clipboard to a program asking for %1")
                                  .arg(QLatin1String(mimeType)));
            }
        }
        ::close(fd);
    }

    static void sourceCancelled(void* data, zwlr_data_control_source_v1* source)
    {
        auto* self = static_cast<DataControlClipboard*>(data);
        if (source == self->m_source)
            self->m_source = nullptr;
        zwlr_data_control_source_v1_destroy(source);
    }

    static void controlDataOffer(void* data, zwlr_data_control_v1*, zwlr_data_control_offer_v1* offer)
    {
        // Announced with its types before the selection that carries it.
        auto* self = static_cast<DataControlClipboard*>(data);
        self->m_offerTypes.insert(offer, {});
        zwlr_data_control_offer_v1_add_listener(offer, offerListener(), self);
    }

    static void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType)
    {
        auto* self = static_cast<DataControlClipboard*>(data);
        auto it = self->m_offerTypes.find(offer);
        if (it != self->m_offerTypes.end())
            it->append(QByteArray(mimeType));
    }

    static void controlSelection(void* data, zwlr_data_control_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* self = static_cast<DataControlClipboard*>(data);
        // The offer before is no longer the clipboard; only the current one is kept.
        for (auto it = self->m_offerTypes.begin(); it != self->m_offerTypes.end();) {
            if (it.key() == offer) {
                ++it;
                continue;
            }
            zwlr_data_control_offer_v1_destroy(it.key());
            it = self->m_offerTypes.erase(it);
        }
        self->m_selection = offer;
    }

    static void controlFinished(void* data, zwlr_data_control_v1* control)
    {
        auto* self = static_cast<DataControlClipboard*>(data);
        zwlr_data_control_v1_destroy(control);
        self->m_control = nullptr;
        self->m_unavailableReason = QStringLiteral("The Wayland compositor ended clipboard control");
        self->warning(self->m_unavailableReason);
    }
};

namespace {
const zwlr_data_control_source_v1_listener* sourceListener()
{
    static const zwlr_data_control_source_v1_listener listener = {&DataControlCallbacks::sourceSend,
                                                                   &DataControlCallbacks::sourceCancelled};
    return &listener;
}

const zwlr_data_control_v1_listener* controlListener()
{
    static const zwlr_data_control_v1_listener listener = {&DataControlCallbacks::controlDataOffer,
                                                            &DataControlCallbacks::controlSelection,
                                                            &DataControlCallbacks::controlFinished};
    return &listener;
}

const zwlr_data_control_offer_v1_listener* offerListener()
{
    static const zwlr_data_control_offer_v1_listener listener = {&DataControlCallbacks::offerType};
    return &listener;
}
} // namespace
