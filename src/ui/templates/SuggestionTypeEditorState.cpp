/*
 * Cleans and checks the fields of a suggestion type form, then stores or deletes the type through
 * coroutines. Edits go through setters that emit changed() only on a real difference, and a view
 * reads the state back after that signal. A save checks validity, copies what it needs into
 * locals, waits for the current profile and then for the suggestion service, calls the save
 * callback and asks for dismissal. A failure ends in an error message and leaves the form open.
 * After a suspension the object may be gone, so the coroutines then reach it only through a
 * QPointer.
 */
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
// The tab needs its own test because Unicode files it under control characters, not space
// separators. Separator_Space also covers the no-break and ideographic spaces.
bool isTrimmable(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// What a name or description loses: controls, and every character of Unicode's
// Default_Ignorable_Code_Point property (zero-width characters, direction overrides, embeddings
// and isolates, the Arabic letter mark, fillers, variation selectors, tags and the ranges kept for
// more of them), plus the blank-looking ones outside it (interlinear annotation marks, the blank
// braille pattern). They show nothing, so they can disguise a name or make it look empty. The
// direction marks LRM and RLM stay: right-to-left names need them to read right.
bool isHidden(char32_t c)
{
    struct Range {
        char32_t first, last;
    };
    // Both ends of a range are inclusive. The first two ranges also hold tab, LF, CR and U+0085,
    // so a caller that wants to turn those into spaces must test for them before calling this.
    static constexpr Range ranges[] = {
        {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},
        {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F},   {0x200B, 0x200D},   {0x202A, 0x202E},
        {0x2060, 0x206F}, {0x2800, 0x2800}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
        {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const Range &r : ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}
} // namespace

// Two indices close in from the ends and stop at the first character that is not trimmable. Text
// of blanks only makes them meet, which gives an empty result. A line feed stops the scan: " \n a
// " becomes "\n a".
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
        // A character above U+FFFF takes two UTF-16 units and must be joined before the table
        // lookup. The pair DB40 DC41 is U+E0041, inside the last range, so both units are dropped.
        // A lone surrogate fails this test and is copied by the branches below.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            if (!isHidden(QChar::surrogateToUcs4(c, text.at(i + 1).unicode()))) {
                out += QChar(c);
                out += text.at(i + 1);
            }
            // Steps over the low half whether the pair was kept or dropped; otherwise it would be
            // looked at again as a lone unit.
            ++i;
            continue;
        }
        const bool lineBreak = c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == char16_t(0x85) ||
                               c == u'\u2028' || c == u'\u2029';
        // The order of these branches matters, since isHidden() would swallow tabs and most line
        // breaks. With CR LF the CR is skipped and the LF gives the space, so "a\r\nb" becomes "a
        // b", while "a\n\nb" gets two spaces.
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
    // The fields are set directly, without setters, so no signal is emitted and the character
    // count has to be computed here.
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
        // Made once per form, so saving again after a failure sends the same type key.
        m_typeKey = newUuidText();
        m_category = QStringLiteral("Custom");
    }
}

// An equal value emits nothing, so a widget that writes a value back in response to changed() does
// not start a loop.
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

// The name is judged in its saved form, so one made only of zero-width characters counts as empty.
// The template is trimmed just for this test and is stored as typed. Exactly 5000 characters pass,
// 5001 do not. A missing placeholder does not make the form invalid.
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
    // The 5000 is part of the translated text and does not follow promptTemplateLimit; a change of
    // the limit has to be made here and in the translations too.
    return QString::number(characterCount()) + tr(" / 5000 characters");
}

// "Fix this" becomes "Fix this", a blank line and the placeholder; a second call finds it and
// changes nothing. The length is not checked here, so the result can go over the limit and make
// the form invalid.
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
    // Cleared before the wait, so the confirmation closes at once and not when the service
    // answers.
    assign(m_showingDeleteConfirmation, false);
    co_await deleteSuggestionType();
}

// Static, with a guarded pointer, because the state may be destroyed before the failure arrives;
// the error is logged even then. `logText` is used as the format string and must hold exactly one
// %s, for the description.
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
    // A slot on this signal may destroy the state, hence the second check below. The busy flag is
    // still set while the slots run, so canSave() stays false until the dismissal has been
    // handled.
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
    // The shared pointers keep the services alive across the waits. The model is also filled
    // before the first suspension, so edits made while the save runs do not reach it.
    const std::shared_ptr<SuggestionDomainService> suggestions = m_suggestions;
    const std::shared_ptr<ProfileDomainService> profiles = m_profiles;
    const std::optional<SuggestionType> existing = m_existing;
    const SaveCallback onSave = m_onSave;
    SuggestionTypeModel model;
    // An existing type keeps its uuid, type key, default mark and creation time; a new one gets a
    // fresh uuid and no creation time.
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
        // Thrown inside the try block so that a missing service is logged and shown like any other
        // failure.
        if (!profiles || !suggestions)
            throw Error(unavailableText());
        const Profile profile = co_await profiles->currentProfile();
        // Applies to updates as well: the type is saved with the default group of the profile that
        // is current now.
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
    // Runs even if the form has been closed meanwhile, which is why the callback was copied. The
    // catch branch returns, so this point is reached only after the service call has succeeded.
    if (onSave)
        onSave(*saved);
    finishWithSuccess(self);
}

QCoro::Task<> SuggestionTypeEditorState::deleteSuggestionType()
{
    // A save that runs does not hold the deletion back; a second deletion waits for nothing.
    if (!m_existing || m_isDeleting)
        co_return;
    // The first flag turns away a second deletion; the second makes canSave() false and turns away
    // a new save.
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
        // Reset before finishWithError(), which clears only the saving flag and then emits
        // changed(); by then a new deletion can be started.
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
