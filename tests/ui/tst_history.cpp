// The suggestion history: paging over fakes and a real store, and its page's widgets.
#include "DashboardFakes.h"
#include "support/LogCapture.h"
#include "ui/pages/SuggestionCardDelegate.h"
#include "ui/pages/SuggestionsPageModel.h"
#include "ui/pages/SuggestionsView.h"
#include "ui/kit/Palette.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtMath>
#include <QTest>

#include <memory>

using namespace qw;
using namespace qw::test;

namespace {
QList<Suggestion> items(int from, int to) { return historyItems(from, to); }

QStringList labelTexts(const QWidget &w)
{
    QStringList out;
    for (const QLabel *label : w.findChildren<QLabel *>())
        if (!label->text().isEmpty())
            out << label->text();
    return out;
}

// A device that keeps the texts painted on it, in order, and draws nothing.
class TextRecorder final : public QPaintDevice {
public:
    explicit TextRecorder(QSize size) : m_size(size) {}
    ~TextRecorder() override { Q_ASSERT(!paintingActive()); }
    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QStringList &texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    struct Engine final : QPaintEngine {
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
        Type type() const override { return User; }
        QStringList texts;
    };
    QSize m_size;
    mutable Engine m_engine;
};

QString repeated(const QString &piece, int length)
{
    QString out;
    while (out.size() < length)
        out += piece;
    return out.left(length);
}
// The history page shown at its usual size over `count` stored suggestions, its loading done;
// null when the window never showed.
std::unique_ptr<SuggestionsView> shownOver(DashboardFixture &f, int count)
{
    awaitTask(f.store->saveAll(items(1, count)));
    f.suggestions->groupCount = count;
    auto view = std::make_unique<SuggestionsView>(f.env());
    view->resize(600, 700);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    f.runOutTime();
    return view;
}

} // namespace

class HistoryTest : public QObject {
    Q_OBJECT
private slots:
    // One run: the page is shown, the first load ends, the end of the list comes into view
    // once and stays there, and time runs out.
    void paging_data()
    {
        QTest::addColumn<int>("backend");
        QTest::addColumn<int>("storedBefore");
        QTest::addColumn<int>("groupCount"); // -1: the backend's size
        QTest::addColumn<int>("emptyFrom");
        QTest::addColumn<int>("failFrom");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("spinnerRow");

        QTest::newRow("progress pages on while the end is in view")
            << 5 << 0 << -1 << -1 << -1
            << QStringList{"group", "types", "load 0 2", "group", "load 2 2", "group", "load 4 1"} << 5 << false;
        QTest::newRow("no progress waits for the row")
            << 5 << 0 << -1 << 2 << -1 << QStringList{"group", "types", "load 0 2", "group", "load 2 2"} << 2 << true;
        QTest::newRow("failure waits for the row")
            << 5 << 0 << -1 << -1 << 2 << QStringList{"group", "types", "load 0 2", "group", "load 2 2"} << 2 << true;
        QTest::newRow("total already stored") << 3 << 3 << -1 << -1 << -1 << QStringList{"group"} << 3 << false;
        QTest::newRow("one short restarts with one")
            << 7 << 6 << -1 << -1 << -1
            << QStringList{"group", "types", "load 0 1", "group", "load 1 2", "group", "load 3 2", "group", "load 5 2"}
            << 7 << false;
        QTest::newRow("empty group") << 0 << 2 << 0 << -1 << -1 << QStringList{"group"} << 2 << false;
        QTest::newRow("first page brings nothing")
            << 4 << 2 << -1 << 0 << -1 << QStringList{"group", "types", "load 0 2"} << 0 << false;
    }
    void paging()
    {
        QFETCH(int, backend);
        QFETCH(int, storedBefore);
        QFETCH(int, groupCount);
        QFETCH(int, emptyFrom);
        QFETCH(int, failFrom);
        QFETCH(QStringList, calls);
        QFETCH(int, shown);
        QFETCH(bool, spinnerRow);
        DashboardFixture f;
        f.suggestions->history = items(1, backend);
        if (groupCount >= 0)
            f.suggestions->groupCount = groupCount;
        f.suggestions->emptyFrom = emptyFrom;
        f.suggestions->failLoadFrom = failFrom;
        awaitTask(f.store->saveAll(items(1, storedBefore)));

        SuggestionsPageModel model(f.suggestions, f.store.get(), &f.sleeper);
        QVERIFY(model.isLoading());
        model.start();
        f.runOutTime();
        QVERIFY(!model.isLoading());
        model.setSpinnerRowVisible(model.showsSpinnerRow());
        f.runOutTime();

        QCOMPARE(f.suggestions->calls, calls);
        QCOMPARE(uuidsOf(model.suggestions()), uuidsOf(items(1, shown))); // each once, in order
        QCOMPARE(model.showsSpinnerRow(), spinnerRow);
        QVERIFY(!model.isLoadingNextPage());

        // A row that stays in view asks nothing more; leaving and coming back asks again.
        f.suggestions->calls.clear();
        model.setSpinnerRowVisible(true);
        f.runOutTime();
        QCOMPARE(f.suggestions->calls, QStringList());
        model.setSpinnerRowVisible(false);
        model.setSpinnerRowVisible(true);
        f.runOutTime();
        QCOMPARE(f.suggestions->calls.isEmpty(), !spinnerRow);
    }

    void pauseKeepsASecondLoadOut()
    {
        DashboardFixture f;
        f.suggestions->history = items(1, 9);
        SuggestionsPageModel model(f.suggestions, f.store.get(), &f.sleeper);
        model.start();
        f.runOutTime();
        f.suggestions->calls.clear();
        model.setSpinnerRowVisible(true);
        drainEvents();
        QVERIFY(model.isLoadingNextPage());
        const auto pending = f.sleeper.pendingDurations();
        QVERIFY(std::find(pending.begin(), pending.end(), std::chrono::milliseconds(300)) != pending.end());
        // In and out of view during the pause: nothing starts.
        model.setSpinnerRowVisible(false);
        model.setSpinnerRowVisible(true);
        drainEvents();
        QCOMPARE(f.suggestions->calls, (QStringList{"group", "load 2 2"}));
        // Out of view when the pause ends: paging stops there.
        model.setSpinnerRowVisible(false);
        f.runOutTime();
        QCOMPARE(f.suggestions->calls, (QStringList{"group", "load 2 2"}));
        QCOMPARE(model.suggestions().size(), 4);
        QVERIFY(model.showsSpinnerRow());
    }

    // The total is the default group's, as the loads got it: 0 until one succeeded, whatever
    // groups the store holds.
    void totalComesFromTheLoads()
    {
        DashboardFixture f;
        awaitTask(f.store->saveAll(items(1, 2)));
        SuggestionGroupModel other;
        other.uuid = QStringLiteral("OTHER");
        other.title = QStringLiteral("zzz");
        other.suggestionCount = 40;
        awaitTask(f.store->save(SuggestionGroup(other)));
        f.suggestions->failGroup = true;
        LogCapture log;
        {
            SuggestionsPageModel model(f.suggestions, f.store.get(), &f.sleeper);
            model.start();
            f.runOutTime();
            QCOMPARE(model.totalSuggestionCount(), 0);
            QCOMPARE(model.suggestions().size(), 2);
            QVERIFY(!model.showsSpinnerRow());
            QCOMPARE(log.linesOf(QStringLiteral("SuggestionsView")),
                     QStringList{"Error fetching user details Connection failed: offline"});
        }
        f.suggestions->failGroup = false;
        f.suggestions->history = items(1, 3);
        SuggestionsPageModel model(f.suggestions, f.store.get(), &f.sleeper);
        model.start();
        f.runOutTime();
        QCOMPARE(model.totalSuggestionCount(), 3);
        QVERIFY(model.showsSpinnerRow());
    }

    void errorLinesCarryStatusNotBody()
    {
        DashboardFixture f;
        f.suggestions->history = items(1, 4);
        f.suggestions->failLoadFrom = 2;
        LogCapture log;
        SuggestionsPageModel model(f.suggestions, f.store.get(), &f.sleeper);
        model.start();
        f.runOutTime();
        model.setSpinnerRowVisible(true);
        f.runOutTime();
        const QStringList lines = log.linesOf(QStringLiteral("SuggestionsView"));
        QCOMPARE(lines, QStringList{"Error fetching next page [503] Service Unavailable"});
        QVERIFY(!lines.join(QString()).contains(QStringLiteral("body text")));
    }

    void typeNamesFollowTheSortOrder()
    {
        DashboardFixture f;
        auto type = [](QString uuid, QString key, QString name, qint64 order) {
            SuggestionTypeModel m;
            m.uuid = std::move(uuid);
            m.typeKey = std::move(key);
            m.name = std::move(name);
            m.sortOrder = order;
            return SuggestionType(m);
        };
        awaitTask(
            f.store->saveAll(QList<SuggestionType>{type("b", "TONE", "Second", 2), type("a", "TONE", "First", 1)}));
        SuggestionsPageModel model(f.suggestions, f.store.get(), &f.sleeper);
        f.runOutTime();
        QCOMPARE(model.suggestionName(QStringLiteral("TONE")), QStringLiteral("First"));
        QCOMPARE(model.suggestionName(QStringLiteral("UNKNOWN")), QStringLiteral("UNKNOWN"));
    }

    // The history list paints its card's texts as they are: the type's key where it has no
    // name, markup as typed, an empty application as nothing.
    void cardShowsTextsAsTheyAre()
    {
        DashboardFixture f;
        Suggestion s = historyItem(1, QStringLiteral("NO_SUCH_TYPE"));
        s.model.originalText = QStringLiteral("<b>%1</b> &amp;");
        s.model.suggestedText = QStringLiteral("Original");
        s.model.application = QString();
        f.suggestions->history = {s};
        SuggestionsView view(f.env());
        view.resize(500, 400);
        view.show();
        f.runOutTime();
        QCOMPARE(view.shownCards(), 1);
        TextRecorder drawn(view.size());
        view.render(&drawn);
        // The caption and the text both say "Original".
        QCOMPARE(drawn.texts(), (QStringList{QStringLiteral("NO_SUCH_TYPE"), QStringLiteral("Original"),
                                             QStringLiteral("<b>%1</b> &amp;"), QStringLiteral("Suggestion"),
                                             QStringLiteral("Original")}));
        // Drawn as plain text: the markup is in the lines as typed.
        auto *delegate = qobject_cast<SuggestionCardDelegate *>(view.listView()->itemDelegate());
        QVERIFY(delegate);
        const auto texts =
            view.model()->history()->index(0).data(SuggestionHistoryModel::CardTextsRole).value<SuggestionCardTexts>();
        const SuggestionCardLayout &layout = delegate->layoutOf(texts);
        QCOMPARE(layout.original.lines, QStringList{QStringLiteral("<b>%1</b> &amp;")});
        QCOMPARE(layout.application.shown, QString());
    }

    // Each text wraps inside its box and the card grows with it: every line fits the box, the
    // lines together are the whole text, and the card is as tall as its blocks.
    void cardWrapsItsTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("minimumLines");
        const QString words = repeated(QStringLiteral("the quarterly report needs a clearer summary "), 600);
        const QString unbroken = QStringLiteral("https://example.invalid/") + QString(576, QLatin1Char('x'));
        const QString lines = QStringLiteral("Dear team,\n\nthe meeting moves\nto thursday\n\nthanks");
        QTest::newRow("short, wide") << QStringLiteral("Please send the report.") << 600 << 1;
        QTest::newRow("600 characters, wide") << words << 600 << 6;
        QTest::newRow("600 characters, narrow") << words << 240 << 20;
        QTest::newRow("one unbroken run") << unbroken << 400 << 8;
        QTest::newRow("several lines") << lines << 600 << 6;
        QTest::newRow("several lines, CR LF")
            << QString(lines).replace(QStringLiteral("\n"), QStringLiteral("\r\n")) << 600 << 6;
        QTest::newRow("empty keeps its box") << QString() << 600 << 1;
    }
    void cardWrapsItsTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, minimumLines);
        const SuggestionCardTexts texts{QStringLiteral("Fix Grammar"), QStringLiteral("Mousepad"), text,
                                        QStringLiteral("Short.")};
        const SuggestionCardLayout layout = SuggestionCardLayout::forWidth(texts, width);
        const QFontMetricsF body(SuggestionCardLayout::bodyFont());
        QVERIFY2(layout.original.lines.size() >= minimumLines,
                 qPrintable(QString::number(layout.original.lines.size())));
        for (const QString &line : layout.original.lines)
            QVERIFY2(body.horizontalAdvance(line.trimmed()) <= layout.original.text.width() + 0.5, qPrintable(line));
        QString joined = layout.original.lines.join(QLatin1Char('\n'));
        QString expected = text;
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Breaks at spaces keep the space at the end of the line before.
        QCOMPARE(joined.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
                 expected.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')));
        QVERIFY(layout.original.box.height() >= layout.original.lines.size() * body.lineSpacing());
        QVERIFY(layout.original.box.contains(layout.original.text));
        QVERIFY(layout.suggestion.box.top() > layout.original.box.bottom());
        QCOMPARE(layout.height, qCeil(layout.suggestion.box.bottom() + SuggestionCardLayout::padding));
    }

    // Each text's box shows its tint at a tenth of its strength over the card's background.
    void boxesAreTintedOverTheCard()
    {
        const SuggestionCardLayout layout = SuggestionCardLayout::forWidth({}, 400);
        QImage card(400, int(layout.height), QImage::Format_ARGB32_Premultiplied);
        card.fill(Qt::transparent);
        QPainter painter(&card);
        paintSuggestionCard(painter, QPointF(0, 0), layout);
        painter.end();
        for (const auto &[box, tint] : {std::pair{layout.original.box, kit::palette::systemRed()},
                                        std::pair{layout.suggestion.box, kit::palette::systemGreen()}}) {
            QImage expected(1, 1, QImage::Format_ARGB32_Premultiplied);
            expected.fill(kit::palette::controlBackground());
            QColor translucent = tint;
            translucent.setAlphaF(SuggestionCardLayout::tintOpacity);
            QPainter over(&expected);
            over.fillRect(0, 0, 1, 1, translucent);
            over.end();
            const QColor want = expected.pixelColor(0, 0);
            const QColor got = card.pixelColor(box.center().toPoint());
            QVERIFY2(qAbs(got.red() - want.red()) <= 1 && qAbs(got.green() - want.green()) <= 1 &&
                         qAbs(got.blue() - want.blue()) <= 1 && got.alpha() == 255,
                     qPrintable(got.name(QColor::HexArgb) + QLatin1Char(' ') + want.name(QColor::HexArgb)));
        }
    }

    // In the history page the card takes the height its texts need at the page's width, and
    // again after the page is resized narrower and wider.
    void cardGrowsInThePageAndAfterResizing()
    {
        DashboardFixture f;
        Suggestion s = historyItem(1);
        s.model.originalText = repeated(QStringLiteral("the figures should match the appendix "), 600);
        s.model.suggestedText = QStringLiteral("First line\nsecond line\nthird line");
        f.suggestions->history = {s};
        SuggestionsView view(f.env());
        view.resize(700, 500);
        view.show();
        f.runOutTime();
        QCOMPARE(view.shownCards(), 1);
        // The card is painted in the list's first row, laid out from its texts at the row's width.
        const auto texts =
            view.model()->history()->index(0).data(SuggestionHistoryModel::CardTextsRole).value<SuggestionCardTexts>();
        for (int width : {700, 360, 900}) {
            view.resize(width, 500);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            const QRect card = view.cardRect(0);
            const SuggestionCardLayout layout = SuggestionCardLayout::forWidth(texts, card.width());
            QCOMPARE(card.width(), view.scrollArea()->viewport()->width());
            QCOMPARE(card.height(), int(layout.height));
            QVERIFY(layout.original.lines.size() > 3);
            QCOMPARE(layout.suggestion.lines.size(), 3);
            // The list ends with its card: no room kept for the card at its narrowest.
            QScrollBar *bar = view.scrollArea()->verticalScrollBar();
            const int contentHeight = bar->maximum() + view.scrollArea()->viewport()->height();
            const int cardBottom = card.bottom() + 1 + bar->value();
            QVERIFY2(contentHeight <= qMax(view.scrollArea()->viewport()->height(), cardBottom + 1),
                     qPrintable(QStringLiteral("%1 %2").arg(contentHeight).arg(cardBottom)));
        }
    }

    // A long list keeps what it laid out: once the layouts kept for painting are full, one
    // goes for each new one (the others stay), and asking every row's height again, as the
    // list does whenever a page of rows comes in, lays out no card a second time.
    void layoutsStayWhenTheCacheIsFull()
    {
        QListView list;
        list.resize(600, 400);
        SuggestionCardDelegate delegate(&list, 20);
        const int cards = int(SuggestionCardDelegate::cachedLayouts) * 2;
        QStandardItemModel model;
        QList<SuggestionCardTexts> texts;
        for (int i = 0; i < cards; ++i) {
            texts.append({QStringLiteral("Type"), QStringLiteral("Editor"), QStringLiteral("original %1").arg(i),
                          QStringLiteral("suggestion %1").arg(i)});
            auto *item = new QStandardItem;
            item->setData(QVariant::fromValue(texts.last()), SuggestionHistoryModel::CardTextsRole);
            item->setData(QVariant::fromValue(SuggestionHistoryModel::RowKind::card),
                          SuggestionHistoryModel::RowKindRole);
            model.appendRow(item);
        }
        const QStyleOptionViewItem option;
        QList<int> heights;
        for (int row = 0; row < cards; ++row)
            heights.append(delegate.sizeHint(option, model.index(row, 0)).height());
        QCOMPARE(delegate.layoutsMade(), qint64(cards));
        for (int pass = 0; pass < 2; ++pass)
            for (int row = 0; row < cards; ++row)
                QCOMPARE(delegate.sizeHint(option, model.index(row, 0)).height(), heights.at(row));
        QCOMPARE(delegate.layoutsMade(), qint64(cards));

        // The painting side: the cache full of the last half, one more card evicts one entry only.
        const qint64 made = delegate.layoutsMade();
        delegate.layoutOf(texts.first()); // not kept any more: laid out, the oldest one goes
        QCOMPARE(delegate.layoutsMade(), made + 1);
        for (int i = cards - 1; i > cards / 2; --i)
            QCOMPARE(delegate.layoutOf(texts.at(i)).height, qreal(heights.at(i) - SuggestionCardDelegate::rowSpacing));
        QCOMPARE(delegate.layoutOf(texts.first()).height, qreal(heights.first()));
        QCOMPARE(delegate.layoutsMade(), made + 1);
    }

    // What the list keeps for its cards (layouts, heights) never outlives what they show: after
    // each change every card is as tall as a fresh layout of its current texts at the list's
    // width, and paints the texts of that fresh layout.
    void cardsFollowWhatTheyShow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("an edited text") << "edit";
        QTest::newRow("a deleted card") << "delete";
        QTest::newRow("a renamed type") << "rename";
        QTest::newRow("narrower") << "narrower";
        QTest::newRow("wider") << "wider";
        QTest::newRow("the application's font") << "font";
    }
    void cardsFollowWhatTheyShow()
    {
        QFETCH(QString, change);
        DashboardFixture f;
        auto type = [](const QString &name) {
            SuggestionTypeModel m;
            m.uuid = QStringLiteral("t-1");
            m.typeKey = QStringLiteral("FIX_GRAMMAR");
            m.name = name;
            m.sortOrder = 1;
            return SuggestionType(m);
        };
        awaitTask(f.store->save(type(QStringLiteral("Fix Grammar"))));
        QList<Suggestion> stored = items(1, 4);
        stored[1].model.originalText = repeated(QStringLiteral("the figures should match the appendix "), 1500);
        awaitTask(f.store->saveAll(stored));
        stored = awaitTask(f.store->fetchAll<Suggestion>()); // with their identities
        f.suggestions->groupCount = int(stored.size());
        SuggestionsView view(f.env());
        view.resize(620, 2000);
        view.show();
        f.runOutTime();
        QCOMPARE(view.shownCards(), 4);
        // Every card in view, no scroll bar to come or go: only the change itself can alter the
        // width, and every card is painted.
        QVERIFY(!view.scrollArea()->verticalScrollBar()->isVisible());

        // Fresh layouts of what the store holds now, at the width the cards have.
        auto fresh = [&] {
            QList<SuggestionCardLayout> out;
            for (const Suggestion &s : awaitTask(f.store->fetchAll<Suggestion>()))
                out.append(
                    SuggestionCardLayout::forWidth({view.model()->suggestionName(s.model.suggestionType),
                                                    s.model.application, s.model.originalText, s.model.suggestedText},
                                                   view.scrollArea()->viewport()->width()));
            return out;
        };
        auto paintedTexts = [&](const QList<SuggestionCardLayout> &layouts) {
            TextRecorder drawn(view.size());
            QPainter painter(&drawn);
            for (int row = 0; row < layouts.size(); ++row)
                paintSuggestionCard(painter, QPointF(0, 0), layouts.at(row));
            painter.end();
            return drawn.texts();
        };
        auto heights = [](const QList<SuggestionCardLayout> &layouts) {
            QList<int> out;
            for (const SuggestionCardLayout &layout : layouts)
                out << int(layout.height);
            return out;
        };
        const QList<SuggestionCardLayout> before = fresh();

        const QFont applicationFont = QApplication::font();
        auto restoreFont = qScopeGuard([&] { QApplication::setFont(applicationFont); });
        if (change == QLatin1String("edit")) {
            Suggestion s = stored.at(2);
            s.model.originalText = repeated(QStringLiteral("a much longer text than before "), 1800);
            awaitTask(f.store->update(s));
        } else if (change == QLatin1String("delete")) {
            awaitTask(f.store->remove(stored.at(0)));
        } else if (change == QLatin1String("rename")) {
            awaitTask(f.store->save(type(QStringLiteral("Grammar and Spelling"))));
        } else if (change == QLatin1String("narrower")) {
            view.resize(420, 2000);
        } else if (change == QLatin1String("wider")) {
            view.resize(900, 2000);
        } else {
            QFont wide = applicationFont;
            wide.setLetterSpacing(QFont::AbsoluteSpacing, 2);
            QApplication::setFont(wide);
        }
        f.runOutTime();
        QCoreApplication::processEvents(); // the list's layout of its rows, posted

        const QList<SuggestionCardLayout> after = fresh();
        // The change shows: an old layout would be caught.
        QVERIFY(heights(after) != heights(before) || paintedTexts(after) != paintedTexts(before));
        QCOMPARE(view.shownCards(), int(after.size()));
        QVERIFY(!view.scrollArea()->verticalScrollBar()->isVisible());
        QList<int> shownHeights;
        for (int row = 0; row < view.shownCards(); ++row)
            shownHeights << view.cardRect(row).height();
        QCOMPARE(shownHeights, heights(after));
        TextRecorder drawn(view.size());
        view.render(&drawn);
        QCOMPARE(drawn.texts(), paintedTexts(after));
    }

    // A step of the wheel moves what the list shows and paints only the strip that comes into
    // view, not every card in view again.
    void scrollingPaintsOnlyWhatComesIntoView()
    {
        DashboardFixture f;
        const std::unique_ptr<SuggestionsView> shown = shownOver(f, 12);
        QVERIFY(shown);
        SuggestionsView &view = *shown;
        QCOMPARE(view.shownCards(), 12);
        QWidget *viewport = view.scrollArea()->viewport();
        QScrollBar *bar = view.scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 60);
        QCoreApplication::processEvents();

        struct PaintedRegion : QObject {
            QRegion painted;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    painted += static_cast<QPaintEvent *>(event)->region();
                return false;
            }
        } recorder;
        viewport->installEventFilter(&recorder);
        bar->setValue(bar->value() + 60);
        QTRY_VERIFY(!recorder.painted.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(recorder.painted.boundingRect(), QRect(0, viewport->height() - 60, viewport->width(), 60));
    }

    // Scrolling to the end brings a page in: every frame the window shows meanwhile has the
    // cards in view, never the page's background alone.
    void aPageComingInShowsNoEmptyFrame()
    {
        DashboardFixture f;
        const std::unique_ptr<SuggestionsView> shown = shownOver(f, 100);
        QVERIFY(shown);
        SuggestionsView &view = *shown;
        QScrollBar *bar = view.scrollArea()->verticalScrollBar();
        QWidget *viewport = view.scrollArea()->viewport();
        const QRect area(viewport->mapTo(&view, QPoint(0, 0)), viewport->size());
        auto cardPixels = [&] {
            // What the window shows now, as it was last painted.
            const QImage shown = view.screen()->grabWindow(view.winId()).toImage();
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); y += 4)
                for (int x = area.left(); x <= area.right(); x += 4)
                    count += shown.pixel(x, y) == kit::palette::controlBackground().rgb() ? 1 : 0;
            return count;
        };
        for (int page = 0; page < 3; ++page) {
            const int before = view.shownCards();
            bar->setValue(bar->maximum());
            for (int turn = 0; turn < 4; ++turn) {
                QCoreApplication::processEvents();
                QVERIFY2(cardPixels() > 0, qPrintable(QStringLiteral("page %1, turn %2").arg(page).arg(turn)));
            }
            QCOMPARE(view.shownCards(), before + SuggestionHistoryModel::fetchPageSize);
        }
    }

    // The page over the model: spinner, then the cards; scrolling to the end loads the rest.
    void scrollingToTheEndLoadsEverything()
    {
        DashboardFixture f;
        f.suggestions->history = items(1, 9);
        SuggestionsView view(f.env());
        view.resize(700, 420);
        view.show();
        QCOMPARE(view.shownArea(), QStringLiteral("loading"));
        drainEvents();
        f.sleeper.advance(std::chrono::milliseconds(300));
        drainEvents();
        QCOMPARE(view.shownArea(), QStringLiteral("list"));
        // Two cards do not fill the page: the row is in view and paging goes on by itself
        // until the list runs past the bottom.
        f.runOutTime();
        QVERIFY(view.shownCards() < 9);
        QVERIFY(view.spinnerRow());
        QScrollBar *bar = view.scrollArea()->verticalScrollBar();
        for (int i = 0; i < 20 && view.shownCards() < 9; ++i) {
            bar->setValue(bar->maximum());
            f.runOutTime();
        }
        QCOMPARE(view.shownCards(), 9);
        QVERIFY(!view.spinnerRow());
        QCOMPARE(uuidsOf(view.model()->suggestions()), uuidsOf(items(1, 9)));
    }

    // A first page that brings nothing ends on the empty state after the pause.
    void emptyStateAfterLoading()
    {
        DashboardFixture f;
        f.suggestions->groupCount = 3;
        f.suggestions->emptyFrom = 0;
        SuggestionsView view(f.env());
        view.resize(600, 400);
        view.show();
        QCOMPARE(view.shownArea(), QStringLiteral("loading"));
        f.runOutTime();
        QCOMPARE(view.shownArea(), QStringLiteral("empty"));
        QVERIFY(labelTexts(view).contains(QStringLiteral("No Suggestions")));
    }
};

QTEST_MAIN(HistoryTest)
#include "tst_history.moc"
