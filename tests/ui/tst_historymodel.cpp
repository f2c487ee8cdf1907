// The history's list rows over a real store: a change moves only the rows it names, rows are
// read a page at a time, the spinner row, what screen readers get, and the page's states.
#include "DashboardFakes.h"
#include "support/LogCapture.h"
#include "store/StoreSchema.h"
#include "ui/pages/SuggestionHistoryModel.h"
#include "ui/pages/SuggestionsPageModel.h"
#include "ui/pages/SuggestionsView.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
QList<Suggestion> items(int from, int to) { return historyItems(from, to); }

// Every row signal of the model, one line each: "inserted 3 3", "removed 0 4", "changed 1 1",
// "moved 2 2 to 0", "reset".
QStringList *recordSignals(QAbstractItemModel *model)
{
    auto *log = new QStringList;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [log](const QModelIndex &, int a, int b) {
        *log << QStringLiteral("inserted %1 %2").arg(a).arg(b);
    });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, [log](const QModelIndex &, int a, int b) {
        *log << QStringLiteral("removed %1 %2").arg(a).arg(b);
    });
    QObject::connect(model, &QAbstractItemModel::dataChanged, model, [log](const QModelIndex &a, const QModelIndex &b) {
        *log << QStringLiteral("changed %1 %2").arg(a.row()).arg(b.row());
    });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, model,
                     [log](const QModelIndex &, int a, int b, const QModelIndex &, int to) {
                         *log << QStringLiteral("moved %1 %2 to %3").arg(a).arg(b).arg(to);
                     });
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [log] { *log << QStringLiteral("reset"); });
    QObject::connect(model, &QObject::destroyed, [log] { delete log; });
    return log;
}
} // namespace

class HistoryModelTest : public QObject {
    Q_OBJECT
private slots:
    // One committed change over a history of `stored`: only the rows it names are touched.
    void aChangeTouchesOnlyItsRows_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("rowSignals");
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("storedAfter");
        QTest::newRow("one new, every row read") << 3 << "new 1" << QStringList{"inserted 3 3"} << 4 << qint64(4);
        QTest::newRow("one new, beyond the rows read")
            << 30 << "new 1" << QStringList{} << SuggestionHistoryModel::fetchPageSize << qint64(31);
        QTest::newRow("a page of two") << 3 << "new 2" << QStringList{"inserted 3 4"} << 5 << qint64(5);
        QTest::newRow("update") << 3 << "update 1" << QStringList{"changed 1 1"} << 3 << qint64(3);
        QTest::newRow("update beyond the rows read")
            << 30 << "update 25" << QStringList{} << SuggestionHistoryModel::fetchPageSize << qint64(30);
        QTest::newRow("delete") << 3 << "delete 1" << QStringList{"removed 1 1"} << 2 << qint64(2);
        QTest::newRow("delete beyond the rows read")
            << 30 << "delete 25" << QStringList{} << SuggestionHistoryModel::fetchPageSize << qint64(29);
        QTest::newRow("delete every one") << 5 << "delete all" << QStringList{"removed 0 4"} << 0 << qint64(0);
        QTest::newRow("same uuid saved again") << 3 << "resave 2" << QStringList{"changed 2 2"} << 3 << qint64(3);
    }
    void aChangeTouchesOnlyItsRows()
    {
        QFETCH(int, stored);
        QFETCH(QString, change);
        QFETCH(QStringList, rowSignals);
        QFETCH(int, rows);
        QFETCH(qint64, storedAfter);
        DashboardFixture f;
        awaitTask(f.store->insertAll(items(1, stored)));
        SuggestionHistoryModel model(f.store.get(), &f.sleeper, {});
        f.runOutTime();
        QCOMPARE(model.rowCount(), std::min(stored, SuggestionHistoryModel::fetchPageSize));
        QStringList *log = recordSignals(&model);

        const QStringList words = change.split(QLatin1Char(' '));
        const QString &what = words.first();
        const QList<Suggestion> all = awaitTask(f.store->fetchAll<Suggestion>());
        if (what == QLatin1String("new")) {
            awaitTask(f.store->saveAll(items(stored + 1, stored + words.at(1).toInt())));
        } else if (what == QLatin1String("update")) {
            Suggestion s = all.at(words.at(1).toInt());
            s.model.suggestedText = QStringLiteral("edited");
            awaitTask(f.store->update(s));
        } else if (what == QLatin1String("resave")) {
            Suggestion s = historyItem(words.at(1).toInt() + 1);
            s.model.suggestedText = QStringLiteral("edited");
            awaitTask(f.store->save(s));
        } else if (words.at(1) == QLatin1String("all")) {
            awaitTask(f.store->deleteAllOfType<Suggestion>());
        } else {
            awaitTask(f.store->remove(all.at(words.at(1).toInt())));
        }
        awaitTask(model.settled());

        QCOMPARE(*log, rowSignals);
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(model.storedCount(), storedAfter);
        // The rows read are the stored history's first ones, each once, in order.
        QList<Suggestion> expected = awaitTask(f.store->fetchAll<Suggestion>()).mid(0, rows);
        QCOMPARE(uuidsOf(model.suggestions()), uuidsOf(expected));
        for (int row = 0; row < rows; ++row)
            QCOMPARE(
                model.index(row).data(SuggestionHistoryModel::CardTextsRole).value<SuggestionCardTexts>().suggestedText,
                expected.at(row).model.suggestedText);
        QCOMPARE(model.canFetchMore({}), rows < storedAfter);
    }

    // Rows are read a page at a time, however deep the history; a list view asks for pages only
    // while its end is in view.
    void rowsComeAPageAtATime()
    {
        DashboardFixture f;
        awaitTask(f.store->insertAll(items(1, 1000)));
        SuggestionHistoryModel model(f.store.get(), &f.sleeper, {});
        f.runOutTime();
        QCOMPARE(model.rowCount(), SuggestionHistoryModel::fetchPageSize);
        QCOMPARE(model.storedCount(), qint64(1000));
        QStringList *log = recordSignals(&model);
        model.fetchMore({});
        model.fetchMore({});
        awaitTask(model.settled());
        QCOMPARE(*log, (QStringList{QStringLiteral("inserted 20 39"), QStringLiteral("inserted 40 59")}));
        QCOMPARE(uuidsOf(model.suggestions()), uuidsOf(items(1, 60)));

        SuggestionHistoryModel shown(f.store.get(), &f.sleeper, {});
        QListView view;
        view.setUniformItemSizes(false);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setModel(&shown);
        view.resize(400, 300);
        view.show();
        f.runOutTime();
        QCoreApplication::processEvents();
        QVERIFY(shown.rowCount() <= 2 * SuggestionHistoryModel::fetchPageSize);
        const int before = shown.rowCount();
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        f.runOutTime();
        QCoreApplication::processEvents();
        QVERIFY(shown.rowCount() > before);
        QVERIFY(shown.rowCount() <= before + 2 * SuggestionHistoryModel::fetchPageSize);
    }

    // Damage found beside the window: the store is replaced under the model, which then lists
    // what the new store holds, not the rows of the file set aside.
    void followsTheStoreThatReplacedADamagedOne()
    {
        DashboardFixture f;
        awaitTask(f.store->insertAll(items(1, 50)));
        SuggestionHistoryModel model(f.store.get(), &f.sleeper, {});
        f.runOutTime();
        QCOMPARE(model.rowCount(), SuggestionHistoryModel::fetchPageSize);
        QCOMPARE(model.storedCount(), qint64(50));
        f.store->replaceDamagedFile();
        f.runOutTime();
        awaitTask(model.settled());
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.storedCount(), qint64(0));
        // The new store's rows come in as they are kept.
        awaitTask(f.store->insertAll(items(51, 53)));
        f.runOutTime();
        awaitTask(model.settled());
        QCOMPARE(uuidsOf(model.suggestions()), uuidsOf(items(51, 53)));
    }

    // No read of the list sorts the table (which made opening the page cost time in proportion
    // to the history's size), and only a page walks rows in their order, stopping at its end.
    void readsSearchAnIndex_data()
    {
        QTest::addColumn<QString>("read");
        QTest::newRow("first page and count") << "open";
        QTest::newRow("the page after the rows read") << "fetch";
        QTest::newRow("a new suggestion placed") << "insert";
        QTest::newRow("an edited one placed") << "update";
    }
    void readsSearchAnIndex()
    {
        QFETCH(QString, read);
        DashboardFixture f;
        awaitTask(f.store->insertAll(items(1, 2000)));
        QStringList problems;
        int reads = 0;
        f.store->setQueryPlanObserver([&](const QString &sql, const QStringList &plan) {
            ++reads;
            for (const QString &step : plan)
                if (step.contains(QStringLiteral("TEMP B-TREE")) ||
                    (step.startsWith(QStringLiteral("SCAN")) && !sql.contains(QStringLiteral(" LIMIT "))))
                    problems << sql + QStringLiteral(": ") + step;
        });
        SuggestionHistoryModel model(f.store.get(), &f.sleeper, {});
        awaitTask(model.settled());
        if (read != QLatin1String("open")) {
            problems.clear();
            reads = 0;
        }
        if (read == QLatin1String("fetch")) {
            model.fetchMore({});
        } else if (read == QLatin1String("insert")) {
            awaitTask(f.store->create(historyItem(3000)));
        } else if (read == QLatin1String("update")) {
            Suggestion s = model.suggestions().at(3);
            s.model.suggestedText = QStringLiteral("edited");
            awaitTask(f.store->update(s));
        }
        awaitTask(model.settled());
        f.store->setQueryPlanObserver({});
        QVERIFY(reads > 0);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // The spinner row follows the last card, and only once every stored row is read.
    void spinnerRowAfterTheLastCard_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<bool>("shown");
        QTest::newRow("every row read") << 3 << true << true;
        QTest::newRow("not wanted") << 3 << false << false;
        QTest::newRow("rows left to read") << 30 << true << false;
        QTest::newRow("nothing stored") << 0 << true << false;
    }
    void spinnerRowAfterTheLastCard()
    {
        QFETCH(int, stored);
        QFETCH(bool, wanted);
        QFETCH(bool, shown);
        DashboardFixture f;
        awaitTask(f.store->insertAll(items(1, stored)));
        SuggestionHistoryModel model(f.store.get(), &f.sleeper, {});
        f.runOutTime();
        model.setSpinnerRowWanted(wanted);
        QCOMPARE(model.hasSpinnerRow(), shown);
        QCOMPARE(model.rowCount(), model.cardRows() + (shown ? 1 : 0));
        if (!shown)
            return;
        const QModelIndex spinner = model.spinnerIndex();
        QCOMPARE(spinner.row(), model.cardRows());
        QCOMPARE(spinner.data(SuggestionHistoryModel::RowKindRole).value<SuggestionHistoryModel::RowKind>(),
                 SuggestionHistoryModel::RowKind::spinner);
        // A new suggestion goes in before it, as one row.
        QStringList *log = recordSignals(&model);
        awaitTask(f.store->save(historyItem(stored + 1)));
        awaitTask(model.settled());
        QCOMPARE(*log, QStringList{QStringLiteral("inserted %1 %1").arg(stored)});
        QCOMPARE(model.spinnerIndex().row(), stored + 1);
    }

    // Screen readers get each card's texts from its row, through the list.
    void rowsCarryTheCardsTexts()
    {
        DashboardFixture f;
        f.suggestions->history = items(1, 2);
        SuggestionsView view(f.env());
        view.resize(600, 500);
        view.show();
        f.runOutTime();
        QCOMPARE(view.shownArea(), QStringLiteral("list"));
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view.listView());
        QVERIFY(list);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Suggestion history"));
        QCOMPARE(list->childCount(), 2);
        for (int row = 0; row < 2; ++row) {
            QAccessibleInterface *card = list->child(row);
            QVERIFY(card);
            QCOMPARE(card->text(QAccessible::Name), QStringLiteral("FIX_GRAMMAR, Mousepad"));
            QCOMPARE(card->text(QAccessible::Description),
                     QStringLiteral("Original: original %1\nSuggestion: suggested %1").arg(row + 1));
        }
    }

    // What the page shows after its first load, and the texts of its empty state.
    void pageStates_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("backend");
        QTest::addColumn<bool>("failGroup");
        QTest::addColumn<QString>("area");
        QTest::addColumn<int>("cards");
        QTest::newRow("nothing anywhere") << 0 << 0 << false << "empty" << 0;
        QTest::newRow("a first page, then the rest with the end in view") << 0 << 3 << false << "list" << 3;
        QTest::newRow("all stored") << 3 << 3 << false << "list" << 3;
        QTest::newRow("offline, something stored") << 2 << 0 << true << "list" << 2;
        QTest::newRow("offline, nothing stored") << 0 << 0 << true << "empty" << 0;
    }
    void pageStates()
    {
        QFETCH(int, stored);
        QFETCH(int, backend);
        QFETCH(bool, failGroup);
        QFETCH(QString, area);
        QFETCH(int, cards);
        DashboardFixture f;
        awaitTask(f.store->insertAll(items(1, stored)));
        f.suggestions->history = items(1, backend);
        f.suggestions->failGroup = failGroup;
        LogCapture log;
        SuggestionsView view(f.env());
        view.resize(600, 500);
        view.show();
        f.runOutTime();
        QCOMPARE(view.shownArea(), area);
        QCOMPARE(view.shownCards(), cards);
        QCOMPARE(view.listView()->isVisible(), area == QLatin1String("list"));
        if (area == QLatin1String("empty")) {
            QStringList texts;
            for (const QLabel *label : view.findChildren<QLabel *>())
                if (label->isVisible() && !label->text().isEmpty())
                    texts << label->text();
            QCOMPARE(texts,
                     (QStringList{"No Suggestions", "Start typing in any text field to see writing suggestions."}));
        }
        QCOMPARE(log.linesOf(QStringLiteral("SuggestionsView")).size(), failGroup ? 1 : 0);
    }
};

QTEST_MAIN(HistoryModelTest)
#include "tst_historymodel.moc"
