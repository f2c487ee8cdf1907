// What a screen reader running all along is told as widgets join and leave the tree
// (kit::followAccessibleTree): each page put in once, its inside not again; a widget deleted
// later, at once through deleteAnnounced, or moved, while its interface is still whole (Qt's
// bridge drops an announcement of an invalid one); a window as it is first shown; our windows
// as frames, a window parked off every screen neither showing nor visible.
#include "ui/kit/AccessibleTree.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

using namespace qw;

namespace {

struct Told {
    QAccessible::Event type;
    QString name; // the object's name
    bool whole;   // valid, with a parent: what the bridge needs to send it
    bool operator==(const Told &o) const { return type == o.type && name == o.name && whole == o.whole; }
};

QList<Told> &told()
{
    static QList<Told> list;
    return list;
}

void record(QAccessibleEvent *event)
{
    const QAccessible::Event type = event->type();
    if (type != QAccessible::ObjectCreated && type != QAccessible::ObjectDestroyed && type != QAccessible::ObjectShow &&
        type != QAccessible::ObjectHide)
        return;
    QAccessibleInterface *iface = event->accessibleInterface();
    const QObject *object = event->object();
    told().append({type, object ? object->objectName() : QString(), iface && iface->isValid() && iface->parent()});
}

QWidget *page(const QString &name, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    auto *column = new QVBoxLayout(w);
    auto *button = new QPushButton(QStringLiteral("Go"), w);
    button->setObjectName(name + QStringLiteral("-button"));
    column->addWidget(button);
    auto *label = new QLabel(QStringLiteral("Text"), w);
    label->setObjectName(name + QStringLiteral("-label"));
    column->addWidget(label);
    return w;
}

// What was told of these kinds since the last call, the event loop turned once first.
QList<Told> toldNow(std::initializer_list<QAccessible::Event> kinds)
{
    QTest::qWait(1);
    QCoreApplication::processEvents();
    QList<Told> out;
    for (const Told &t : std::exchange(told(), {}))
        if (std::find(kinds.begin(), kinds.end(), t.type) != kinds.end())
            out.append(t);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(QList<Told>)

class AccessibleTreeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QAccessible::setActive(true);
        QAccessible::installUpdateHandler(&record);
        kit::followAccessibleTree();
    }

    void eachChangeOfTheTreeIsTold_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<Told>>("expected");
        const auto created = QAccessible::ObjectCreated;
        const auto destroyed = QAccessible::ObjectDestroyed;
        QTest::newRow("page put in") << "put in" << QList<Told>{{created, "next", true}};
        QTest::newRow("page deleted later") << "deleteLater" << QList<Told>{{destroyed, "first", true}};
        QTest::newRow("page deleted at once") << "deleteAnnounced" << QList<Told>{{destroyed, "first", true}};
        QTest::newRow("page moved") << "moved" << QList<Told>{{destroyed, "first", true}, {created, "first", true}};
        QTest::newRow("button added to a shown page") << "button" << QList<Told>{{created, "added", true}};
    }
    void eachChangeOfTheTreeIsTold()
    {
        QFETCH(QString, change);
        QFETCH(QList<Told>, expected);
        QWidget window;
        window.setObjectName(QStringLiteral("window"));
        auto *column = new QVBoxLayout(&window);
        QWidget *first = page(QStringLiteral("first"), &window);
        column->addWidget(first);
        auto *other = new QWidget(&window);
        other->setObjectName(QStringLiteral("other"));
        column->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        toldNow({});
        if (change == QLatin1String("put in")) {
            QWidget *next = page(QStringLiteral("next"), &window);
            column->addWidget(next);
            next->show();
        } else if (change == QLatin1String("deleteLater")) {
            first->deleteLater();
        } else if (change == QLatin1String("deleteAnnounced")) {
            kit::deleteAnnounced(first);
        } else if (change == QLatin1String("moved")) {
            first->setParent(other);
        } else {
            auto *added = new QPushButton(QStringLiteral("More"), first);
            added->setObjectName(QStringLiteral("added"));
            first->layout()->addWidget(added);
            added->show();
        }
        QCOMPARE(toldNow({QAccessible::ObjectCreated, QAccessible::ObjectDestroyed}), expected);
    }

    void windowsAreFramesShowingOnlyOnAScreen()
    {
        QWidget main;
        main.setWindowTitle(QStringLiteral("Main"));
        main.resize(200, 100);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&main);
        QCOMPARE(iface->role(), QAccessible::Window);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Main"));

        // As the program's floating windows: placed by the program, not the window manager.
        QWidget floating(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        floating.setObjectName(QStringLiteral("floating"));
        floating.setGeometry(-10000, -10000, 50, 50);
        toldNow({});
        floating.show();
        QVERIFY(QTest::qWaitForWindowExposed(&floating) || floating.isVisible());
        QAccessibleInterface *f = QAccessible::queryAccessibleInterface(&floating);
        QCOMPARE(f->role(), QAccessible::Window);
        QVERIFY(f->state().invisible);
        QVERIFY(f->state().offscreen);
        // Shown parked: Qt's "showing" is taken back.
        QList<Told> shown = toldNow({QAccessible::ObjectCreated, QAccessible::ObjectShow, QAccessible::ObjectHide});
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.last().type, QAccessible::ObjectHide);
        QVERIFY(shown.contains(Told{QAccessible::ObjectCreated, QStringLiteral("floating"), true}));

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        floating.move(screen.topLeft() + QPoint(10, 10));
        QTRY_VERIFY(!f->state().invisible);
        QVERIFY(!f->state().offscreen);
        QCOMPARE(toldNow({QAccessible::ObjectShow, QAccessible::ObjectHide}),
                 (QList<Told>{{QAccessible::ObjectShow, QStringLiteral("floating"), true}}));
        floating.move(-10000, -10000);
        QTRY_VERIFY(f->state().invisible);
        QCOMPARE(toldNow({QAccessible::ObjectShow, QAccessible::ObjectHide}),
                 (QList<Told>{{QAccessible::ObjectHide, QStringLiteral("floating"), true}}));
    }
};

QTEST_MAIN(AccessibleTreeTest)
#include "tst_accessibletree.moc"
