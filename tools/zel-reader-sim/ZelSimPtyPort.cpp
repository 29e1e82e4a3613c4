#include "ZelSimPtyPort.h"

ZelSimPtyPort::ZelSimPtyPort(QObject* parent)
    : QObject(parent)
{
}

ZelSimPtyPort::~ZelSimPtyPort()
{
    close();
}

bool ZelSimPtyPort::open(const QString& label, QString* error)
{
    Q_UNUSED(label);
    if (error)
        *error = tr("pseudo-terminals are not available yet");
    return false;
}

void ZelSimPtyPort::close()
{
}

bool ZelSimPtyPort::isOpen() const
{
    return false;
}

QIODevice* ZelSimPtyPort::device() const
{
    return nullptr;
}

QString ZelSimPtyPort::slavePath() const
{
    return m_slavePath;
}

QString ZelSimPtyPort::linkPath() const
{
    return m_linkPath;
}
