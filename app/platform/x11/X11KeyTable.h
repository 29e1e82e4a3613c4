#ifndef X11KEYTABLE_H
#define X11KEYTABLE_H

#include <QList>
#include <QtGlobal>

// Qt key codes and X keysyms, one table read in both directions, so that every key that can be
// grabbed maps back to the same Qt key when it is pressed.
class X11KeyTable
{
public:
    // The keysym of a Qt key without modifier bits; 0 when the key has none.
    static quint32 keysymForQtKey(int qtKey);
    // The Qt key of a keysym; 0 when the keysym is not in the table.
    static int qtKeyForKeysym(quint32 keysym);
    // Every Qt key the table knows.
    static QList<int> qtKeys();
};

#endif // X11KEYTABLE_H
