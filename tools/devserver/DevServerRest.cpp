// The REST half: the endpoints of the suggestion, suggestion-type, profile and tenancy
// resources with the backend's envelope and paging.
#include "DevServer.h"

#include "core/Helpers.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace qw::dev {

namespace {

using Answer = DevServer::Answer;

// Wraps content in the success envelope. The status goes both into the HTTP answer and into the
// envelope, so the two agree; create passes 201, while callers that omit it get 200.
Answer ok(const QJsonValue &content, int status = 200)
{
    return {status, envelope(content, status, true, QStringLiteral("OK"))};
}

// Counterpart of ok(): content is null, the success flag is false, and the same message fills both
// text arguments of the envelope.
Answer failure(int status, const QString &message)
{
    return {status, envelope(QJsonValue::Null, status, false, message, message)};
}

// The one place that maps a type record to its wire form, shared by list, get, create, update and
// toggle. A field added to the record stays invisible to clients until it gets a key here.
QJsonObject typeJson(const SuggestionTypeRecord &t)
{
    return {{"id", t.id},
            {"type_key", t.typeKey},
            {"name", t.name},
            {"description", t.description},
            {"category", t.category},
            {"prompt_template", t.promptTemplate},
            {"suggestion_type_group_id", t.groupId},
            {"icon", t.icon},
            {"is_default", t.isDefault},
            {"is_enabled", t.isEnabled},
            {"sort_order", t.sortOrder},
            {"created_at", networkDate(t.createdAt)},
            {"updated_at", networkDate(t.updatedAt)}};
}

// Used both for the reply to an analysis and for the history page, so a suggestion looks the same
// in the two places.
QJsonObject suggestionJson(const SuggestionRecord &s)
{
    return {{"id", s.id},
            {"original_text", s.originalText},
            {"suggested_text", s.suggestedText},
            {"suggestion_type", s.suggestionType},
            {"application", s.application},
            {"created_at", networkDate(s.createdAt)}};
}

// The total is the number of records before paging, not the length of items. The offset and limit
// are passed back as the caller gives them.
QJsonObject page(const QJsonArray &items, qint64 total, qint64 offset, qint64 limit)
{
    return {{"items", items}, {"total", total}, {"offset", offset}, {"limit", limit}};
}

// A fixed UTC instant for the seeded data, so timestamps of default types and tenancy resources
// are the same on every run.
const QDateTime seedTime(QDate(2025, 1, 1), QTime(9, 0, 0), Qt::UTC);

// Returns nullopt both for an absent parameter and for one that is not a whole number in range:
// "12" gives 12, while "12abc" and "" give nothing. Callers therefore need only one check to
// answer 422.
std::optional<qint64> intQuery(const QUrlQuery &q, const QString &key)
{
    if (!q.hasQueryItem(key))
        return std::nullopt;
    bool okay = false;
    const qint64 v = q.queryItemValue(key).toLongLong(&okay);
    return okay ? std::optional<qint64>(v) : std::nullopt;
}

// Accepts only a JSON object at the top level. An empty body, malformed JSON and a valid array
// such as [1] all give nullopt, which the callers turn into a 400.
std::optional<QJsonObject> jsonBody(const QHttpServerRequest &request)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// An absent key yields an undefined value, which is not a string, so this covers missing and
// wrongly typed fields at once. An empty string still passes.
bool isString(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).isString(); }

} // namespace

// The REST names must match, letter for letter, what matchRest() returns and what answerRest()
// compares against, so a new REST endpoint touches all three. The oidc names are not handled by
// either of those two.
QStringList DevServer::routeNames()
{
    return {"analyze",
            "suggestions",
            "suggestionGroup",
            "suggestionTypeGroup",
            "suggestionTypes.list",
            "suggestionTypes.get",
            "suggestionTypes.create",
            "suggestionTypes.update",
            "suggestionTypes.delete",
            "suggestionTypes.toggle",
            "suggestionTypes.reset",
            "profile",
            "acceptTerms",
            "organisation",
            "subscription",
            "team",
            "tenant",
            "oidc.authorize",
            "oidc.token",
            "oidc.userinfo",
            "oidc.logout",
            "oidc.jwks",
            "oidc.configuration"};
}

// Builds a fresh list on each call, so a caller may change the result without affecting the
// defaults. Ids, order and timestamps come out the same each time.
QList<SuggestionTypeRecord> DevServer::defaultSuggestionTypes()
{
    struct Def {
        const char *key, *name, *description, *category, *prompt, *icon;
    };
    // The order of the rows matters: a row's position gives both its id and its sort order, so
    // inserting a row in the middle changes the ids of those after it. Append to keep existing ids
    // stable.
    static const Def defs[] = {
        {"SIMPLIFY", "Simplify", "Plain words and short sentences", "Writing Clarity",
         "Rewrite the following text in plain, simple words:\n\n{{TEXT}}", "text.badge.minus"},
        {"FIX_GRAMMAR", "Fix Grammar", "Correct spelling, capitals and punctuation", "Writing Clarity",
         "Correct the grammar and spelling of this text:\n\n{{TEXT}}", "checkmark.circle"},
        {"MAKE_CONCISE", "Make Concise", "Remove filler words", "Writing Clarity",
         "Make this text shorter without losing meaning:\n\n{{TEXT}}", "scissors"},
        {"BULLET_POINTS", "Bullet Points", "One point per sentence", "Structure & Adaptation",
         "Turn this text into a bulleted list:\n\n{{TEXT}}", "list.bullet"},
        {"FORMAL_TONE", "Formal Tone", "Spell out contractions, polite register", "Structure & Adaptation",
         "Rewrite this text in a formal tone:\n\n{{TEXT}}", "briefcase"},
        {"REDACT_PII", "Redact Personal Data", "Hide e-mail addresses and long numbers", "Security & Compliance",
         "Remove personal data from this text:\n\n{{TEXT}}", "eye.slash"},
        {"REMOVE_SECRETS", "Remove Secrets", "Hide passwords and keys", "Security & Compliance",
         "Remove passwords, keys and tokens from this text:\n\n{{TEXT}}", "lock.shield"},
        {"MY_PROMPT", "My Prompt", "A prompt of your own", "Custom", "{{TEXT}}", "star"},
    };
    QList<SuggestionTypeRecord> types;
    qint64 order = 0;
    for (const Def &d : defs) {
        SuggestionTypeRecord t;
        // The counter is padded with zeros to 12 decimal digits, the length of the last UUID
        // group. The first row has order 0 and gets the id 57000000-0000-4000-8000-000000000001.
        t.id = QStringLiteral("57000000-0000-4000-8000-%1").arg(order + 1, 12, 10, QLatin1Char('0'));
        t.typeKey = QString::fromLatin1(d.key);
        t.name = QString::fromUtf8(d.name);
        t.description = QString::fromUtf8(d.description);
        t.category = QString::fromUtf8(d.category);
        t.promptTemplate = QString::fromUtf8(d.prompt);
        t.groupId = SeedIds::suggestionTypeGroup;
        t.icon = QString::fromLatin1(d.icon);
        t.isDefault = true;
        t.isEnabled = true;
        // The increment comes after the id has been built from order + 1, so ids count from 1
        // while sort orders count from 0.
        t.sortOrder = order++;
        t.createdAt = t.updatedAt = seedTime;
        types << t;
    }
    return types;
}

// Produces the suggestion with fixed text rules, chosen by the type key in any letter case. The
// same input gives the same output, and a type's prompt template plays no part. A key without a
// branch, MY_PROMPT included, takes the last one: "my_prompt" with "a  b" gives "[MY_PROMPT] a b".
QString DevServer::rewrite(const QString &typeKey, const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QString key = typeKey.toUpper();
    QString out = text;
    if (key == QLatin1String("SIMPLIFY")) {
        out = text.simplified();
        static const QList<std::pair<QString, QString>> words{{"utilize", "use"},     {"approximately", "about"},
                                                              {"commence", "start"},  {"terminate", "end"},
                                                              {"assistance", "help"}, {"purchase", "buy"}};
        // The word boundaries limit this to whole words: "Utilize" becomes "use", but "utilizes"
        // stays. Matching ignores case, and the replacement is inserted as written in the table.
        for (const auto &[from, to] : words)
            out.replace(
                QRegularExpression(QStringLiteral("\\b%1\\b").arg(from), QRegularExpression::CaseInsensitiveOption),
                to);
    } else if (key == QLatin1String("FIX_GRAMMAR")) {
        // Collapsing whitespace first also strips the ends, so the last character checked further
        // down is never a space. Line breaks in the text become single spaces.
        out = text.simplified();
        out.replace(QRegularExpression(QStringLiteral("\\bteh\\b")), QStringLiteral("the"));
        out.replace(QRegularExpression(QStringLiteral("\\bi\\b")), QStringLiteral("I"));
        out.replace(QRegularExpression(QStringLiteral("\\bpls\\b")), QStringLiteral("please"));
        bool start = true;
        for (QChar &c : out) {
            if (start && c.isLetter()) {
                c = c.toUpper();
                start = false;
            } else if (c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?')) {
                start = true;
            }
        }
        // The empty check must come first, because back() needs at least one character. Empty
        // input thus stays empty instead of becoming a lone full stop.
        if (!out.isEmpty() && !QStringLiteral(".!?").contains(out.back()))
            out += QLatin1Char('.');
    } else if (key == QLatin1String("MAKE_CONCISE")) {
        out = text;
        // The pattern takes the whitespace after the word along with it, so "It is really very
        // good" becomes "It is good". The simplified() call afterwards clears what is left at the
        // ends, for example when the last word was removed.
        out.remove(QRegularExpression(QStringLiteral("\\b(very|really|just|basically|actually|quite)\\b\\s*"),
                                      QRegularExpression::CaseInsensitiveOption));
        out = out.simplified();
    } else if (key == QLatin1String("BULLET_POINTS")) {
        QStringList points;
        // Splits at whitespace that follows a sentence mark, or at a line break. The lookbehind
        // keeps the mark with its sentence: "One. Two!\nThree" gives "- One.", "- Two!" and "-
        // Three". SkipEmptyParts drops only zero-length parts, so lines made of blanks need the
        // extra trimmed() test.
        for (const QString &s :
             text.split(QRegularExpression(QStringLiteral("(?<=[.!?])\\s+|\\n")), Qt::SkipEmptyParts))
            if (!s.trimmed().isEmpty())
                points << QStringLiteral("- ") + s.trimmed();
        out = points.join(QLatin1Char('\n'));
    } else if (key == QLatin1String("FORMAL_TONE")) {
        static const QList<std::pair<QString, QString>> forms{
            {"don't", "do not"}, {"can't", "cannot"}, {"won't", "will not"},    {"it's", "it is"},
            {"I'm", "I am"},     {"isn't", "is not"}, {"hi", "Dear colleague"}, {"thanks", "thank you"}};
        // Word boundaries matter most for the short entry "hi", which would otherwise also match
        // inside "this". Unlike the first two branches, this one leaves line breaks and spacing
        // alone.
        for (const auto &[from, to] : forms)
            out.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(from)),
                                           QRegularExpression::CaseInsensitiveOption),
                        to);
    } else if (key == QLatin1String("REDACT_PII")) {
        out.replace(QRegularExpression(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}")),
                    QStringLiteral("[EMAIL]"));
        // A match needs a digit at both ends and at least five digits, spaces or hyphens between,
        // so seven characters or more: "555-1234" is replaced, "12345" is kept. A leading plus
        // sign is swallowed too.
        out.replace(QRegularExpression(QStringLiteral("\\+?\\d[\\d -]{5,}\\d")), QStringLiteral("[NUMBER]"));
    } else if (key == QLatin1String("REMOVE_SECRETS")) {
        // Groups 1 and 2 put the label and separator back, so only the value is lost: "Token = abc
        // rest" becomes "Token = [REDACTED] rest". The value ends at the next whitespace.
        out.replace(
            QRegularExpression(QStringLiteral("\\b(password|passwd|secret|token|api[_-]?key)(\\s*[:=]\\s*)\\S+"),
                               QRegularExpression::CaseInsensitiveOption),
            QStringLiteral("\\1\\2[REDACTED]"));
    } else {
        // Any other (custom) type: the text, tidied, marked with the type's key.
        out = QStringLiteral("[%1] %2").arg(key, text.simplified());
    }
    return out;
}

// Sets a fixed answer that the analyze endpoint prefers over rewrite(). The key is stored in upper
// case because the lookup there also uses upper case.
void DevServer::answerAnalyses(const QString &typeKey, const QString &suggestedText)
{
    m_answers.insert(typeKey.toUpper(), suggestedText);
}

// Maps a method and the path segments to a route name, or nullopt if none fits. It checks the
// shape of the path, not whether the ids in it exist; that is left to answerRest(). The exception
// is the lookup that tells a type from a group.
std::optional<QString> DevServer::matchRest(const QString &method, const QStringList &s) const
{
    const qsizetype n = s.size();
    // Tests the length before indexing, so a path that is too short simply does not match.
    auto is = [&](qsizetype i, const char *text) { return i < n && s[i] == QLatin1String(text); };
    // The empty third segment stands for a trailing slash: splitting "suggestion/analyze/" at the
    // slashes gives three parts. The same convention applies to creating a type and to reading the
    // profile.
    if (method == QLatin1String("POST") && n == 3 && is(0, "suggestion") && is(1, "analyze") && s[2].isEmpty())
        return QStringLiteral("analyze");
    if (method == QLatin1String("GET") && n == 5 && is(0, "teams") && is(2, "suggestion_group") && is(4, "suggestions"))
        return QStringLiteral("suggestions");
    if (method == QLatin1String("GET") && n == 4 && is(0, "teams") && is(2, "suggestion_group"))
        return QStringLiteral("suggestionGroup");
    if (method == QLatin1String("GET") && n == 4 && is(0, "teams") && is(2, "suggestion_type_group"))
        return QStringLiteral("suggestionTypeGroup");
    if (is(0, "suggestion-types")) {
        if (method == QLatin1String("POST") && n == 2 && s[1].isEmpty())
            return QStringLiteral("suggestionTypes.create");
        // Reading one type and listing a group share the path shape suggestion-types/<id>, so the
        // current types decide. An id that is not a stored type counts as a group id; a deleted
        // type's id therefore ends in the list route, which answers 404.
        if (method == QLatin1String("GET") && n == 2 && !s[1].isEmpty()) {
            const bool knownType =
                std::any_of(m_types.begin(), m_types.end(), [&](const auto &t) { return t.id == s[1]; });
            return knownType ? QStringLiteral("suggestionTypes.get") : QStringLiteral("suggestionTypes.list");
        }
        if (method == QLatin1String("POST") && n == 3 && is(2, "reset"))
            return QStringLiteral("suggestionTypes.reset");
        // For update, delete and toggle, segment 1 is the group id and segment 3 the type id, and
        // answerRest() reads them at those positions.
        if (n == 4 && is(2, "suggestion-type-id")) {
            if (method == QLatin1String("PUT"))
                return QStringLiteral("suggestionTypes.update");
            if (method == QLatin1String("DELETE"))
                return QStringLiteral("suggestionTypes.delete");
        }
        if (method == QLatin1String("PATCH") && n == 5 && is(2, "suggestion-type-id") && is(4, "toggle"))
            return QStringLiteral("suggestionTypes.toggle");
    }
    if (method == QLatin1String("GET") && n == 2 && is(0, "profiles") && s[1].isEmpty())
        return QStringLiteral("profile");
    if (method == QLatin1String("POST") && n == 2 && is(0, "profiles") && is(1, "accept_terms"))
        return QStringLiteral("acceptTerms");
    if (method == QLatin1String("GET") && n == 4 && is(0, "tenants") && is(2, "organisations"))
        return QStringLiteral("organisation");
    if (method == QLatin1String("GET") && n == 4 && is(0, "organisations") && is(2, "subscriptions"))
        return QStringLiteral("subscription");
    if (method == QLatin1String("GET") && n == 4 && is(0, "subscriptions") && is(2, "teams"))
        return QStringLiteral("team");
    if (method == QLatin1String("GET") && n == 2 && is(0, "tenants"))
        return QStringLiteral("tenant");
    return std::nullopt;
}

// Expects a route that matchRest() returned for the same segments: s[1] and s[3] are read without
// a length check, relying on the segment counts tested there. The sub argument matters only to the
// profile routes.
DevServer::Answer DevServer::answerRest(const QString &route, const QStringList &s, const QHttpServerRequest &request,
                                        const QString &sub)
{
    const QUrlQuery query = request.query();
    // Both ids must match, so a type addressed through another group counts as absent. It returns
    // an index, with -1 for no match, because delete needs the position.
    auto typeIndex = [&](const QString &groupId, const QString &id) -> qsizetype {
        for (qsizetype i = 0; i < m_types.size(); ++i)
            if (m_types[i].id == id && m_types[i].groupId == groupId)
                return i;
        return -1;
    };

    if (route == QLatin1String("analyze")) {
        const auto body = jsonBody(request);
        if (!body)
            return failure(400, QStringLiteral("Body is not a JSON object"));
        // The checks run from form to meaning: 400 for an unreadable body, 422 for a bad field,
        // 404 for unknown ids. The 422 names the first failing key in this order.
        for (const char *key : {"body", "suggestion_group_id", "suggestion_type", "team_id", "application"})
            if (!isString(*body, key))
                return failure(422, QStringLiteral("Missing or invalid field: %1").arg(QLatin1String(key)));
        if (body->value("suggestion_group_id").toString() != SeedIds::suggestionGroup ||
            body->value("team_id").toString() != SeedIds::team)
            return failure(404, QStringLiteral("Suggestion group not found"));
        const QString text = body->value("body").toString();
        const QString key = body->value("suggestion_type").toString();
        // A fixed answer for the type wins. rewrite() is an argument here, so it runs in either
        // case and its result is dropped when a fixed answer exists. The type is not looked up
        // among the stored types, so any key gets a suggestion.
        const QString suggested = m_answers.value(key.toUpper(), rewrite(key, text));
        SuggestionRecord record{newUuidString(),
                                text,
                                suggested,
                                key,
                                body->value("application").toString(),
                                QDateTime::currentDateTimeUtc()};
        // Putting the record in front keeps the list newest first, and the history endpoint relies
        // on that since it does no sorting.
        m_suggestions.prepend(record);
        return ok(suggestionJson(record));
    }
    if (route == QLatin1String("suggestions") || route == QLatin1String("suggestionGroup")) {
        if (s[1] != SeedIds::team || s[3] != SeedIds::suggestionGroup)
            return failure(404, QStringLiteral("Suggestion group not found"));
        if (route == QLatin1String("suggestionGroup"))
            return ok(QJsonObject{{"id", SeedIds::suggestionGroup},
                                  {"title", "My suggestions"},
                                  {"description", "Everything suggested for this team"},
                                  {"team_id", SeedIds::team},
                                  {"suggestion_count", qint64(m_suggestions.size())},
                                  {"created_at", networkDate(seedTime)}});
        // Paging has no default values here; a request lacking either parameter is refused.
        const auto offset = intQuery(query, QStringLiteral("offset"));
        const auto limit = intQuery(query, QStringLiteral("limit"));
        if (!offset || !limit)
            return failure(422, QStringLiteral("offset and limit are required integers"));
        QJsonArray items;
        // A negative offset reads from 0, although the reply still repeats the value sent. With 5
        // records, offset 3 and limit 10, items holds indexes 3 and 4 and total is 5. An offset
        // past the end, or a limit of 0 or less, gives an empty page.
        for (qint64 i = std::max<qint64>(0, *offset); i < m_suggestions.size() && items.size() < *limit; ++i)
            items.append(suggestionJson(m_suggestions[i]));
        return ok(page(items, m_suggestions.size(), *offset, *limit));
    }
    if (route == QLatin1String("suggestionTypeGroup")) {
        if (s[1] != SeedIds::team || s[3] != SeedIds::suggestionTypeGroup)
            return failure(404, QStringLiteral("Suggestion type group not found"));
        return ok(QJsonObject{{"id", SeedIds::suggestionTypeGroup},
                              {"title", "Suggestion types"},
                              {"description", "The team's prompt templates"},
                              {"team_id", SeedIds::team},
                              {"suggestion_count", qint64(m_types.size())},
                              {"created_at", networkDate(seedTime)}});
    }
    if (route == QLatin1String("suggestionTypes.list")) {
        if (s[1] != SeedIds::suggestionTypeGroup)
            return failure(404, QStringLiteral("Suggestion type group not found"));
        const auto offset = intQuery(query, QStringLiteral("offset"));
        const auto limit = intQuery(query, QStringLiteral("limit"));
        if (!offset || !limit)
            return failure(422, QStringLiteral("offset and limit are required integers"));
        // Only the exact text "true" filters; a missing parameter or another value lists disabled
        // types too.
        const bool enabledOnly = query.queryItemValue(QStringLiteral("enabled_only")) == QLatin1String("true");
        QList<SuggestionTypeRecord> selected;
        for (const auto &t : m_types)
            if (!enabledOnly || t.isEnabled)
                selected << t;
        // Sorts a copy, so the stored order is untouched. The stable sort keeps types with equal
        // sort_order in stored order, which stops them from moving between pages.
        std::stable_sort(selected.begin(), selected.end(),
                         [](const auto &a, const auto &b) { return a.sortOrder < b.sortOrder; });
        QJsonArray items;
        for (qint64 i = std::max<qint64>(0, *offset); i < selected.size() && items.size() < *limit; ++i)
            items.append(typeJson(selected[i]));
        // Here the total counts the types left after the enabled filter, so a client can page
        // through exactly what it asked for.
        return ok(page(items, selected.size(), *offset, *limit));
    }
    if (route == QLatin1String("suggestionTypes.get")) {
        // matchRest() hands back only the route name, so the type has to be found again by its id.
        for (const auto &t : m_types)
            if (t.id == s[1])
                return ok(typeJson(t));
        return failure(404, QStringLiteral("Suggestion type not found"));
    }
    if (route == QLatin1String("suggestionTypes.create")) {
        const auto body = jsonBody(request);
        if (!body)
            return failure(400, QStringLiteral("Body is not a JSON object"));
        for (const char *key :
             {"type_key", "name", "description", "category", "suggestion_type_group_id", "prompt_template"})
            if (!isString(*body, key))
                return failure(422, QStringLiteral("Missing or invalid field: %1").arg(QLatin1String(key)));
        // These two have no string form: "true" or "1" in quotes is refused, as is a missing
        // value.
        if (!body->value("is_enabled").isBool() || !body->value("sort_order").isDouble())
            return failure(422, QStringLiteral("Missing or invalid field: is_enabled or sort_order"));
        if (body->value("suggestion_type_group_id").toString() != SeedIds::suggestionTypeGroup)
            return failure(404, QStringLiteral("Suggestion type group not found"));
        // Keys must be unique among the stored types; the check comes before anything is built, so
        // a refused request changes nothing.
        for (const auto &t : m_types)
            if (t.typeKey == body->value("type_key").toString())
                return failure(409, QStringLiteral("A suggestion type with this key exists"));
        SuggestionTypeRecord t;
        t.id = newUuidString();
        t.typeKey = body->value("type_key").toString();
        t.name = body->value("name").toString();
        t.description = body->value("description").toString();
        t.category = body->value("category").toString();
        t.promptTemplate = body->value("prompt_template").toString();
        t.groupId = body->value("suggestion_type_group_id").toString();
        // The icon is not taken from the request when creating; a later update can set another
        // one.
        t.icon = QStringLiteral("star");
        t.isDefault = false;
        t.isEnabled = body->value("is_enabled").toBool();
        t.sortOrder = body->value("sort_order").toInteger();
        t.createdAt = t.updatedAt = QDateTime::currentDateTimeUtc();
        m_types << t;
        return ok(typeJson(t), 201);
    }
    if (route == QLatin1String("suggestionTypes.update") || route == QLatin1String("suggestionTypes.delete") ||
        route == QLatin1String("suggestionTypes.toggle")) {
        const qsizetype i = typeIndex(s[1], s[3]);
        if (i < 0)
            return failure(404, QStringLiteral("Suggestion type not found"));
        // This reference points into the list and is invalid once an element is removed, which is
        // why the delete branch returns at once without touching it.
        SuggestionTypeRecord &t = m_types[i];
        if (route == QLatin1String("suggestionTypes.delete")) {
            m_types.removeAt(i);
            // A 204 response carries no content, so this answer skips the envelope.
            return {204, QByteArray()};
        }
        if (route == QLatin1String("suggestionTypes.toggle")) {
            // The new state comes from the query string, not from a body, and it is set rather
            // than flipped: repeating the request leaves the same state. Anything but the two
            // exact words changes nothing.
            const QString flag = query.queryItemValue(QStringLiteral("is_enabled"));
            if (flag != QLatin1String("true") && flag != QLatin1String("false"))
                return failure(422, QStringLiteral("is_enabled must be true or false"));
            t.isEnabled = flag == QLatin1String("true");
            t.updatedAt = QDateTime::currentDateTimeUtc();
            return ok(typeJson(t));
        }
        const auto body = jsonBody(request);
        if (!body)
            return failure(400, QStringLiteral("Body is not a JSON object"));
        // Makes the update partial. An absent key leaves the field alone, and the current value is
        // also the fallback for toString(), so null or a number keeps it as well. An empty string
        // does overwrite.
        auto text = [&](const char *key, QString &field) {
            if (body->contains(QLatin1String(key)))
                field = body->value(QLatin1String(key)).toString(field);
        };
        text("name", t.name);
        text("description", t.description);
        text("category", t.category);
        text("prompt_template", t.promptTemplate);
        text("icon", t.icon);
        // Unlike create, a wrongly typed value is ignored here instead of answered with 422. The
        // key, group and default flag of a type cannot be changed through this route.
        if (body->value("is_enabled").isBool())
            t.isEnabled = body->value("is_enabled").toBool();
        if (body->value("sort_order").isDouble())
            t.sortOrder = body->value("sort_order").toInteger();
        // Moves forward on each accepted update, even for an empty object that changes no field.
        t.updatedAt = QDateTime::currentDateTimeUtc();
        return ok(typeJson(t));
    }
    if (route == QLatin1String("suggestionTypes.reset")) {
        if (s[1] != SeedIds::suggestionTypeGroup)
            return failure(404, QStringLiteral("Suggestion type group not found"));
        resetToDefaults();
        // The count is taken after the reset, so it describes the list as it then stands.
        return ok(QJsonObject{{"message", QStringLiteral("Suggestion types reset to defaults")},
                              {"count", qint64(m_types.size())}});
    }
    if (route == QLatin1String("profile") || route == QLatin1String("acceptTerms")) {
        // Accepting comes before the profile is read below, so that one reply can serve both
        // routes and report the acceptance. The value recorded as accepted terms is the SHA-512
        // hex digest of sub.
        if (route == QLatin1String("acceptTerms"))
            setProfileTermsAccepted(sub, sha512Hex(sub));
        const ProfileRecord p = profileFor(sub);
        QJsonObject o{{"id", p.id},
                      {"default_tenant_id", SeedIds::tenant},
                      {"default_organisation_id", SeedIds::organisation},
                      {"default_subscription_id", SeedIds::subscription},
                      {"default_suggestion_group_id", SeedIds::suggestionGroup},
                      {"default_suggestion_type_group_id", SeedIds::suggestionTypeGroup},
                      {"default_team_id", SeedIds::team}};
        // Both acceptance fields are optional and are left out of the object when unset, rather
        // than sent as null. A client tells the states apart by the presence of the key.
        if (p.acceptedTerms)
            o.insert("accepted_terms", *p.acceptedTerms);
        if (p.acceptedDate)
            o.insert("accepted_date", secondsDate(*p.acceptedDate));
        return ok(o);
    }
    if (route == QLatin1String("organisation")) {
        // The parent id in the path must match as well as the resource's own, so a correct
        // organisation under a wrong tenant is still 404. Subscription and team follow the same
        // rule.
        if (s[1] != SeedIds::tenant || s[3] != SeedIds::organisation)
            return failure(404, QStringLiteral("Organisation not found"));
        return ok(QJsonObject{{"id", SeedIds::organisation},
                              {"name", "Quillderwaven Dev Org"},
                              {"description", "Seeded organisation"},
                              {"subscription_count", 1},
                              {"tenant_id", SeedIds::tenant},
                              {"created_at", secondsDate(seedTime)},
                              {"updated_at", secondsDate(seedTime)}});
    }
    if (route == QLatin1String("subscription")) {
        if (s[1] != SeedIds::organisation || s[3] != SeedIds::subscription)
            return failure(404, QStringLiteral("Subscription not found"));
        return ok(QJsonObject{{"id", SeedIds::subscription},
                              {"name", "Team plan"},
                              {"tier", "team"},
                              {"organisation_id", SeedIds::organisation},
                              {"created_at", secondsDate(seedTime)},
                              {"updated_at", secondsDate(seedTime)}});
    }
    if (route == QLatin1String("team")) {
        if (s[1] != SeedIds::subscription || s[3] != SeedIds::team)
            return failure(404, QStringLiteral("Team not found"));
        return ok(QJsonObject{{"id", SeedIds::team},
                              {"name", "Writers"},
                              {"description", "Seeded team"},
                              {"subscription_id", SeedIds::subscription},
                              {"team_status", "active"},
                              {"created_at", secondsDate(seedTime)},
                              {"updated_at", secondsDate(seedTime)}});
    }
    if (route == QLatin1String("tenant")) {
        // The tenant is the top of the chain tenant, organisation, subscription, team, so there is
        // only its own id to compare.
        if (s[1] != SeedIds::tenant)
            return failure(404, QStringLiteral("Tenant not found"));
        return ok(QJsonObject{{"id", SeedIds::tenant},
                              {"name", "Quillderwaven Dev"},
                              {"description", "Seeded tenant"},
                              {"customer_id", "cus_dev_0001"},
                              {"created_at", secondsDate(seedTime)},
                              {"updated_at", secondsDate(seedTime)}});
    }
    // Reached by a route name that no branch above handles, such as the oidc ones.
    return failure(404, QStringLiteral("Not Found"));
}

} // namespace qw::dev
