#ifndef TALVIXAPPCALLCONTEXT_H
#define TALVIXAPPCALLCONTEXT_H

#include "talvixappadaptor.h"

#include <QDBusContext>

// The adaptor generated from the interface's XML, with the call it is delivering: QtDBus hands the
// call's context to the adaptor, not to the object behind it, and Scan answers only when its scan
// has ended.
// Threading: main thread only, within a call QtDBus delivers.
class TalvixAppCallContext : public TalvixAppAdaptor, public QDBusContext
{
    Q_OBJECT

public:
    using TalvixAppAdaptor::TalvixAppAdaptor;

    // Whether a call is being delivered now.
    bool inCall() const { return calledFromDBus(); }
    // The call being delivered, its reply left to the caller of this.
    QDBusMessage takeCall() const
    {
        setDelayedReply(true);
        return message();
    }
};

#endif // TALVIXAPPCALLCONTEXT_H
