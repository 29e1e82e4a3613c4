#ifndef FORMATTAGID_H
#define FORMATTAGID_H

#include "AppSettings.h"
#include "TagTemplate.h"

#include <QString>

// The text that is pasted (or the URL that is opened) for a tag ID such as "30-08-33-B2".
// In URL mode the new-line options do not apply; prefix and suffix always do.
QString formatTagId(const QString& tagId, const AppSettings& settings);

// The same with the output template in place of the ID when one is set; fails with the template's
// reason when the tag cannot fill it. tid: the tag's TID in hexadecimal, for {tid}.
TagTemplate::Result formatTagOutput(const QString& tagId, const AppSettings& settings, const QString& tid = QString());

#endif // FORMATTAGID_H
