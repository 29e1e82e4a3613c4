#include "SettingsFile.h"

#include <QSettings>

AppSettings SettingsFile::read(QSettings& file)
{
    AppSettings settings;

    file.beginGroup(QStringLiteral("Trigger"));
    const QString metaI = keySequenceText(QKeySequence(Qt::META | Qt::Key_I));
    settings.keySequence = QKeySequence(file.value(QStringLiteral("KeySequence"), metaI).toString(),
                                        QKeySequence::NativeText);
    file.endGroup();

    file.beginGroup(QStringLiteral("Output"));
    settings.openURL = file.value(QStringLiteral("OpenURL"), false).toBool();
    settings.splitWithMinus = file.value(QStringLiteral("SplitWithMinus"), true).toBool();
    settings.prependText = file.value(QStringLiteral("PrependText"), QString()).toString();
    settings.prependNewLine = file.value(QStringLiteral("PrependNewLine"), false).toBool();
    settings.appendText = file.value(QStringLiteral("AppendText"), QString()).toString();
    settings.appendNewLine = file.value(QStringLiteral("AppendNewLine"), false).toBool();
    file.endGroup();

    file.beginGroup(QStringLiteral("Scan"));
    // Only the low 16 bits of a larger value count.
    settings.attenuation = quint16(file.value(QStringLiteral("Attenuation"), 8u).toUInt());
    settings.timeOut = file.value(QStringLiteral("TimeOut"), 6000u).toUInt();
    file.endGroup();

    return settings;
}

void SettingsFile::write(QSettings& file, const AppSettings& settings)
{
    file.beginGroup(QStringLiteral("Trigger"));
    file.setValue(QStringLiteral("KeySequence"), keySequenceText(settings.keySequence));
    file.endGroup();

    file.beginGroup(QStringLiteral("Output"));
    file.setValue(QStringLiteral("OpenURL"), settings.openURL);
    file.setValue(QStringLiteral("SplitWithMinus"), settings.splitWithMinus);
    file.setValue(QStringLiteral("PrependText"), settings.prependText);
    file.setValue(QStringLiteral("PrependNewLine"), settings.prependNewLine);
    file.setValue(QStringLiteral("AppendText"), settings.appendText);
    file.setValue(QStringLiteral("AppendNewLine"), settings.appendNewLine);
    file.endGroup();

    file.beginGroup(QStringLiteral("Scan"));
    file.setValue(QStringLiteral("Attenuation"), int(settings.attenuation));
    file.setValue(QStringLiteral("TimeOut"), uint(settings.timeOut));
    file.endGroup();

    file.sync();
}

QString SettingsFile::platformBackend(QSettings& file)
{
    return file.value(QStringLiteral("Platform/Backend")).toString();
}

QString SettingsFile::keySequenceText(const QKeySequence& sequence)
{
    return sequence.toString(QKeySequence::NativeText);
}
