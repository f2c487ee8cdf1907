// The settings file holds identifiers: private from the first write on, also when it was not.
#include "core/PrivateSettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace qw;

namespace {
QTemporaryDir *configHome = nullptr;

unsigned modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}
} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void settingsFileIsPrivate_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("first start: no folder, no file") << "nothing";
        QTest::newRow("folder there, no file") << "folder";
        QTest::newRow("a readable file from an earlier build") << "file 644";
    }

    void settingsFileIsPrivate()
    {
        QFETCH(QString, before);
        const QString organisation =
            QStringLiteral("Org%1").arg(QTest::currentDataTag()).remove(' ').remove(',').remove(':');
        QCoreApplication::setOrganizationName(organisation);
        QCoreApplication::setApplicationName(QStringLiteral("QuillderWaven"));
        const QString folder = configHome->filePath(organisation);
        const QString file = folder + QStringLiteral("/QuillderWaven.conf");
        if (before != QLatin1String("nothing"))
            QVERIFY(QDir().mkpath(folder));
        if (before == QLatin1String("file 644")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\nanalytics_enabled=false\n");
            f.close();
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        QCOMPARE(makeSettingsFilePrivate(), file);
        QCOMPARE(modeOf(file), 0600u);
        if (before == QLatin1String("nothing"))
            QCOMPARE(modeOf(folder), 0700u);
        // Written and saved by QSettings: still private, what was there kept.
        {
            QSettings settings;
            settings.setValue(QStringLiteral("installation_id"), QStringLiteral("id-1"));
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        QCOMPARE(modeOf(file), 0600u);
        QSettings again;
        QCOMPARE(again.value(QStringLiteral("installation_id")).toString(), QStringLiteral("id-1"));
        QCOMPARE(again.value(QStringLiteral("analytics_enabled"), true).toBool(), before != QLatin1String("file 644"));
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    configHome = &dir;
    // Before the first settings object: QSettings reads the folder once.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QCoreApplication app(argc, argv);
    SettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
