// The credential record as the keychain item holds it. A record that decodes must encode
// and decode again to the same record.
#include "domain/UserAPIResponse.h"
#include "domain/Json.h"

#include <cstdint>
#include <cstdlib>

using namespace qw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    UserAPIResponse record;
    try {
        record = UserAPIResponse::fromJson(bytes);
    } catch (const Error &) {
        return 0;
    }
    const UserAPIResponse again = UserAPIResponse::fromJson(record.toJson());
    if (again.id != record.id || again.accessToken != record.accessToken || again.refreshToken != record.refreshToken ||
        again.email != record.email || again.createdAt != record.createdAt || again.updatedAt != record.updatedAt)
        std::abort();
    return 0;
}
