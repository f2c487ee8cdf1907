/*
 * Runs a Python accessibility client as a child process and turns its answers into values a test
 * can search and print. Commands go to its standard input as one line of JSON each; answers come
 * back on its standard output as lines beginning with "reply ". `start` has to succeed first,
 * since `tree` and `act` both go through `request`, which shares the process and its unread output
 * with it. A tree answer becomes nested nodes, which the free functions walk depth first, parent
 * before children.
 */
#include "ScreenReader.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace qw::test {

AxNode AxNode::fromJson(const QJsonObject &json)
{
    AxNode node;
    node.role = json.value(QStringLiteral("role")).toString();
    node.name = json.value(QStringLiteral("name")).toString();
    node.description = json.value(QStringLiteral("description")).toString();
    node.error = json.value(QStringLiteral("error")).toString();
    for (const auto &s : json.value(QStringLiteral("states")).toArray())
        node.states.append(s.toString());
    for (const auto &a : json.value(QStringLiteral("actions")).toArray())
        node.actions.append(a.toString());
    const QJsonArray extents = json.value(QStringLiteral("extents")).toArray();
    // The four numbers are x, y, width and height; an array of any other length, or none, leaves
    // the rectangle null.
    if (extents.size() == 4)
        node.extents =
            QRect(extents.at(0).toInt(), extents.at(1).toInt(), extents.at(2).toInt(), extents.at(3).toInt());
    for (const auto &c : json.value(QStringLiteral("children")).toArray())
        node.children.append(fromJson(c.toObject()));
    return node;
}

namespace {
// The match is tested before `descend`, so a node whose children are skipped can itself still be
// found. A null `descend` walks the whole tree.
void collect(const AxNode &node, const std::function<bool(const AxNode &)> &match, bool (*descend)(const AxNode &),
             QList<const AxNode *> *out)
{
    if (match(node))
        out->append(&node);
    if (descend && !descend(node))
        return;
    for (const AxNode &child : node.children)
        collect(child, match, descend, out);
}

void outlineInto(const AxNode &node, int depth, QStringList *lines, int maxLines)
{
    // Checked on entry, and each call appends one line at most, so the outline never exceeds the
    // limit however wide the tree is.
    if (lines->size() >= maxLines)
        return;
    static const QStringList shown{QStringLiteral("showing"), QStringLiteral("checkable"), QStringLiteral("checked"),
                                   QStringLiteral("sensitive")};
    QStringList states;
    for (const QString &s : node.states)
        if (shown.contains(s))
            states.append(s);
    QString line = QString(depth * 2, QLatin1Char(' ')) + node.role + QStringLiteral(" \"") + node.name +
                   QStringLiteral("\" [") + states.join(QLatin1Char(',')) + QLatin1Char(']');
    if (!node.error.isEmpty())
        line += QStringLiteral(" (unreadable)");
    lines->append(line);
    for (const AxNode &child : node.children)
        outlineInto(child, depth + 1, lines, maxLines);
}
} // namespace

// The pointers lead into `root` itself: they hold only while that tree lives unchanged.
QList<const AxNode *> findNodes(const AxNode &root, const std::function<bool(const AxNode &)> &match)
{
    QList<const AxNode *> out;
    collect(root, match, nullptr, &out);
    return out;
}

QList<const AxNode *> showingNodes(const AxNode &root, const QString &role, const QString &name)
{
    QList<const AxNode *> out;
    // The application node is let through without the showing state, or the search could end at
    // the root. Any other node that is not showing cuts off its whole subtree.
    collect(
        root, [&](const AxNode &n) { return n.showing() && n.role == role && n.name == name; },
        [](const AxNode &n) { return n.showing() || n.role == QLatin1String("application"); }, &out);
    return out;
}

QString outline(const AxNode &root, int maxLines)
{
    QStringList lines;
    outlineInto(root, 0, &lines, maxLines);
    return lines.join(QLatin1Char('\n'));
}

ScreenReader::~ScreenReader()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("{\"cmd\": \"quit\"}\n");
    // The closed input also gives the reader an end of file. It then has three seconds to leave
    // before it is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool ScreenReader::start(qint64 pid)
{
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments({QStringLiteral(QW_SCREEN_READER), QString::number(pid)});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return false;
    // Its listeners are registered with the bus once it says so.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (m_buffer.contains("ready\n")) {
            // Six is the length of "ready\n"; what arrived behind it stays buffered for the first
            // request.
            m_buffer.remove(0, m_buffer.indexOf("ready\n") + 6);
            return true;
        }
        if (m_process.state() != QProcess::Running)
            return false;
        m_process.waitForReadyRead(100); // the program has no windows yet: nothing to answer
        m_buffer += m_process.readAllStandardOutput();
    }
    return false;
}

QJsonObject ScreenReader::request(const QJsonObject &command, int timeoutMs)
{
    if (m_process.state() != QProcess::Running)
        return {};
    // Compact JSON contains no raw line break, so the newline marks the end of the command.
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    // The reader calls back into this process while it answers: the event loop turns meanwhile.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A reader that exits ends the wait at once instead of using up the timeout.
    QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
    QByteArray line;
    const auto take = [&] {
        m_buffer += m_process.readAllStandardOutput();
        // Takes one complete reply and drops whatever stood before it; a partial one stays
        // buffered until its newline comes. With "x\nreply {}\n", start is 2 and end is 10, so the
        // two bytes from 8, "{}", are taken.
        const qsizetype start = m_buffer.indexOf("reply ");
        if (start < 0)
            return false;
        const qsizetype end = m_buffer.indexOf('\n', start);
        if (end < 0)
            return false;
        line = m_buffer.mid(start + 6, end - start - 6);
        m_buffer.remove(0, end + 1);
        return true;
    };
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, [&] {
        if (take())
            loop.quit();
    });
    timeout.start(timeoutMs);
    // Looked at before waiting, because bytes already buffered raise no further signal.
    if (!take())
        loop.exec();
    // After a timeout or an exit the line is empty and parses to an empty object, which `tree` and
    // `act` report as false.
    return QJsonDocument::fromJson(line).object();
}

bool ScreenReader::tree(AxNode *app, int *events)
{
    const QJsonObject answer = request({{QStringLiteral("cmd"), QStringLiteral("tree")}});
    // The count is written even when the application is not found, whereas `app` is then left
    // untouched.
    if (events)
        *events = answer.value(QStringLiteral("events")).toInt();
    if (!answer.value(QStringLiteral("found")).toBool())
        return false;
    *app = AxNode::fromJson(answer.value(QStringLiteral("tree")).toObject());
    return true;
}

bool ScreenReader::act(const QString &role, const QString &name, const QString &action, QString *why)
{
    const QJsonObject answer = request({{QStringLiteral("cmd"), QStringLiteral("act")},
                                        {QStringLiteral("role"), role},
                                        {QStringLiteral("name"), name},
                                        {QStringLiteral("action"), action}});
    // The reader's "why" comes before its "error"; with neither, as when no reply came, the text
    // is empty.
    if (why)
        *why = answer.contains(QStringLiteral("why")) ? answer.value(QStringLiteral("why")).toString()
                                                      : answer.value(QStringLiteral("error")).toString();
    return answer.value(QStringLiteral("done")).toBool();
}

} // namespace qw::test
