#include "QzelReaderFamily.h"

#include "QzelZelProtocol.h"

namespace QzelGlobal {

ReaderFamily readerFamily(quint32 readerType)
{
    namespace Type = QzelZel::ReaderType;
    ReaderFamily f;
    switch (Type::family(readerType)) {
    case Type::Family::ActiveRm1:
        f = { ReaderFamily::Active, 3, 0, 5, false };
        break;
    case Type::Family::ActiveRm2:
        f = { ReaderFamily::Active, 4, 0, Type::variant(readerType) == Type::Variant::WexNolvo ? 6 : 5, false };
        break;
    case Type::Family::PassiveRm1:
    case Type::Family::PassiveRm1b:
        f = { ReaderFamily::Passive, 0, 1, 1, false };
        break;
    case Type::Family::PassiveRm2:
        f = { ReaderFamily::Passive, 1, 1, 1, false };
        break;
    case Type::Family::PassiveRm3:
        f = { ReaderFamily::Passive, 2, 1, 1, false };
        break;
    case Type::Family::PassiveSimulator:
        f = { ReaderFamily::Passive, 0, 1, 1, true };
        break;
    default:
        break;
    }
    return f;
}

} // namespace QzelGlobal
