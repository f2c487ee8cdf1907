// The field cipher. First byte 0: the rest is a stored field, opened with a fixed key (it must
// never open under a wrong key, never crash). Otherwise: the rest is a plain text, which must
// seal and open back to itself.
#include "core/StringEncryption.h"

#include <cstdint>
#include <cstdlib>

using namespace qw;

namespace {
const QByteArray key(32, '\x5a');
const QByteArray otherKey(32, '\x3c');
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] == 0) {
        const QString stored = QString::fromLatin1(rest);
        const std::optional<QString> opened = openText(stored, key);
        if (opened && openText(stored, otherKey))
            std::abort(); // one sealed text cannot open under two keys
        return 0;
    }
    const QString plain = QString::fromUtf8(rest);
    const QString sealed = sealText(plain, key);
    if (openText(sealed, key) != plain || openText(sealed, otherKey))
        std::abort();
    return 0;
}
