// The layer check of the configure step (cmake/CheckLayers.cmake) over a small project of two
// libraries: which graphs of links, includes and the document it lets through.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
bool write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}
} // namespace

class LayersTest : public QObject {
    Q_OBJECT
private slots:
    void check_data()
    {
        QTest::addColumn<QByteArray>("layers");   // the document's block
        QTest::addColumn<QByteArray>("linker");   // the library that links (and includes) the other
        QTest::addColumn<QByteArray>("includes"); // what it includes, "": nothing of the other
        QTest::addColumn<QString>("refusal");     // "": configure passes
        QTest::newRow("a link down") << QByteArray("qw_low:\nqw_high: qw_low\n") << QByteArray("high")
                                     << QByteArray("low/Low.h") << QString();
        QTest::newRow("a link up, drawn and included")
            << QByteArray("qw_low: qw_high\nqw_high:\n") << QByteArray("low") << QByteArray("high/High.h")
            << QStringLiteral("qw_low links qw_high upward");
        QTest::newRow("a link the document leaves out")
            << QByteArray("qw_low:\nqw_high:\n") << QByteArray("high") << QByteArray("low/Low.h")
            << QStringLiteral("qw_high links \"qw_low\" but docs/ARCHITECTURE.md draws \"\"");
        QTest::newRow("a link without an include") << QByteArray("qw_low:\nqw_high: qw_low\n") << QByteArray("high")
                                                   << QByteArray() << QStringLiteral("without including any");
    }
    void check()
    {
        QFETCH(QByteArray, layers);
        QFETCH(QByteArray, linker);
        QFETCH(QByteArray, includes);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray other = linker == "high" ? "low" : "high";
        const auto library = [](const QByteArray &name) { return "qw_" + name; };
        const auto header = [](const QByteArray &name) {
            return name + '/' + char(name[0] - 'a' + 'A') + name.mid(1) + ".h";
        };
        QVERIFY(write(dir.filePath(QStringLiteral("docs/ARCHITECTURE.md")), "```layers\n" + layers + "```\n"));
        QVERIFY(write(dir.filePath(QString::fromLatin1("src/" + header(other))), "#pragma once\n"));
        QVERIFY(
            write(dir.filePath(QString::fromLatin1("src/" + header(linker))),
                  includes.isEmpty() ? QByteArray("#pragma once\n") : "#pragma once\n#include \"" + includes + "\"\n"));
        QByteArray lists = "cmake_minimum_required(VERSION 3.25)\nproject(layers LANGUAGES NONE)\n"
                           "set(QW_WERROR ON)\ninclude(\"" QW_CHECK_LAYERS "\")\n";
        for (const QByteArray &name : {QByteArray("low"), QByteArray("high")})
            lists += "add_library(" + library(name) + " INTERFACE)\ntarget_sources(" + library(name) +
                     " INTERFACE ${PROJECT_SOURCE_DIR}/src/" + header(name) + ")\n";
        lists += "target_link_libraries(" + library(linker) + " INTERFACE " + library(other) + ")\n";
        lists += "qw_check_layers(qw_low qw_high)\n";
        QVERIFY(write(dir.filePath(QStringLiteral("CMakeLists.txt")), lists));

        QProcess cmake;
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(QW_CMAKE),
                    {QStringLiteral("-S"), dir.path(), QStringLiteral("-B"), dir.filePath(QStringLiteral("build"))});
        QVERIFY(cmake.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(cmake.readAll());
        if (refusal.isEmpty()) {
            QVERIFY2(cmake.exitCode() == 0, qPrintable(out));
        } else {
            QVERIFY2(cmake.exitCode() != 0, qPrintable(out));
            QVERIFY2(out.simplified().contains(refusal), qPrintable(out));
        }
    }
};

QTEST_GUILESS_MAIN(LayersTest)
#include "tst_layers.moc"
