// The settings file as the user may have edited it: any bytes. Whatever it holds is read without
// harm, and what the program then writes back reads as the same settings, so that a start never
// changes the user's settings behind their back.

#include "FuzzSupport.h"

#include "SettingsFile.h"
#include "hotKeyReadsBack.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// What kinds of value an input brought through to the settings: reading them hardly branches,
// so without these marks every input would look the same to the fuzzer.
enum ValueKind {
    KeyNotDefault, KeyEmpty, KeyOfSeveralCombinations, KeyUnknownKey,
    UrlOpened, NotSplit, NewLineBefore, NewLineAfter,
    AttenuationNotDefault, AttenuationZero, AttenuationOverByte,
    TimeOutNotDefault, TimeOutZero, TimeOutOver16Bits,
    TextKinds // then the kinds of each text, prefix first
};
enum TextKind {
    TextSet, TextNotLatin1, TextControl, TextQuoteOrBackslash, TextSeparator, TextIniSyntax,
    TextEdgeSpace, TextVariantLike, TextKindCount
};

void seeText(int first, const QString& text)
{
    fuzz::reachedIf(first + TextSet, !text.isEmpty());
    bool notLatin1 = false, control = false, quote = false, separator = false, syntax = false;
    for (const QChar c : text) {
        notLatin1 |= c.unicode() > 0xff;
        control |= c.unicode() < 0x20 || c.unicode() == 0x7f;
        quote |= c == u'"' || c == u'\\';
        separator |= c == u',' || c == u';';
        syntax |= c == u'=' || c == u'[' || c == u']' || c == u'#' || c == u'%';
    }
    fuzz::reachedIf(first + TextNotLatin1, notLatin1);
    fuzz::reachedIf(first + TextControl, control);
    fuzz::reachedIf(first + TextQuoteOrBackslash, quote);
    fuzz::reachedIf(first + TextSeparator, separator);
    fuzz::reachedIf(first + TextIniSyntax, syntax);
    fuzz::reachedIf(first + TextEdgeSpace,
                    !text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    fuzz::reachedIf(first + TextVariantLike, text.startsWith(u'@'));
}

void seeKinds(const AppSettings& s)
{
    fuzz::reachedIf(KeyNotDefault, s.keySequence != QKeySequence(Qt::META | Qt::Key_I));
    fuzz::reachedIf(KeyEmpty, s.keySequence.isEmpty());
    fuzz::reachedIf(KeyOfSeveralCombinations, s.keySequence.count() > 1);
    bool unknown = false;
    for (int i = 0; i < s.keySequence.count(); ++i)
        unknown |= s.keySequence[i].key() == Qt::Key_unknown;
    fuzz::reachedIf(KeyUnknownKey, unknown);
    fuzz::reachedIf(UrlOpened, s.openURL());
    fuzz::reachedIf(NotSplit, !s.splitWithMinus);
    fuzz::reachedIf(NewLineBefore, s.prependNewLine);
    fuzz::reachedIf(NewLineAfter, s.appendNewLine);
    fuzz::reachedIf(AttenuationNotDefault, s.attenuation != 8);
    fuzz::reachedIf(AttenuationZero, s.attenuation == 0);
    fuzz::reachedIf(AttenuationOverByte, s.attenuation > 0xff);
    fuzz::reachedIf(TimeOutNotDefault, s.timeOut != 6000);
    fuzz::reachedIf(TimeOutZero, s.timeOut == 0);
    fuzz::reachedIf(TimeOutOver16Bits, s.timeOut > 0xffff);
    seeText(TextKinds, s.prependText);
    seeText(TextKinds + TextKindCount, s.appendText);
}

// b read back from what a was written as.
bool same(const AppSettings& a, const AppSettings& b)
{
    return a.timeOut == b.timeOut && a.attenuation == b.attenuation && a.outputMode == b.outputMode
        && a.typeDelay == b.typeDelay && a.restoreClipboard == b.restoreClipboard && a.splitWithMinus == b.splitWithMinus && a.prependNewLine == b.prependNewLine
        && a.prependText == b.prependText && a.appendNewLine == b.appendNewLine
        && a.appendText == b.appendText && a.outputTemplate == b.outputTemplate && a.scan == b.scan
        && hotKeyReadsBack(a.keySequence, b.keySequence);
}

QString describe(const AppSettings& s)
{
    return QStringLiteral("key [%1] url %2 split %3 prefix [%4] nl %5 suffix [%6] nl %7 att %8 timeout %9")
        .arg(s.keySequence.toString(QKeySequence::PortableText))
        .arg(s.openURL())
        .arg(s.splitWithMinus)
        .arg(s.prependText)
        .arg(s.prependNewLine)
        .arg(s.appendText)
        .arg(s.appendNewLine)
        .arg(s.attenuation)
        .arg(s.timeOut);
}

// A file name never used before: QSettings keeps parsed files in a cache that goes by name, size
// and time stamp, which two inputs written within the same millisecond could share.
QString freshPath(const QTemporaryDir& dir)
{
    static quint64 serial = 0;
    return dir.filePath(QStringLiteral("TalvixApp-%1.ini").arg(++serial));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // In memory where there is such a folder: every write-back is synced to disk.
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/talvix-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/talvix-fuzz-XXXXXX"));
    fuzz::check(dir.isValid(), "no scratch folder");

    const QString edited = freshPath(dir);
    {
        QFile file(edited);
        fuzz::check(file.open(QIODevice::WriteOnly), "cannot write the input file");
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QString written = freshPath(dir);

    AppSettings first;
    {
        QSettings file(edited, QSettings::IniFormat);
        first = SettingsFile::read(file);
    }
    seeKinds(first);
    {
        QSettings file(written, QSettings::IniFormat);
        SettingsFile::write(file, first);
        fuzz::check(file.status() == QSettings::NoError, "settings could not be written");
    }
    AppSettings second;
    {
        QSettings file(written, QSettings::IniFormat);
        second = SettingsFile::read(file);
    }
    if (!same(first, second))
        std::fprintf(stderr, "written: %s\nread:    %s\n", qPrintable(describe(first)), qPrintable(describe(second)));
    fuzz::check(same(first, second), "settings read back differ from those written");

    QFile::remove(edited);
    QFile::remove(written);
    return 0;
}
