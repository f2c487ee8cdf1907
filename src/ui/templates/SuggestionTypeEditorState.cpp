#include "SuggestionTypeEditorState.h"

#include "core/Error.h"
#include "core/Helpers.h"
#include "core/Logging.h"
#include "services/ProfileDomainService.h"
#include "services/SuggestionDomainService.h"

#include <QPointer>
#include <QUuid>

QW_LOGGING_CATEGORY(lcSuggestionTypeEditor, "SuggestionTypeEditorView")

namespace qw {

namespace templatetext {

namespace {
bool isTrimmable(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Controls, direction overrides, embeddings and isolates, the Arabic letter mark, zero-width
// characters and the byte order mark: invisible in a name, able to disguise it.
bool isHidden(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200D) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}
} // namespace

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmable(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmable(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString cleanedLine(const QString &text, bool keepTabs)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Tag characters (U+E0000..U+E007F) hide text; they come as a surrogate pair.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
            if (code < 0xE0000 || code > 0xE007F) {
                out += QChar(c);
                out += text.at(i + 1);
            }
            ++i;
            continue;
        }
        const bool lineBreak = c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == char16_t(0x85) ||
                               c == u'\u2028' || c == u'\u2029';
        if (c == u'\t' && keepTabs)
            out += QChar(c);
        else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue; // CR LF is one break
        else if (lineBreak || c == u'\t')
            out += QLatin1Char(' ');
        else if (isHidden(c))
            continue;
        else
            out += QChar(c);
    }
    return out;
}

} // namespace templatetext

namespace {
// A view shown without its services (a preview, a shell without a backend).
QString unavailableText() { return QObject::tr("The suggestion service is not available"); }

QString newUuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }
} // namespace

SuggestionTypeEditorState::SuggestionTypeEditorState(std::shared_ptr<SuggestionDomainService> suggestions,
                                                     std::shared_ptr<ProfileDomainService> profiles,
                                                     std::optional<SuggestionType> existing, SaveCallback onSave,
                                                     DeleteCallback onDelete, QObject *parent)
    : QObject(parent), m_suggestions(std::move(suggestions)), m_profiles(std::move(profiles)),
      m_existing(std::move(existing)), m_onSave(std::move(onSave)), m_onDelete(std::move(onDelete))
{
    if (m_existing) {
        const SuggestionTypeModel &m = m_existing->model;
        m_typeKey = m.typeKey;
        m_name = m.name;
        m_description = m.description;
        m_category = m.category;
        m_promptTemplate = m.promptTemplate;
        m_characterCount = int(graphemeCount(m_promptTemplate));
        m_isEnabled = m.isEnabled;
        m_sortOrder = m.sortOrder;
    } else {
        m_typeKey = newUuidText();
        m_category = QStringLiteral("Custom");
    }
}

template<class T>
void SuggestionTypeEditorState::assign(T &field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

void SuggestionTypeEditorState::setName(const QString &value) { assign(m_name, value); }
void SuggestionTypeEditorState::setDescription(const QString &value) { assign(m_description, value); }
void SuggestionTypeEditorState::setPromptTemplate(const QString &value)
{
    if (value == m_promptTemplate)
        return;
    m_promptTemplate = value;
    // Counted once per change: the counter, the validity and the save all read it, and a pasted
    // megabyte takes a while to count.
    m_characterCount = int(graphemeCount(m_promptTemplate));
    emit changed();
}
void SuggestionTypeEditorState::setEnabled(bool value) { assign(m_isEnabled, value); }
void SuggestionTypeEditorState::setSortOrder(qint64 value) { assign(m_sortOrder, value); }

bool SuggestionTypeEditorState::hasTextPlaceholder() const
{
    return m_promptTemplate.contains(SuggestionType::textPlaceholder());
}

int SuggestionTypeEditorState::characterCount() const { return m_characterCount; }

QString SuggestionTypeEditorState::savedName() const
{
    return templatetext::trimmed(templatetext::cleanedLine(m_name, false));
}

QString SuggestionTypeEditorState::savedDescription() const
{
    return templatetext::trimmed(templatetext::cleanedLine(m_description, true));
}

bool SuggestionTypeEditorState::isValid() const
{
    return !savedName().isEmpty() && !templatetext::trimmed(m_promptTemplate).isEmpty() &&
           characterCount() <= promptTemplateLimit;
}

QString SuggestionTypeEditorState::title() const
{
    return isEditing() ? tr("Edit Suggestion Type") : tr("New Suggestion Type");
}

QString SuggestionTypeEditorState::primaryButtonText() const { return isEditing() ? tr("Save Changes") : tr("Create"); }

QString SuggestionTypeEditorState::counterText() const
{
    return QString::number(characterCount()) + tr(" / 5000 characters");
}

void SuggestionTypeEditorState::insertTextPlaceholder()
{
    if (hasTextPlaceholder())
        return;
    if (m_promptTemplate.isEmpty())
        setPromptTemplate(SuggestionType::textPlaceholder());
    else
        setPromptTemplate(m_promptTemplate + QStringLiteral("\n\n") + SuggestionType::textPlaceholder());
}

void SuggestionTypeEditorState::requestDelete()
{
    if (canDelete())
        assign(m_showingDeleteConfirmation, true);
}

void SuggestionTypeEditorState::cancelDelete() { assign(m_showingDeleteConfirmation, false); }

QCoro::Task<> SuggestionTypeEditorState::confirmDelete()
{
    assign(m_showingDeleteConfirmation, false);
    co_await deleteSuggestionType();
}

void SuggestionTypeEditorState::finishWithError(QPointer<SuggestionTypeEditorState> self, const QString &prefix,
                                                const char *logText, const std::exception &error)
{
    const QString description = errorDescription(error);
    qCCritical(lcSuggestionTypeEditor, logText, qUtf8Printable(description));
    if (!self)
        return;
    self->m_errorMessage = prefix + description;
    self->m_isSaving = false;
    emit self->changed();
}

void SuggestionTypeEditorState::finishWithSuccess(QPointer<SuggestionTypeEditorState> self)
{
    if (!self)
        return;
    emit self->dismissRequested();
    if (!self)
        return;
    self->m_isSaving = false;
    emit self->changed();
}

QCoro::Task<> SuggestionTypeEditorState::saveSuggestionType()
{
    if (!isValid() || m_isSaving)
        co_return;
    // Busy before the first suspension, so a second press finds the flag set.
    m_isSaving = true;
    m_errorMessage.reset();
    // The form shows what is saved, also when the save then fails.
    m_name = savedName();
    m_description = savedDescription();
    emit changed();

    // The sheet may close while this runs; what the rest needs is copied first.
    QPointer<SuggestionTypeEditorState> self(this);
    const std::shared_ptr<SuggestionDomainService> suggestions = m_suggestions;
    const std::shared_ptr<ProfileDomainService> profiles = m_profiles;
    const std::optional<SuggestionType> existing = m_existing;
    const SaveCallback onSave = m_onSave;
    SuggestionTypeModel model;
    model.uuid = existing ? existing->model.uuid : newUuidText();
    model.typeKey = existing ? existing->model.typeKey : m_typeKey;
    model.name = m_name;
    model.description = m_description;
    model.category = m_category;
    model.promptTemplate = m_promptTemplate;
    model.isDefault = existing ? existing->model.isDefault : false;
    model.isEnabled = m_isEnabled;
    model.sortOrder = m_sortOrder;
    model.createdAt = existing ? existing->model.createdAt : std::nullopt;

    std::optional<SuggestionType> saved;
    try {
        if (!profiles || !suggestions)
            throw Error(unavailableText());
        const Profile profile = co_await profiles->currentProfile();
        model.suggestionTypeGroupId = profile.model.defaultSuggestionTypeGroupId;
        model.updatedAt = QDateTime::currentDateTimeUtc();
        SuggestionType value(model, existing ? existing->identifier : std::nullopt);
        if (existing)
            saved = co_await suggestions->updateSuggestionType(std::move(value));
        else
            saved = co_await suggestions->createSuggestionType(std::move(value));
    } catch (const std::exception &e) {
        finishWithError(self, tr("Failed to save: "), "Failed to save suggestion type: %s", e);
        co_return;
    }
    if (onSave)
        onSave(*saved);
    finishWithSuccess(self);
}

QCoro::Task<> SuggestionTypeEditorState::deleteSuggestionType()
{
    // A save that runs does not hold the deletion back; a second deletion waits for nothing.
    if (!m_existing || m_isDeleting)
        co_return;
    m_isDeleting = true;
    m_isSaving = true;
    m_errorMessage.reset();
    emit changed();

    QPointer<SuggestionTypeEditorState> self(this);
    const std::shared_ptr<SuggestionDomainService> suggestions = m_suggestions;
    const DeleteCallback onDelete = m_onDelete;
    const SuggestionType existing = *m_existing;
    try {
        if (!suggestions)
            throw Error(unavailableText());
        co_await suggestions->deleteSuggestionType(existing);
    } catch (const std::exception &e) {
        if (self)
            self->m_isDeleting = false;
        finishWithError(self, tr("Failed to delete: "), "Failed to delete suggestion type: %s", e);
        co_return;
    }
    if (self)
        self->m_isDeleting = false;
    if (onDelete)
        onDelete();
    finishWithSuccess(self);
}

} // namespace qw
