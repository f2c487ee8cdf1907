// The backend's envelope around each family's wire form, as a reply body would bring it.
// The first byte picks the content type; the rest is the body.
#include "backend/ResponseDecoding.h"
#include "domain/LLM.h"
#include "domain/Organisation.h"
#include "domain/Profile.h"
#include "domain/Subscription.h"
#include "domain/Suggestion.h"
#include "domain/SuggestionGroup.h"
#include "domain/SuggestionType.h"
#include "domain/Team.h"
#include "domain/Tenant.h"

#include <cstdint>
#include <functional>

using namespace qw;

namespace {
template<class T>
void decode(const QByteArray &body)
{
    decodeResponseContent<T>(body);
}

template<class T>
void decodePage(const QByteArray &body)
{
    decodeResponseContent<PaginatedResponse<T>>(body, [](const QJsonValue &v) {
        return PaginatedResponse<T>::fromJson(v, [](const QJsonValue &item) { return T::fromJson(item); });
    });
}

const std::function<void(const QByteArray &)> decoders[] = {
    decode<ProfileAPIResponse>,
    decode<TeamAPIResponse>,
    decode<TenantAPIResponse>,
    decode<OrganisationAPIResponse>,
    decode<SubscriptionAPIResponse>,
    decode<SuggestionAPIResponse>,
    decode<SuggestionTypeAPIResponse>,
    decode<SuggestionGroupAPIResponse>,
    decode<SuggestionTypeGroupAPIResponse>,
    decode<LLMAPIResponse>,
    decodePage<SuggestionAPIResponse>,
    decodePage<SuggestionTypeAPIResponse>,
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    try {
        decoders[data[0] % std::size(decoders)](body);
    } catch (const Error &) {
        // A refused body is the expected outcome for most inputs.
    }
    return 0;
}
