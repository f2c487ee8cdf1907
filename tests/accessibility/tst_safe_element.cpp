/*
 * Runs the static queries of SafeElement, and the browser checks of WebContentAccessibility,
 * against a fake accessibility backend, so no desktop or running application is needed. A case
 * builds a small tree of nodes below one fake application, sets attributes or makes reads fail,
 * and turns a node into an AXElement with ref() to hand to the query. Where a query returns an
 * element, nodeOf() leads back to the node, so the comparison is between nodes. The limits on
 * depth and the precedence between attributes are pinned here as exact values; a change to them in
 * SafeElement has to be matched in the tables.
 */
#include "accessibility/SafeElement.h"
#include "platform/fake/FakePlatform.h"
#include "accessibility/WebContentAccessibility.h"

#include <QTest>

using namespace qw;
using W = SafeElement;
using Node = FakeAXBackend::NodePtr;

// Element trees for the cases below; every case starts from a fresh tree.
class SafeElementTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and again before every data row, so attributes
    // and failures set by one row can't reach the next.
    void init();
    // Qt Test pairs a slot with its table by the _data suffix: the table is filled once, then the
    // slot runs once per row. Rename both together.
    void selectedText_data();
    void selectedText();
    void editableAndTextInput_data();
    void editableAndTextInput();
    void webAreaAncestorLimit_data();
    void webAreaAncestorLimit();
    void focusedSearchDepthLimit_data();
    void focusedSearchDepthLimit();
    void traverseDepthLimit();
    void textInputInWebArea();
    void focusedInputOfWebArea();
    void browserIds_data();
    void browserIds();
    void browsers();
    void visibleText();
    void childrenAndApplications();

private:
    // Replaced by init(); ref() dereferences it, so nodes and elements are only to be made inside
    // a running case.
    std::unique_ptr<FakePlatform> fakes;
    // Root of the trees, registered as process 42 in init().
    Node app;
    AXElement ref(const Node &n) { return fakes->ax->reference(n); }
    // A chain of groups `length` long below `top`; returns the deepest.
    Node chain(Node top, int length)
    {
        // Length 0 adds nothing and returns `top` itself. Otherwise the result lies exactly
        // `length` levels below it: length 3 adds g0, g1 and g2 and returns g2.
        for (int i = 0; i < length; ++i)
            top = top->add(QStringLiteral("g%1").arg(i), ax::RoleGroup);
        return top;
    }
};

void SafeElementTest::init()
{
    // The assignment destroys the previous fake before install() is called on the new one.
    fakes = std::make_unique<FakePlatform>();
    fakes->install(nullptr);
    app = fakes->ax->addApplication(42, QStringLiteral("Editor"));
}

// The sentinel is "-" and not an empty string, because an empty selected text is itself one of the
// cases.
void SafeElementTest::selectedText_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("text");
    // The range columns are qint64, and Qt Test checks the type of each value streamed in, hence
    // the LL suffixes in the rows.
    QTest::addColumn<qint64>("location");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QString>("overrideSelected"); // "-" keeps the derived selection
    QTest::addColumn<bool>("stale");
    QTest::addColumn<QString>("expected"); // "-" = absent
    // Offsets count from 0: in "hello world" location 6 is the w, and 5 characters from there give
    // "world".
    QTest::newRow("selection") << ax::RoleTextArea << "hello world" << 6LL << 5LL << "-" << false << "world";
    // The range wins here: with length 0 nothing is selected, even though the element reports
    // "hello" as its selected text.
    QTest::newRow("length 0 with a selected text")
        << ax::RoleTextArea << "hello" << 0LL << 0LL << "hello" << false << "-";
    // The opposite disagreement: the range claims 3 characters but the text is empty, which is
    // reported as absent and not as an empty string.
    QTest::newRow("empty selected text, length 3") << ax::RoleTextArea << "hello" << 0LL << 3LL << "" << false << "-";
    QTest::newRow("stale element") << ax::RoleTextArea << "hello" << 0LL << 5LL << "-" << true << "-";
    // The range covers the whole text, so only the role can be the reason that nothing is
    // returned. The terminal row below works the same way.
    QTest::newRow("password field") << ax::RoleSecureTextField << "secret" << 0LL << 6LL << "-" << false << "-";
    QTest::newRow("terminal") << ax::RoleTerminal << "ls -l" << 0LL << 2LL << "-" << false << "-";
}

void SafeElementTest::selectedText()
{
    QFETCH(QString, role);
    QFETCH(QString, text);
    QFETCH(qint64, location);
    QFETCH(qint64, length);
    QFETCH(QString, overrideSelected);
    QFETCH(bool, stale);
    QFETCH(QString, expected);
    Node field = app->add(QStringLiteral("field"), role);
    field->text(text, {location, length});
    // Comes after text(), so that the override replaces the selection derived from the range.
    if (overrideSelected != QLatin1String("-"))
        field->set(ax::SelectedText, overrideSelected);
    // Text and range stay readable; the failing process id alone must make the result absent.
    if (stale)
        field->failPid();
    const auto got = W::getSelectedText(ref(field));
    if (expected == QLatin1String("-"))
        QVERIFY(!got);
    else
        QCOMPARE(got.value_or(QStringLiteral("<absent>")), expected);
}

// Each row expects two answers, since the queries differ: an element can count as a text input
// without being editable, as the static text and the group with a value do.
void SafeElementTest::editableAndTextInput_data()
{
    QTest::addColumn<QString>("role");     // "" = no role
    QTest::addColumn<QString>("editable"); // "", "true", "false", "text"
    QTest::addColumn<QString>("ancestor"); // "", "element", "text"
    QTest::addColumn<bool>("value");
    QTest::addColumn<bool>("expectEditable");
    QTest::addColumn<bool>("expectTextInput");
    // The role outweighs the attribute: a text area stays editable although AXEditable says false.
    QTest::newRow("AXEditable false, text area") << "AXTextArea"
                                                 << "false"
                                                 << "" << false << true << true;
    QTest::newRow("AXEditable true, button") << "AXButton"
                                             << "true"
                                             << "" << false << true << true;
    // The attribute holds the string "true", which must not be taken for the boolean. The value is
    // there to show that it doesn't make a button a text input either.
    QTest::newRow("AXEditable not a boolean") << "AXButton"
                                              << "text"
                                              << "" << true << false << false;
    QTest::newRow("editable ancestor element") << "AXStaticText"
                                               << ""
                                               << "element" << false << true << true;
    // Only a reference to an element counts as an editable ancestor; a string in the same
    // attribute is ignored.
    QTest::newRow("editable ancestor text") << "AXButton"
                                            << ""
                                            << "text" << false << false << false;
    QTest::newRow("static text with value") << "AXStaticText"
                                            << ""
                                            << "" << true << false << true;
    QTest::newRow("static text without text") << "AXStaticText"
                                              << ""
                                              << "" << false << false << false;
    QTest::newRow("group with value") << "AXGroup"
                                      << ""
                                      << "" << true << false << true;
    // A value makes a text input of a static text or a group, but not of a button or of an element
    // without a role.
    QTest::newRow("button with value") << "AXButton"
                                       << ""
                                       << "" << true << false << false;
    QTest::newRow("no role with value") << ""
                                        << ""
                                        << "" << true << false << false;
    QTest::newRow("no role, AXEditable true") << ""
                                              << "true"
                                              << "" << false << true << true;
    QTest::newRow("search field") << "AXSearchField"
                                  << ""
                                  << "" << false << true << true;
    // Password fields and terminals are refused by both queries, even with AXEditable true and a
    // value present.
    QTest::newRow("password field, AXEditable true") << "AXSecureTextField"
                                                     << "true"
                                                     << "" << true << false << false;
    QTest::newRow("terminal with value") << "AXTerminal"
                                         << "true"
                                         << "" << true << false << false;
}

void SafeElementTest::editableAndTextInput()
{
    QFETCH(QString, role);
    QFETCH(QString, editable);
    QFETCH(QString, ancestor);
    QFETCH(bool, value);
    QFETCH(bool, expectEditable);
    QFETCH(bool, expectTextInput);
    // The parent is a text area in every row, yet several rows expect false: being inside an
    // editable element isn't enough, the element itself has to name it as EditableAncestor.
    Node holder = app->add(QStringLiteral("holder"), ax::RoleTextArea);
    Node e = holder->add(QStringLiteral("e"), role);
    if (editable == QLatin1String("true") || editable == QLatin1String("false"))
        e->set(ax::Editable, editable == QLatin1String("true"));
    else if (editable == QLatin1String("text"))
        e->set(ax::Editable, QStringLiteral("true"));
    if (ancestor == QLatin1String("element"))
        e->link(ax::EditableAncestor, holder);
    else if (ancestor == QLatin1String("text"))
        e->set(ax::EditableAncestor, QStringLiteral("holder"));
    if (value)
        e->set(ax::Value, QStringLiteral("v"));
    QCOMPARE(W::isEditable(ref(e)), expectEditable);
    QCOMPARE(W::isTextInput(ref(e)), expectTextInput);
}

// The search looks at the element and at most 14 ancestors, 15 elements in all. With 15 levels the
// web area would be the sixteenth and is missed.
void SafeElementTest::webAreaAncestorLimit_data()
{
    QTest::addColumn<int>("levelsAbove");
    QTest::addColumn<bool>("found");
    QTest::newRow("itself") << 0 << true;
    QTest::newRow("14 levels above") << 14 << true;
    QTest::newRow("15 levels above") << 15 << false;
}

void SafeElementTest::webAreaAncestorLimit()
{
    QFETCH(int, levelsAbove);
    QFETCH(bool, found);
    Node web = app->add(QStringLiteral("web"), ax::RoleWebArea);
    Node leaf = levelsAbove == 0 ? web : chain(web, levelsAbove);
    QCOMPARE(W::isInWebArea(ref(leaf)), found);
}

// Two limits are tried, each at its last reachable depth and one beyond, which shows that the
// maxDepth argument decides and not a fixed number.
void SafeElementTest::focusedSearchDepthLimit_data()
{
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("found");
    // A focused input is found as the child of an element searched at depth max − 1.
    QTest::newRow("limit 25, depth 25") << 25 << 25 << true;
    QTest::newRow("limit 25, depth 26") << 25 << 26 << false;
    QTest::newRow("limit 10, depth 10") << 10 << 10 << true;
    QTest::newRow("limit 10, depth 11") << 10 << 11 << false;
}

void SafeElementTest::focusedSearchDepthLimit()
{
    QFETCH(int, maxDepth);
    QFETCH(int, depth);
    QFETCH(bool, found);
    Node root = app->add(QStringLiteral("root"), ax::RoleGroup);
    // The root is depth 0, so the input ends up at `depth`: for 25, a chain of 24 groups ends at
    // depth 24 and the input is its child at 25.
    Node parent = chain(root, depth - 1);
    Node input = parent->add(QStringLiteral("input"), ax::RoleTextField);
    input->set(ax::Focused, true);
    const AXElement result = W::searchFocusedTextInput(ref(root), 0, maxDepth);
    QCOMPARE(bool(result), found);
    // A row that expects nothing has a null result, so there is no node to compare.
    if (found)
        QCOMPARE(fakes->ax->nodeOf(result), input);
}

void SafeElementTest::traverseDepthLimit()
{
    Node root = app->add(QStringLiteral("root"), ax::RoleGroup);
    // The tree reaches depth 6, deeper than the limit of 5, so it is the limit that ends the walk
    // and not the lack of children.
    chain(root, 6);
    int deepest = -1;
    W::traverse(ref(root), 5, [&](const AXElement &, int d) {
        deepest = std::max(deepest, d);
        return true;
    });
    // The limit is exclusive: with 5, depths 0 to 4 are visited.
    QCOMPARE(deepest, 4);
    int visits = 0;
    W::traverse(ref(root), 5, [&](const AXElement &, int) {
        ++visits;
        return false;
    });
    // Returning false from the visitor at the root keeps the walk from its children.
    QCOMPARE(visits, 1);
}

void SafeElementTest::textInputInWebArea()
{
    Node web = app->add(QStringLiteral("web"), ax::RoleWebArea);
    Node editable = web->add(QStringLiteral("editable"), ax::RoleTextArea); // not focused
    // A text area is returned as it is, without needing the focus.
    QCOMPARE(fakes->ax->nodeOf(W::findTextInputInWebArea(ref(editable))), editable);

    Node group = web->add(QStringLiteral("group"), ax::RoleGroup);
    // A group qualifies by focus together with a selection range; an empty range at 0, a bare
    // caret, is enough.
    group->set(ax::Focused, true).set(ax::SelectedTextRange, AXRange{0, 0});
    QCOMPARE(fakes->ax->nodeOf(W::findTextInputInWebArea(ref(group))), group);

    // This group has a value but no focus, so the search must go on to the focused text below it.
    // The earlier group is still focused in the same web area, so the result also shows that the
    // search starts from the element given.
    Node unfocused = web->add(QStringLiteral("unfocused"), ax::RoleGroup);
    unfocused->set(ax::Value, QStringLiteral("x"));
    Node inner = unfocused->add(QStringLiteral("inner"), ax::RoleStaticText);
    inner->set(ax::Focused, true).set(ax::Value, QStringLiteral("y"));
    QCOMPARE(fakes->ax->nodeOf(W::findTextInputInWebArea(ref(unfocused))), inner);
}

void SafeElementTest::focusedInputOfWebArea()
{
    Node web = app->add(QStringLiteral("web"), ax::RoleWebArea);
    Node section = web->add(QStringLiteral("section"), ax::RoleGroup);
    Node input = chain(section, 3)->add(QStringLiteral("input"), ax::RoleTextField);
    input->set(ax::Focused, true);
    // Browsers may report a container as focused: the input lies four levels below the section and
    // has to be searched for from there.
    web->link(ax::FocusedUIElement, section);
    QCOMPARE(fakes->ax->nodeOf(W::findFocusedInputInWebArea(ref(web))), input);

    web->link(ax::FocusedUIElement, input);
    QCOMPARE(fakes->ax->nodeOf(W::findFocusedInputInWebArea(ref(web))), input);

    web->unset(ax::FocusedUIElement); // falls back to a search of the whole web area
    QCOMPARE(fakes->ax->nodeOf(W::findFocusedInputInWebArea(ref(web))), input);
}

// Browsers by the ids the workspace gives Linux applications: desktop-file and Flatpak ids,
// window classes as it maps them, window class instances and program names in either case.
void SafeElementTest::browserIds_data()
{
    QTest::addColumn<QString>("appId");
    QTest::addColumn<bool>("browser");
    QTest::addColumn<bool>("chromium"); // keeps its web content off the bus until asked
    // The id doubles as the row name, so a failure shows which id was misjudged.
    const auto row = [](const char *id, bool browser, bool chromium) {
        QTest::newRow(id) << QString::fromLatin1(id) << browser << chromium;
    };
    row("org.mozilla.firefox", true, false);
    row("org.mozilla.firefox_esr", true, false);
    row("firefox-esr", true, false);
    row("firefox", true, false);
    row("Navigator", true, false);
    row("io.gitlab.librewolf-community", true, false);
    row("org.chromium.Chromium", true, true);
    row("chromium", true, true);
    row("Chromium", true, true);
    row("google-chrome", true, true);
    row("com.google.Chrome", true, true);
    row("microsoft-edge", true, true);
    row("com.microsoft.Edge", true, true);
    row("com.brave.Browser", true, true);
    row("brave-browser", true, true);
    row("vivaldi-stable", true, true);
    row("org.gnome.Epiphany", true, false);
    row("epiphany", true, false);
    row("org.kde.falkon", true, false);
    row("falkon", true, false);
    row("org.qutebrowser.qutebrowser", true, false);
    // Not browsers: editors, mail, and another platform's bundle ids, which no Linux
    // application carries.
    row("org.xfce.mousepad", false, false);
    row("org.gnome.gedit", false, false);
    // Shares its prefix with Firefox, so matching on the vendor part of an id would be too broad.
    row("org.mozilla.Thunderbird", false, false);
    row("thunderbird", false, false);
    row("com.apple.Safari", false, false);
    // Begins like com.microsoft.Edge when case is ignored, so a plain prefix match would wrongly
    // accept it.
    row("com.microsoft.edgemac", false, false);
    row("com.operasoftware.Opera", false, false);
    row("", false, false);
}

void SafeElementTest::browserIds()
{
    QFETCH(QString, appId);
    QFETCH(bool, browser);
    QFETCH(bool, chromium);
    QCOMPARE(W::isBrowser(appId), browser);
    // Only the id is given here; browsers() covers the decision by toolkit.
    QCOMPARE(WebContentAccessibility::needsRendererAccessibility(appId), chromium);
}

void SafeElementTest::browsers()
{
    Node electron = fakes->ax->addApplication(43, QStringLiteral("Chat"));
    // An unknown id and no toolkit yet: not a browser. The next lines change nothing but the
    // toolkit, which turns the answer.
    QVERIFY(!W::isBrowserApplication(QStringLiteral("com.example.chat"), ref(electron)));
    electron->set(ax::Toolkit, QStringLiteral("Chromium"));
    QVERIFY(W::isBrowserApplication(QStringLiteral("com.example.chat"), ref(electron)));

    // Which of them keep web content off the bus until asked.
    QVERIFY(WebContentAccessibility::needsRendererAccessibility(QStringLiteral("com.example.chat"),
                                                                QStringLiteral("Chromium")));
    QVERIFY(!WebContentAccessibility::needsRendererAccessibility(QStringLiteral("org.mozilla.firefox"),
                                                                 QStringLiteral("Gecko")));
    QVERIFY(WebContentAccessibility::notice().contains(QLatin1String("--force-renderer-accessibility")));
    app->set(ax::Toolkit, QStringLiteral("Gecko"));
    // With an empty id the toolkit decides alone: Gecko is accepted, GTK is not.
    QVERIFY(W::isBrowserApplication(QString(), ref(app)));
    app->set(ax::Toolkit, QStringLiteral("GTK"));
    QVERIFY(!W::isBrowserApplication(QString(), ref(app)));
}

void SafeElementTest::visibleText()
{
    Node label = app->add(QStringLiteral("label"), ax::RoleStaticText);
    label->set(ax::Title, QStringLiteral("Title")).set(ax::Description, QStringLiteral("Desc"));
    // The parts are joined by single spaces, title before description.
    QCOMPARE(W::getText(ref(label)), QStringLiteral("Title Desc"));

    // An attributed value contributes its plain text and goes first. The null placeholder must add
    // nothing, not even a separating space.
    label->set(ax::Value, AXAttributedString{QStringLiteral("Rich")}).set(ax::PlaceholderValue, QString());
    QCOMPARE(W::getText(ref(label)), QStringLiteral("Rich Title Desc"));

    Node field = app->add(QStringLiteral("field"), ax::RoleTextField);
    field->text(QStringLiteral("abc def"), {4, 3}).set(ax::Title, QStringLiteral("Name"));
    // A selection replaces all the rest: 3 characters from offset 4 of "abc def" are "def", and
    // neither the full value nor the title is added.
    QCOMPARE(W::getText(ref(field)), QStringLiteral("def"));

    label->failPid();
    // Unlike getSelectedText(), a stale element gives an empty string here.
    QCOMPARE(W::getText(ref(label)), QString());
}

void SafeElementTest::childrenAndApplications()
{
    Node a = app->add(QStringLiteral("a"), ax::RoleGroup);
    Node b = app->add(QStringLiteral("b"), ax::RoleGroup);
    Node c = app->add(QStringLiteral("c"), ax::RoleGroup);
    b->failPid();
    const AXElementList kids = W::getChildren(ref(app));
    // Children whose process id can't be read are left out while the others keep their order.
    // QCOMPARE returns from the case on a wrong size, so the at() calls below stay in range.
    QCOMPARE(kids.size(), 2);
    QCOMPARE(fakes->ax->nodeOf(kids.at(0)), a);
    QCOMPARE(fakes->ax->nodeOf(kids.at(1)), c);
    QVERIFY(W::getChildren(ref(b)).isEmpty());
    // A failed read of the children gives an empty list, the same answer as for an element that
    // has none.
    app->failRead(ax::Children);
    QVERIFY(W::getChildren(ref(app)).isEmpty());

    QVERIFY(W::applicationElement(42));
    // No application was registered under 7, so the element must be null.
    QVERIFY(!W::applicationElement(7));
    QVERIFY(W::belongsToProcess(ref(a), 42));
    QVERIFY(!W::belongsToProcess(ref(a), 43));

    Node role = app->add(QStringLiteral("role"), QString());
    role->set(ax::Role, qint64(3)); // a role that is not a text
    // A number in the role attribute yields no role; it isn't converted to the text "3".
    QVERIFY(!W::getRole(ref(role)));
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(SafeElementTest)
#include "tst_safe_element.moc"
