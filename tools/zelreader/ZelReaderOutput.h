#ifndef ZELREADEROUTPUT_H
#define ZELREADEROUTPUT_H

#include "QzelEpcIdentity.h"
#include "QzelTagReadEvent.h"
#include "ZelReaderIdentity.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>

class QTextStream;
class QzelSerialPortInfo;

// Everything zelreader prints on standard output: as text for people, or with --json as one
// compact JSON object per line whose field names are those of the reader classes. Every line is
// flushed at once, so that a pipe sees tag reads as they come.
class ZelReaderOutput
{
    Q_DECLARE_TR_FUNCTIONS(ZelReaderOutput)

public:
    ZelReaderOutput(QTextStream* out, bool json);

    void port(const QzelSerialPortInfo& info, bool isReader);
    void tag(const QzelGlobal::TagReadEvent& tag);
    void identity(const ZelReaderIdentity& identity);
    void attenuation(ushort maximum, ushort current);
    void tagMemory(const QString& tagId, uchar bank, ushort address, const QByteArray& data);
    void gpio(quint32 values);
    void param(ushort address, const QByteArray& value);
    // A decoded EPC: the fields of its scheme, none of the others.
    void epcIdentity(const QzelGlobal::EpcIdentity& identity);

    // True once a line could not be written, e.g. because the reading end of a pipe is gone.
    bool failed() const;

    // "RES_TAG_A3" and the like; the number for codes outside the reader's table.
    static QString resultName(int result);
    // One line for standard error: the operation, the result's name and what it means.
    static QString failureMessage(const QString& operation, int result);
    // Upper-case hex digits without separators, as the commands take them back.
    static QString hex(const QByteArray& bytes);

private:
    void line(const QJsonObject& json, const QString& text);
    // "Label:" padded so that the values of a block line up.
    static QString field(const QString& label, const QString& value);

    QTextStream* m_out;
    bool m_json;
};

#endif // ZELREADEROUTPUT_H
