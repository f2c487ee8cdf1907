/*
 * Maps C++ types to ready instances or factories, held as shared_ptr<void> and keyed by
 * type_index. Registration and lookup share one lock. A usable singleton takes precedence over a
 * factory for the same type, and a lookup that finds neither returns null.
 */
#include "DependencyContainer.h"

#include "Logging.h"

#include <cxxabi.h>
#include <cstdlib>

QW_LOGGING_CATEGORY(lcContainer, "DependencyContainer")
QW_LOGGING_CATEGORY(lcInject, "Inject")
QW_LOGGING_CATEGORY(lcLazyInject, "LazyInject")

namespace qw {

QString demangledTypeName(const std::type_info &type)
{
    // The demangled buffer is malloc'ed and ours to free, once its text has been copied. On
    // failure the mangled name is used.
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && name ? name : type.name());
    std::free(name);
    return result;
}

namespace {
DependencyContainer::Registrar &defaultRegistrar()
{
    static DependencyContainer::Registrar registrar;
    return registrar;
}
} // namespace

DependencyContainer::DependencyContainer(const Registrar &registerDefaults)
{
    if (registerDefaults)
        registerDefaults(*this);
}

// Has to run before the first shared(), which reads the registrar once.
void DependencyContainer::setDefaultRegistrar(Registrar registrar) { defaultRegistrar() = std::move(registrar); }

DependencyContainer &DependencyContainer::shared()
{
    // The registrar runs during this initialisation, so it must use the container passed to it and
    // not call shared().
    static DependencyContainer container(defaultRegistrar());
    return container;
}

void DependencyContainer::registerErased(const std::type_info &type, std::function<std::shared_ptr<void>()> factory)
{
    std::lock_guard lock(m_lock);
    m_factories[std::type_index(type)] = std::move(factory);
    qCDebug(lcContainer, "Registered dependency: %s", qPrintable(demangledTypeName(type)));
}

void DependencyContainer::registerSingletonErased(const std::type_info &type, std::shared_ptr<void> instance)
{
    std::lock_guard lock(m_lock);
    m_singletons[std::type_index(type)] = std::move(instance);
    qCDebug(lcContainer, "Registered singleton: %s", qPrintable(demangledTypeName(type)));
}

// Factory results are not stored, so each lookup without a singleton calls the factory again. It
// runs with the lock held: a factory resolving its own dependencies re-enters m_lock on the same
// thread.
std::shared_ptr<void> DependencyContainer::resolveErased(const std::type_info &type)
{
    std::lock_guard lock(m_lock);
    const std::type_index key(type);
    // A singleton registered as null is ignored, and the factory gets its turn.
    if (auto it = m_singletons.find(key); it != m_singletons.end() && it->second)
        return it->second;
    if (auto it = m_factories.find(key); it != m_factories.end() && it->second)
        return it->second();
    qCDebug(lcContainer, "Failed to resolve dependency: %s", qPrintable(demangledTypeName(type)));
    return nullptr;
}

namespace detail {
void failInjection(const char *category, const std::type_info &type)
{
    const QLoggingCategory &cat = qstrcmp(category, "LazyInject") == 0 ? lcLazyInject() : lcInject();
    // Logged first because qFatal ends the program and its message does not name the type.
    qCDebug(cat, "Failed to resolve dependency: %s", qPrintable(demangledTypeName(type)));
    qFatal("Application configuration error. Please reinstall the application.");
}
} // namespace detail

} // namespace qw
