#ifndef PLATFORMRESULT_H
#define PLATFORMRESULT_H

#include <QString>

// The outcome of one request to the desktop, with the reason when it failed.
struct PlatformResult
{
    // Declined: the desktop or its user said no to a request; asking again would ask the user
    // again.
    enum class Status { Ok, Failed, Pending, Declined };
    Status status = Status::Failed;
    // Why it failed, for the trace and the user's message.
    QString reason;

    static PlatformResult ok() { return {Status::Ok, QString()}; }
    static PlatformResult failed(const QString& reason) { return {Status::Failed, reason}; }
    // The outcome follows by signal (a portal asks the user).
    static PlatformResult pending() { return {Status::Pending, QString()}; }
    static PlatformResult declined(const QString& reason) { return {Status::Declined, reason}; }
    bool isOk() const { return status == Status::Ok; }
};

#endif // PLATFORMRESULT_H
