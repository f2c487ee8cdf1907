#pragma once

#include "domain/SuggestionType.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace qw {

class ProfileDomainService;
class SuggestionDomainService;

// Text rules of the editor: lengths are user-perceived characters, trimming keeps line breaks.
namespace templatetext {
// Strips leading and trailing space separators and tabs; line feeds and returns stay.
QString trimmed(const QString &text);
// A one-line name or description as it is saved, before trimming. Control characters (C0,
// DEL, C1) and the bidirectional embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069), which can show a name reversed or leak their direction into the text
// around it, are taken out. A line break, and a tab unless `keepTabs`, becomes one space: the
// field shows it as a gap, and the words on either side stay apart. The direction marks
// U+200E, U+200F and U+061C stay: they only place neutral characters (digits, punctuation)
// in mixed-direction names, and reverse nothing.
QString cleanedLine(const QString &text, bool keepTabs);
} // namespace templatetext

// What the editor sheet holds and does: the form fields, the validity rule, the placeholder
// button, saving and deleting. Main thread only; the sheet widget only draws it.
class SuggestionTypeEditorState : public QObject {
    Q_OBJECT
public:
    static constexpr int promptTemplateLimit = 5000;
    static constexpr qint64 minimumSortOrder = 0;
    static constexpr qint64 maximumSortOrder = 999;
    static constexpr qint64 newSortOrder = 99;

    using SaveCallback = std::function<void(const SuggestionType &)>;
    using DeleteCallback = std::function<void()>;

    SuggestionTypeEditorState(std::shared_ptr<SuggestionDomainService> suggestions,
                              std::shared_ptr<ProfileDomainService> profiles,
                              std::optional<SuggestionType> existing = std::nullopt, SaveCallback onSave = {},
                              DeleteCallback onDelete = {}, QObject *parent = nullptr);

    const std::optional<SuggestionType> &existingSuggestionType() const { return m_existing; }
    bool isEditing() const { return m_existing.has_value(); }

    const QString &typeKey() const { return m_typeKey; }
    const QString &name() const { return m_name; }
    const QString &description() const { return m_description; }
    const QString &category() const { return m_category; }
    const QString &promptTemplate() const { return m_promptTemplate; }
    bool isEnabled() const { return m_isEnabled; }
    qint64 sortOrder() const { return m_sortOrder; }
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool showingDeleteConfirmation() const { return m_showingDeleteConfirmation; }

    void setName(const QString &value);
    void setDescription(const QString &value);
    void setPromptTemplate(const QString &value);
    void setEnabled(bool value);
    void setSortOrder(qint64 value);

    // The name and description as a save sends them: cleaned, then trimmed.
    QString savedName() const;
    QString savedDescription() const;

    bool hasTextPlaceholder() const;
    int characterCount() const;
    bool isOverLimit() const { return characterCount() > promptTemplateLimit; }
    bool isValid() const;
    // The primary button and its shortcut.
    bool canSave() const { return isValid() && !m_isSaving; }
    // The danger-zone button: only for a stored type, and not while a save or delete runs.
    // The danger-zone button stays usable while a save runs.
    bool canDelete() const { return isEditing(); }

    QString title() const;
    QString primaryButtonText() const;
    QString counterText() const;

    // Appends the placeholder (after a blank line unless the template is empty).
    void insertTextPlaceholder();

    void requestDelete();
    void cancelDelete();
    // The confirmation's destructive button: closes it and deletes.
    QCoro::Task<> confirmDelete();

    // Both never fail: a failure is logged and shown in the action bar. A second call while
    // one runs does nothing.
    QCoro::Task<> saveSuggestionType();
    QCoro::Task<> deleteSuggestionType();

    // Close the sheet without saving.
    void dismiss() { emit dismissRequested(); }

signals:
    void changed();
    void dismissRequested();

private:
    template<class T>
    void assign(T &field, T value);
    static void finishWithError(QPointer<SuggestionTypeEditorState> self, const QString &prefix, const char *logText,
                                const std::exception &error);
    static void finishWithSuccess(QPointer<SuggestionTypeEditorState> self);

    std::shared_ptr<SuggestionDomainService> m_suggestions;
    std::shared_ptr<ProfileDomainService> m_profiles;
    std::optional<SuggestionType> m_existing;
    SaveCallback m_onSave;
    DeleteCallback m_onDelete;

    QString m_typeKey;
    QString m_name;
    QString m_description;
    QString m_category;
    QString m_promptTemplate;
    bool m_isEnabled = true;
    qint64 m_sortOrder = newSortOrder;
    bool m_isSaving = false;
    bool m_isDeleting = false;
    int m_characterCount = 0;
    std::optional<QString> m_errorMessage;
    bool m_showingDeleteConfirmation = false;
};

} // namespace qw
