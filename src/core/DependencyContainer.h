/*
 * Hands out shared instances by interface type: the container keeps type-erased pointers and
 * factories under `typeid(I)`, and small wrappers fetch from it on behalf of the objects that need
 * them. The templates only erase and restore the type, while the private methods work on
 * `shared_ptr<void>`. The wrappers differ in when they ask and in what a null answer does: one
 * asks on each access and one keeps its first answer, both ending in `failInjection` on null,
 * while the third passes the null on to its caller. A wrapper made without an argument binds to
 * the shared container at once.
 */
#pragma once

#include "Error.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace qw {

QString demangledTypeName(const std::type_info &type);

class DependencyError : public Error {
public:
    explicit DependencyError(const QString &typeName) : Error(QStringLiteral("Dependency not registered: ") + typeName)
    {}
};

// Maps interface types to shared instances or factories. Every operation holds one
// recursive lock, so a factory may resolve other interfaces.
class DependencyContainer {
public:
    using Registrar = std::function<void(DependencyContainer &)>;

    explicit DependencyContainer(const Registrar &registerDefaults = {});

    // The process-wide container; the composition root installs the default registrations
    // before first use.
    static DependencyContainer &shared();
    static void setDefaultRegistrar(Registrar registrar);

    template<class I>
    void registerFactory(std::function<std::shared_ptr<I>()> factory)
    {
        // The erased pointer still owns the object with its original deleter. It is made from a
        // `shared_ptr<I>`, not straight from an implementation's pointer, because `resolve` casts
        // it back to exactly `I`.
        registerErased(typeid(I), [f = std::move(factory)] { return std::shared_ptr<void>(f()); });
    }

    template<class I>
    void registerSingleton(std::shared_ptr<I> instance)
    {
        registerSingletonErased(typeid(I), std::shared_ptr<void>(std::move(instance)));
    }

    template<class I>
    std::shared_ptr<I> resolve()
    {
        return std::static_pointer_cast<I>(resolveErased(typeid(I)));
    }

    template<class I>
    std::shared_ptr<I> resolveOrThrow()
    {
        auto instance = resolve<I>();
        // Null is the one sign of failure `resolve` gives, so whatever led to it is reported with
        // the same error.
        if (!instance)
            throw DependencyError(demangledTypeName(typeid(I)));
        return instance;
    }

private:
    void registerErased(const std::type_info &type, std::function<std::shared_ptr<void>()> factory);
    void registerSingletonErased(const std::type_info &type, std::shared_ptr<void> instance);
    std::shared_ptr<void> resolveErased(const std::type_info &type);

    std::recursive_mutex m_lock;
    std::unordered_map<std::type_index, std::function<std::shared_ptr<void>()>> m_factories;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_singletons;
};

namespace detail {
[[noreturn]] void failInjection(const char *category, const std::type_info &type);
}

// Resolves on every access; an unresolvable interface is a configuration fault and stops
// the program with "Application configuration error. Please reinstall the application.".
template<class I>
class Inject {
public:
    Inject() : m_container(&DependencyContainer::shared()) {}
    explicit Inject(DependencyContainer &container) : m_container(&container) {}

    std::shared_ptr<I> get() const
    {
        if (auto instance = m_container->resolve<I>())
            return instance;
        // This call does not return, so a null pointer cannot leave `get`.
        detail::failInjection("Inject", typeid(I));
    }
    // The returned pointer is a temporary that keeps the instance alive until the end of the
    // calling expression.
    std::shared_ptr<I> operator->() const { return get(); }

private:
    // Not owned: the container has to outlive the wrapper.
    DependencyContainer *m_container;
};

// Keeps the first instance it gets, so a registration made afterwards does not change what this
// object returns.
template<class I>
class LazyInject {
public:
    LazyInject() : m_container(&DependencyContainer::shared()) {}
    explicit LazyInject(DependencyContainer &container) : m_container(&container) {}

    std::shared_ptr<I> get()
    {
        // Lets concurrent first calls resolve only once. Unlike the container's lock this one is
        // not recursive: a factory run from here must not call `get` on the same object.
        std::lock_guard lock(m_mutex);
        if (!m_instance) {
            m_instance = m_container->resolve<I>();
            if (!m_instance)
                detail::failInjection("LazyInject", typeid(I));
        }
        return m_instance;
    }
    std::shared_ptr<I> operator->() { return get(); }

private:
    std::mutex m_mutex;
    DependencyContainer *m_container;
    std::shared_ptr<I> m_instance;
};

// For interfaces that may be missing: callers have to test the result for null.
template<class I>
class OptionalInject {
public:
    OptionalInject() : m_container(&DependencyContainer::shared()) {}
    explicit OptionalInject(DependencyContainer &container) : m_container(&container) {}
    std::shared_ptr<I> get() const { return m_container->resolve<I>(); }

private:
    DependencyContainer *m_container;
};

} // namespace qw
