#ifndef TAGTEMPLATE_H
#define TAGTEMPLATE_H

#include <QCoreApplication>
#include <QString>

// The output template: a text with fields in braces ({gtin}, {serial}, ...) that stands in place of
// the formatted tag ID. "{{" and "}}" are a literal brace. A field the tag cannot fill fails the
// whole text, so that no half-filled text is pasted.
// Threading: no state; callable from any thread at once.
class TagTemplate
{
    Q_DECLARE_TR_FUNCTIONS(TagTemplate)

public:
    struct Result
    {
        bool ok = false;
        QString text;   // with ok true
        QString reason; // with ok false, for the user
    };

    // tagId as the scan gives it ("30-74-25-..."); splitWithMinus as in the settings, for {epc};
    // tid the tag's TID in hexadecimal for {tid}, empty when it was not read.
    static Result expand(const QString& templ, const QString& tagId, bool splitWithMinus,
                         const QString& tid = QString());

    // True when the template asks for the tag's TID, which the scan then has to read.
    static bool usesTid(const QString& templ);

    // The field names in the order the settings dialog offers them.
    static QStringList fieldNames();
};

#endif // TAGTEMPLATE_H
