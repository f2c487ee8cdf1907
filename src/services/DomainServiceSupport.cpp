/*
 * Turns record content into a name-based uuid, so equal bytes give equal ids.
 */
#include "DomainServiceSupport.h"

#include <QUuid>

namespace qw {

QString derivedUuid(const QByteArray &content)
{
    // Part of every derived id: with another value here, records already stored would no longer
    // match their refetched copies.
    static const QUuid space(QStringLiteral("6f1d7c52-3b8e-4f0a-9a55-2e1c0d4b7a90"));
    return QUuid::createUuidV5(space, content).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace qw
