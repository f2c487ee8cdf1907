// On the test desktop: what the probe sees in a real GTK editor and in the project's Qt fixture.
#include "DesktopSession.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace qw::test;

namespace {
const QString probe = QStringLiteral(QW_AX_PROBE);
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);
constexpr int tolerance = 4;   // pixels between the reported and the drawn selection

bool near(const QRect &a, const QRect &b)
{
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance
           && std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

QJsonValue probeOnce(const QStringList &args = {})
{
    const QList<QJsonValue> lines = jsonLines(run(probe, args));
    return lines.isEmpty() ? QJsonValue(QJsonValue::Undefined) : lines.last();
}
} // namespace

class DesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mousepadSelection();
    void qtFixtureSelection();
    void passwordFieldGivesNothing();
    void ownWindowGivesNothing();

private:
    QTemporaryDir dir;
    QString writeFile(const QString &text);
};

void DesktopTest::initTestCase()
{
    if (!desktopAvailable())
        QSKIP("needs the test desktop (scripts/test-desktop.sh) with the accessibility bus");
}

QString DesktopTest::writeFile(const QString &text)
{
    const QString path = dir.filePath(QStringLiteral("note.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
    return path;
}

void DesktopTest::mousepadSelection()
{
    App editor(QStringLiteral("mousepad"), {writeFile(QStringLiteral("hello brave world\nsecond line\n"))});
    const quint64 window = waitForWindow(editor.pid());
    QVERIFY(window);
    activateWindow(window);
    keys({QStringLiteral("ctrl+Home"), QStringLiteral("ctrl+Right"), QStringLiteral("ctrl+Right"),
          QStringLiteral("ctrl+shift+Left")});

    const QJsonObject info = probeOnce().toObject();
    QCOMPARE(info.value(QStringLiteral("text")).toString(), QStringLiteral("brave"));
    QCOMPARE(info.value(QStringLiteral("applicationBundleId")).toString(), QStringLiteral("org.xfce.mousepad"));
    QCOMPARE(info.value(QStringLiteral("isSelectedText")).toBool(), true);
    QVERIFY(!info.value(QStringLiteral("elementIdentifier")).isNull());

    const QRect reported = selectionRectOfFrame(info.value(QStringLiteral("frame")));
    const QRect drawn = highlightBox(windowGeometry(window));
    QVERIFY2(!drawn.isEmpty(), "no selection highlight on screen");
    QVERIFY2(near(reported, drawn), qPrintable(QStringLiteral("reported %1,%2 %3x%4, drawn %5,%6 %7x%8")
                                                   .arg(reported.x()).arg(reported.y()).arg(reported.width())
                                                   .arg(reported.height()).arg(drawn.x()).arg(drawn.y())
                                                   .arg(drawn.width()).arg(drawn.height())));
}

void DesktopTest::qtFixtureSelection()
{
    App app(fixture, {QStringLiteral("--select"), QStringLiteral("beta")});
    const quint64 window = waitForWindow(app.pid());
    QVERIFY(window);
    activateWindow(window);
    const QStringList sel = app.waitForLine(QStringLiteral("selection ")).split(QLatin1Char(' '));
    QCOMPARE(sel.size(), 4);
    const QRect expected(sel[0].toInt(), sel[1].toInt(), sel[2].toInt(), sel[3].toInt());

    const QJsonObject info = probeOnce().toObject();
    QCOMPARE(info.value(QStringLiteral("text")).toString(), QStringLiteral("beta"));
    // Qt sets no application id on its windows: the WM_CLASS instance stands in.
    QCOMPARE(info.value(QStringLiteral("applicationBundleId")).toString(), QStringLiteral("qw-text-fixture"));
    const QRect reported = selectionRectOfFrame(info.value(QStringLiteral("frame")));
    QVERIFY2(near(reported, expected), qPrintable(QStringLiteral("reported %1,%2 %3x%4, expected %5,%6 %7x%8")
                                                      .arg(reported.x()).arg(reported.y()).arg(reported.width())
                                                      .arg(reported.height()).arg(expected.x()).arg(expected.y())
                                                      .arg(expected.width()).arg(expected.height())));
}

void DesktopTest::passwordFieldGivesNothing()
{
    App app(fixture, {QStringLiteral("--password")});
    const quint64 window = waitForWindow(app.pid());
    QVERIFY(window);
    activateWindow(window);
    QVERIFY(!app.waitForLine(QStringLiteral("password focused")).isNull());
    QTest::qWait(300);
    QVERIFY(probeOnce().isNull());
}

void DesktopTest::ownWindowGivesNothing()
{
    App editor(QStringLiteral("mousepad"), {writeFile(QStringLiteral("hello brave world\n"))});
    const quint64 window = waitForWindow(editor.pid());
    QVERIFY(window);
    activateWindow(window);
    keys({QStringLiteral("ctrl+a")});
    QVERIFY(probeOnce().isObject());
    // The probe's own window in front, with a selection in it: nothing is read from ourselves.
    QVERIFY(probeOnce({QStringLiteral("--own-window")}).isNull());
}

QTEST_MAIN(DesktopTest)
#include "tst_desktop.moc"
