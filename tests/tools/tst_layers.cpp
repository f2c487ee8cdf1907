// The layer check of the configure step (cmake/CheckLayers.cmake) over a small project of two
// libraries: which graphs of links, includes and the document it lets through.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Makes the parent folders as needed and replaces an existing file. False means that the file
// could not be opened or was cut short. The file is closed on return, so CMake finds the whole
// content later.
bool write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}
} // namespace

// Writes a tiny CMake project for each row, runs the configure step on it and judges the layer
// check by CMake's exit code and message. A row names the library that includes, what it includes,
// whether it links the other library, and what the document draws; check() turns these into the
// document, the headers and a CMakeLists.txt. Every row gets a fresh folder, so no CMake cache
// carries over from one to the next.
class LayersTest : public QObject {
    Q_OBJECT
private slots:
    void check_data()
    {
        QTest::addColumn<QByteArray>("layers");   // the document's block
        QTest::addColumn<QByteArray>("linker");   // the library that includes (and links) the other
        QTest::addColumn<QByteArray>("includes"); // what it includes, as written; "": nothing of the other
        QTest::addColumn<bool>("links");          // whether it links the other
        QTest::addColumn<QString>("refusal");     // "": configure passes
        // Each line names a library and, after the colon, the libraries it may link. Here the high
        // one may link the low one; in the next block neither may link the other.
        const QByteArray down("qw_low:\nqw_high: qw_low\n");
        const QByteArray apart("qw_low:\nqw_high:\n");
        // The plain good case: document, link and include all agree. The rows after it mostly
        // break one of the three.
        QTest::newRow("a link down") << down << QByteArray("high") << QByteArray("\"low/Low.h\"") << true << QString();
        QTest::newRow("a link up, drawn and included")
            << QByteArray("qw_low: qw_high\nqw_high:\n") << QByteArray("low") << QByteArray("\"high/High.h\"") << true
            << QStringLiteral("qw_low links qw_high upward");
        QTest::newRow("a link the document leaves out")
            << apart << QByteArray("high") << QByteArray("\"low/Low.h\"") << true
            << QStringLiteral("qw_high links \"qw_low\" but docs/ARCHITECTURE.md draws \"\"");
        QTest::newRow("a link without an include")
            << down << QByteArray("high") << QByteArray() << true << QStringLiteral("without including any");
        QTest::newRow("an include without a link")
            << apart << QByteArray("high") << QByteArray("\"low/Low.h\"") << false
            << QStringLiteral("qw_high includes low/Low.h (qw_low) in src/high/High.h without linking qw_low");
        // A relative include names the folder it leads to, as the compiler reads it.
        QTest::newRow("a relative include, linked")
            << down << QByteArray("high") << QByteArray("\"../low/Low.h\"") << true << QString();
        QTest::newRow("a relative include without a link")
            << apart << QByteArray("high") << QByteArray("\"../low/Low.h\"") << false
            << QStringLiteral("qw_high includes ../low/Low.h (qw_low) in src/high/High.h without linking qw_low");
        // Seen from src/high, the path leads back to src/high/Other.h, so it needs no link
        // although it starts by leaving the folder.
        QTest::newRow("a relative include of its own folder")
            << apart << QByteArray("high") << QByteArray("\"../high/Other.h\"") << false << QString();
        QTest::newRow("an angle include, linked")
            << down << QByteArray("high") << QByteArray("<low/Low.h>") << true << QString();
        QTest::newRow("an angle include without a link")
            << apart << QByteArray("high") << QByteArray("<low/Low.h>") << false
            << QStringLiteral("qw_high includes low/Low.h (qw_low) in src/high/High.h without linking qw_low");
        // The project has no src/low/stdio.h, so the folder's name alone must not make this an
        // include of qw_low.
        QTest::newRow("an angle include of a system header named like a folder")
            << apart << QByteArray("high") << QByteArray("<low/stdio.h>") << false << QString();
    }
    void check()
    {
        QFETCH(QByteArray, layers);
        QFETCH(QByteArray, linker);
        QFETCH(QByteArray, includes);
        QFETCH(bool, links);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray other = linker == "high" ? "low" : "high";
        const auto library = [](const QByteArray &name) { return "qw_" + name; };
        // Turns "low" into "low/Low.h": 'l' - 'a' + 'A' is 'L'. This holds only for names that
        // start with a small ASCII letter.
        const auto header = [](const QByteArray &name) {
            return name + '/' + char(name[0] - 'a' + 'A') + name.mid(1) + ".h";
        };
        QVERIFY(write(dir.filePath(QStringLiteral("docs/ARCHITECTURE.md")), "```layers\n" + layers + "```\n"));
        QVERIFY(write(dir.filePath(QString::fromLatin1("src/" + header(other))), "#pragma once\n"));
        QVERIFY(write(dir.filePath(QString::fromLatin1("src/" + header(linker))),
                      includes.isEmpty() ? QByteArray("#pragma once\n") : "#pragma once\n#include " + includes + "\n"));
        // Gives the row that includes its own folder a real file to lead to; it is written for
        // every row and does no harm in the others.
        QVERIFY(write(dir.filePath(QString::fromLatin1("src/" + linker + "/Other.h")), "#pragma once\n"));
        // With no languages the configure step looks for no compiler, and interface libraries need
        // nothing built.
        QByteArray lists = "cmake_minimum_required(VERSION 3.25)\nproject(layers LANGUAGES NONE)\n"
                           "set(QW_WERROR ON)\ninclude(\"" QW_CHECK_LAYERS "\")\n";
        for (const QByteArray &name : {QByteArray("low"), QByteArray("high")})
            lists += "add_library(" + library(name) + " INTERFACE)\ntarget_sources(" + library(name) +
                     " INTERFACE ${PROJECT_SOURCE_DIR}/src/" + header(name) + ")\n";
        // Comes after both add_library calls, because CMake refuses to link to a target that it
        // has not yet been told of.
        if (links)
            lists += "target_link_libraries(" + library(linker) + " INTERFACE " + library(other) + ")\n";
        // The lower library is named first. A link from low to high is refused even when the
        // document draws it, as the row "a link up" expects.
        lists += "qw_check_layers(qw_low qw_high)\n";
        QVERIFY(write(dir.filePath(QStringLiteral("CMakeLists.txt")), lists));

        QProcess cmake;
        // Status lines and errors arrive on different streams; merged, one search covers both.
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(QW_CMAKE),
                    {QStringLiteral("-S"), dir.path(), QStringLiteral("-B"), dir.filePath(QStringLiteral("build"))});
        QVERIFY(cmake.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(cmake.readAll());
        if (refusal.isEmpty()) {
            QVERIFY2(cmake.exitCode() == 0, qPrintable(out));
        } else {
            QVERIFY2(cmake.exitCode() != 0, qPrintable(out));
            // CMake wraps and indents long messages. simplified() turns each run of white space
            // into one space, so a refusal broken over two lines is still found; the expected
            // texts must use single spaces for this.
            QVERIFY2(out.simplified().contains(refusal), qPrintable(out));
        }
    }
};

QTEST_GUILESS_MAIN(LayersTest)
#include "tst_layers.moc"
