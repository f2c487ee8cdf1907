// glib headers first: Qt's "signals" keyword clashes with their member names.
#include <libsecret/secret.h>

#include "LibsecretBackend.h"
#include "Logging.h"

// Defined in Keychain.cpp, at global scope, so this declaration has to stay outside the namespace.
Q_DECLARE_LOGGING_CATEGORY(lcKeychain)

namespace qw {

namespace {
const char *const kSecrets = "org.freedesktop.secrets";
const char *const kPromptInterface = "org.freedesktop.Secret.Prompt";

// Items are found by service and account alone, because the flag leaves the schema's name out of
// the match. Renaming an attribute would make stored items unfindable. The entry with the null
// name ends the list.
const SecretSchema *schema()
{
    static const SecretSchema s = {"org.quillderwaven.GenericPassword",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// This holder and the ones below release what a C call returned on every way out of a function.
// They are copyable, and a copy would release the same reference twice, so keep them as plain
// locals.
struct GErrorHolder {
    GError *error = nullptr;
    ~GErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
};

struct SecretValueHolder {
    SecretValue *value = nullptr;
    ~SecretValueHolder()
    {
        if (value)
            secret_value_unref(value);
    }
};

template<class T>
struct ObjectHolder {
    T *object = nullptr;
    ~ObjectHolder()
    {
        if (object)
            g_object_unref(object);
    }
};

struct VariantHolder {
    GVariant *variant = nullptr;
    ~VariantHolder()
    {
        if (variant)
            g_variant_unref(variant);
    }
};

// What the worker's wait on an open prompt hears: the prompt's "Completed", or the service
// leaving the bus.
struct PromptWait {
    bool done = false;
    // Stays true unless a well-formed answer says otherwise, so a malformed "Completed" counts as
    // dismissed, not as unlocked.
    bool dismissed = true;
    bool serviceGone = false;
};

void onPromptCompleted(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                       GVariant *parameters, gpointer data)
{
    auto *wait = static_cast<PromptWait *>(data);
    gboolean dismissed = TRUE;
    // Checked first because unpacking with a format that does not fit the value is a programming
    // error in GLib.
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) {
        // The format hands out a new reference to the result. It is not used, but has to be
        // released.
        GVariant *result = nullptr;
        g_variant_get(parameters, "(bv)", &dismissed, &result);
        if (result)
            g_variant_unref(result);
    }
    wait->dismissed = dismissed;
    wait->done = true;
}

void onOwnerChanged(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *parameters,
                    gpointer data)
{
    const gchar *name = nullptr, *before = nullptr, *after = nullptr;
    // The `&` forms borrow the strings from `parameters`, so nothing is freed here.
    g_variant_get(parameters, "(&s&s&s)", &name, &before, &after);
    // An empty new owner means the name has left the bus. A service that merely changes owner does
    // not end the wait.
    if (name && g_strcmp0(name, kSecrets) == 0 && after && !*after) {
        auto *wait = static_cast<PromptWait *>(data);
        wait->serviceGone = true;
        wait->done = true;
    }
}

} // namespace

// Shared between the worker thread in `runPrompt` and whichever thread calls `close`; its fields
// are read and written under `mutex`.
struct LibsecretBackend::Prompting {
    std::mutex mutex;
    // Goes from false to true once and is not reset, which is what keeps later calls from opening
    // a prompt.
    bool closing = false;
    // The prompt the worker waits on, with its bus and the context its wait runs in.
    QByteArray openPrompt;
    GDBusConnection *bus = nullptr;
    // Non-null only while `runPrompt` keeps the context alive, so `close` may use it under the
    // lock.
    GMainContext *context = nullptr;
    bool abandoned = false;
};

LibsecretBackend::LibsecretBackend() : m_prompting(std::make_unique<Prompting>()) {}

LibsecretBackend::~LibsecretBackend() = default;

void LibsecretBackend::close()
{
    std::lock_guard lock(m_prompting->mutex);
    m_prompting->closing = true;
    if (m_prompting->openPrompt.isEmpty())
        return;
    // The prompt stays with the service, for the user to answer: gnome-keyring brings itself
    // down (and every program's secrets with it) when an unlock prompt it shows is dismissed,
    // and when a caller cancels it. Only this side's wait ends.
    m_prompting->abandoned = true;
    // The worker may be blocked in an iteration of this context. The wakeup ends that iteration,
    // or keeps the next one from blocking, and the loop then sees `abandoned`.
    if (m_prompting->context)
        g_main_context_wakeup(m_prompting->context);
}

// The default collection unlocked first, so that a dismissed prompt is told apart from an
// absent item (the password calls answer both with nothing). The unlock's prompt is run here,
// not by libsecret, whose cancelling dismisses it: at exit the wait is ended from another thread
// and the prompt left alone.
int LibsecretBackend::unlockDefaultCollection()
{
    // One error holder serves several calls: GLib wants it empty before each, and each failure
    // returns before the next call.
    GErrorHolder err;
    ObjectHolder<SecretService> service;
    service.object = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err.error);
    if (!service.object)
        return KeychainStatus::notAvailable;
    ObjectHolder<SecretCollection> collection;
    collection.object = secret_collection_for_alias_sync(service.object, SECRET_COLLECTION_DEFAULT,
                                                         SECRET_COLLECTION_NONE, nullptr, &err.error);
    // The error decides, not the pointer: null without an error means there is no default
    // collection.
    if (err.error)
        return KeychainStatus::notAvailable;
    // Nothing to unlock, so the caller goes on to its own request, whose outcome then counts.
    if (!collection.object || !secret_collection_get_locked(collection.object))
        return KeychainStatus::success;
    {
        std::lock_guard lock(m_prompting->mutex);
        if (m_prompting->closing)
            return KeychainStatus::notAvailable; // no prompt opens on the way out
    }
    GDBusConnection *bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service.object));
    const gchar *path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.object));
    const gchar *paths[] = {path, nullptr};
    VariantHolder reply;
    // Asks the service to unlock; the reply lists what was unlocked at once and the path of a
    // prompt for the rest.
    reply.variant = g_dbus_connection_call_sync(
        bus, kSecrets, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Unlock",
        g_variant_new("(^ao)", paths), G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err.error);
    if (!reply.variant)
        return KeychainStatus::notAvailable;
    GVariant *unlocked = nullptr;
    const gchar *promptPath = nullptr;
    // `@ao` gives a reference of its own, released below. `&o` borrows from `reply`, so the path
    // is copied into a QByteArray before it is passed on.
    g_variant_get(reply.variant, "(@ao&o)", &unlocked, &promptPath);
    const gsize unlockedCount = g_variant_n_children(unlocked);
    g_variant_unref(unlocked);
    // The path "/" stands for no prompt. One unlocked collection with "/" is success; an empty
    // list with "/" means it stayed locked and no prompt will help.
    if (g_strcmp0(promptPath, "/") == 0)
        return unlockedCount > 0 ? KeychainStatus::success : KeychainStatus::notAvailable;
    return runPrompt(bus, QByteArray(promptPath));
}

// Shows the prompt and blocks the worker until it is answered, the service goes away or `close`
// gives up the wait. Only a real answer yields success or `userCanceled`; the other endings are
// `notAvailable`.
int LibsecretBackend::runPrompt(GDBusConnection *bus, const QByteArray &prompt)
{
    GMainContext *context = g_main_context_new();
    // Signals are delivered to the context that is the thread's default when subscribing, so this
    // has to come before both subscriptions.
    g_main_context_push_thread_default(context);
    // The callbacks write into this local through a raw pointer, so both subscriptions have to be
    // gone before the function returns.
    PromptWait wait;
    // Heard in `context`, the one this thread waits in.
    const guint completed =
        g_dbus_connection_signal_subscribe(bus, nullptr, kPromptInterface, "Completed", prompt.constData(), nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, onPromptCompleted, &wait, nullptr);
    // Without this a service that quits while its prompt is open would never send "Completed", and
    // the wait would not end.
    const guint owner = g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                           "NameOwnerChanged", "/org/freedesktop/DBus", kSecrets,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, onOwnerChanged, &wait, nullptr);
    bool closing = false;
    {
        std::lock_guard lock(m_prompting->mutex);
        // Read under the same lock that publishes the prompt, so `close` cannot slip between. If
        // it ran earlier, `closing` is seen here and no prompt is shown; if it runs later, it
        // finds `openPrompt` set and abandons the wait.
        closing = m_prompting->closing;
        m_prompting->openPrompt = prompt;
        m_prompting->bus = bus;
        m_prompting->context = context;
        m_prompting->abandoned = false;
    }
    bool shown = false;
    if (!closing) {
        GErrorHolder err;
        VariantHolder reply;
        // Sent only after subscribing, so that even an immediate "Completed" is heard.
        reply.variant = g_dbus_connection_call_sync(bus, kSecrets, prompt.constData(), kPromptInterface, "Prompt",
                                                    g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                                    nullptr, &err.error);
        shown = reply.variant != nullptr;
    }
    // A prompt that was not shown has no answer to wait for, so the loop is skipped.
    bool abandoned = !shown;
    while (!wait.done && !abandoned) {
        // Blocks without the lock held; otherwise `close` could not get in to end the wait.
        g_main_context_iteration(context, TRUE);
        std::lock_guard lock(m_prompting->mutex);
        abandoned = m_prompting->abandoned;
    }
    {
        // Cleared under the lock before the context is released below, so `close` cannot wake one
        // that is gone.
        std::lock_guard lock(m_prompting->mutex);
        m_prompting->openPrompt.clear();
        m_prompting->bus = nullptr;
        m_prompting->context = nullptr;
    }
    g_dbus_connection_signal_unsubscribe(bus, completed);
    g_dbus_connection_signal_unsubscribe(bus, owner);
    // Subscriptions hand their last references back through the context.
    while (g_main_context_pending(context))
        g_main_context_iteration(context, FALSE);
    // Undoes the push on the same thread, before the last reference is dropped.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // `serviceGone` is tested as well because it also sets `done`, while `dismissed` still has its
    // initial true: the loss of the service would otherwise pass for the user's refusal.
    if (!wait.done || wait.serviceGone)
        return KeychainStatus::notAvailable;
    return wait.dismissed ? KeychainStatus::userCanceled : KeychainStatus::success;
}

// With `data` null it only tells whether the item exists. A dismissed prompt is returned as such
// before the item is looked for.
int LibsecretBackend::lookup(const QString &service, const QString &account, QByteArray *data)
{
    if (const int unlocked = unlockDefaultCollection(); unlocked != KeychainStatus::success)
        return unlocked;
    GErrorHolder err;
    SecretValueHolder value;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    value.value = secret_password_lookup_binary_sync(schema(), nullptr, &err.error, "service", s.constData(), "account",
                                                     a.constData(), nullptr);
    // The error is tested before the value, since a failed lookup also returns null and would
    // otherwise be taken for an absent item.
    if (err.error)
        return KeychainStatus::notAvailable;
    if (!value.value)
        return KeychainStatus::itemNotFound;
    if (data) {
        gsize length = 0;
        // The bytes belong to `value` and may contain zeros, so they are copied with their
        // explicit length.
        const gchar *bytes = secret_value_get(value.value, &length);
        *data = QByteArray(bytes, static_cast<qsizetype>(length));
    }
    return KeychainStatus::success;
}

// Does not unlock anything itself: `add` and `update` reach it only after `lookup` has done so.
int LibsecretBackend::store(const QString &service, const QString &account, const QByteArray &data)
{
    GErrorHolder err;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    // The label is what keyring programs show for the item; finding it depends on the attributes
    // instead.
    const QByteArray label = (service + QStringLiteral(": ") + account).toUtf8();
    SecretValueHolder value;
    value.value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
    const gboolean ok =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.value, nullptr,
                                          &err.error, "service", s.constData(), "account", a.constData(), nullptr);
    return (ok && !err.error) ? KeychainStatus::success : KeychainStatus::notAvailable;
}

int LibsecretBackend::add(const QString &service, const QString &account, const QByteArray &data)
{
    // Looked up first because storing would silently replace an existing item instead of reporting
    // a duplicate.
    const int existing = lookup(service, account, nullptr);
    if (existing == KeychainStatus::success)
        return KeychainStatus::duplicateItem;
    // Anything but a confirmed absence is passed on unchanged, so a dismissed prompt reaches the
    // store as `userCanceled`.
    if (existing != KeychainStatus::itemNotFound)
        return existing;
    return store(service, account, data);
}

int LibsecretBackend::update(const QString &service, const QString &account, const QByteArray &data)
{
    const int existing = lookup(service, account, nullptr);
    // An absent item is reported as `itemNotFound` and not created.
    if (existing != KeychainStatus::success)
        return existing;
    // Storing under the same attributes replaces the item's secret in place.
    return store(service, account, data);
}

int LibsecretBackend::copy(const QString &service, const QString &account, QByteArray &data)
{
    return lookup(service, account, &data);
}

// Unlocks first so that a dismissed prompt is not mistaken for an item that is not there.
int LibsecretBackend::remove(const QString &service, const QString &account)
{
    if (const int unlocked = unlockDefaultCollection(); unlocked != KeychainStatus::success)
        return unlocked;
    GErrorHolder err;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &err.error, "service", s.constData(),
                                                        "account", a.constData(), nullptr);
    if (err.error)
        return KeychainStatus::notAvailable;
    // No error and nothing removed means that no item matched, which `deleteItem` accepts as done.
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

} // namespace qw
