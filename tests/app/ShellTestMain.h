#pragma once

#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "services/DefaultRegistrations.h"
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The shell reads the process's services: over a throwaway data folder and an in-memory keychain.
template<class Test>
int runShellTest(int argc, char **argv)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qw::KeychainStore::installSharedBackend(std::make_shared<qw::MemorySecretBackend>());
    qw::DependencyContainer::setDefaultRegistrar(qw::registerDefaults);
    QApplication app(argc, argv);
    Test test;
    const int status = QTest::qExec(&test, argc, argv);
    // As the program ends: the tasks awaiting the keychain's worker get their answers.
    qw::KeychainStore::finishSharedBeforeQuit();
    return status;
}
