// A plain multi-line text editor for tests: the text edit has the focus, and the whole text is
// written to the --out file after every change (and once, empty, when the window is up), through
// a temporary file and a rename so that a reader never sees half a file.
//
//   talvix-test-editor --out PATH [--title TITLE] [--read-only]
//
// --read-only: a window that has the focus but takes no text (Ctrl+V does nothing).

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

namespace {
bool writeText(const QString& path, const QString& text)
{
    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size())
        return false;
    file.close();
    return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("File that receives the text."), QStringLiteral("path")});
    parser.addOption({QStringLiteral("title"), QStringLiteral("Window title."), QStringLiteral("title"),
                      QStringLiteral("talvix-test-editor")});
    parser.addOption({QStringLiteral("read-only"), QStringLiteral("Take no text.")});
    parser.process(app);
    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty())
        parser.showHelp(2);

    QPlainTextEdit edit;
    edit.setWindowTitle(parser.value(QStringLiteral("title")));
    edit.resize(400, 300);
    edit.setReadOnly(parser.isSet(QStringLiteral("read-only")));
    QObject::connect(&edit, &QPlainTextEdit::textChanged, [&edit, out] {
        if (!writeText(out, edit.toPlainText()))
            std::fprintf(stderr, "talvix-test-editor: cannot write %s\n", qPrintable(out));
    });
    edit.show();
    edit.setFocus();
    // After the window is mapped, so that the file's presence means the editor can take keys.
    QTimer::singleShot(0, &edit, [out] { writeText(out, QString()); });
    return QApplication::exec();
}
