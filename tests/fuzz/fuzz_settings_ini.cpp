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

#include <cstdint>
#include <cstdio>

namespace {

// What kinds of value an input brought through to the settings. Qt's INI reader is not
// instrumented and reading the settings hardly branches, so every input looks the same to the
// fuzzer and it keeps only a handful of tiny ones. libFuzzer counts this section as coverage,
// which lets it keep and grow inputs that reach each key with each kind of value.
enum ValueKind {
    KeyNotDefault, KeyEmpty, KeyOfSeveralCombinations, KeyUnknownKey,
    UrlOpened, NotSplit, NewLineBefore, NewLineAfter,
    AttenuationNotDefault, AttenuationZero, AttenuationOverByte,
    TimeOutNotDefault, TimeOutZero, TimeOutOver16Bits,
    TextKinds // then the kinds of each text, prefix first
};
enum TextKind { TextSet, TextNotLatin1, TextControl, TextQuoteOrBackslash, TextSeparator, TextIniSyntax, TextEdgeSpace, TextVariantLike, TextKindCount };

__attribute__((section("__libfuzzer_extra_counters"))) uint8_t valueKindsSeen[TextKinds + 2 * TextKindCount];

void see(int kind, bool seen)
{
    if (seen)
        valueKindsSeen[kind] = 1;
}

void seeText(int first, const QString& text)
{
    see(first + TextSet, !text.isEmpty());
    bool notLatin1 = false, control = false, quote = false, separator = false, syntax = false;
    for (const QChar c : text) {
        notLatin1 |= c.unicode() > 0xff;
        control |= c.unicode() < 0x20 || c.unicode() == 0x7f;
        quote |= c == u'"' || c == u'\\';
        separator |= c == u',' || c == u';';
        syntax |= c == u'=' || c == u'[' || c == u']' || c == u'#' || c == u'%';
    }
    see(first + TextNotLatin1, notLatin1);
    see(first + TextControl, control);
    see(first + TextQuoteOrBackslash, quote);
    see(first + TextSeparator, separator);
    see(first + TextIniSyntax, syntax);
    see(first + TextEdgeSpace, !text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    see(first + TextVariantLike, text.startsWith(u'@'));
}

void seeKinds(const AppSettings& s)
{
    see(KeyNotDefault, s.keySequence != QKeySequence(Qt::META | Qt::Key_I));
    see(KeyEmpty, s.keySequence.isEmpty());
    see(KeyOfSeveralCombinations, s.keySequence.count() > 1);
    bool unknown = false;
    for (int i = 0; i < s.keySequence.count(); ++i)
        unknown |= s.keySequence[i].key() == Qt::Key_unknown;
    see(KeyUnknownKey, unknown);
    see(UrlOpened, s.openURL);
    see(NotSplit, !s.splitWithMinus);
    see(NewLineBefore, s.prependNewLine);
    see(NewLineAfter, s.appendNewLine);
    see(AttenuationNotDefault, s.attenuation != 8);
    see(AttenuationZero, s.attenuation == 0);
    see(AttenuationOverByte, s.attenuation > 0xff);
    see(TimeOutNotDefault, s.timeOut != 6000);
    see(TimeOutZero, s.timeOut == 0);
    see(TimeOutOver16Bits, s.timeOut > 0xffff);
    seeText(TextKinds, s.prependText);
    seeText(TextKinds + TextKindCount, s.appendText);
}

// b read back from what a was written as.
bool same(const AppSettings& a, const AppSettings& b)
{
    return a.timeOut == b.timeOut && a.attenuation == b.attenuation && a.openURL == b.openURL
        && a.splitWithMinus == b.splitWithMinus && a.prependNewLine == b.prependNewLine
        && a.prependText == b.prependText && a.appendNewLine == b.appendNewLine
        && a.appendText == b.appendText && hotKeyReadsBack(a.keySequence, b.keySequence);
}

QString describe(const AppSettings& s)
{
    return QStringLiteral("key [%1] url %2 split %3 prefix [%4] nl %5 suffix [%6] nl %7 att %8 timeout %9")
        .arg(s.keySequence.toString(QKeySequence::PortableText))
        .arg(s.openURL)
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
