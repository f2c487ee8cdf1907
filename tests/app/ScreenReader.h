#pragma once

// A screen reader's view of this process over the accessibility bus: a pyatspi client in a
// process of its own (tests/app/screen_reader.py) that caches the tree as Orca does and is kept
// up to date only by the events the program sends. Started before the program's windows, it
// stays connected through everything the test does.
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

namespace qw::test {

struct AxNode {
    QString role;
    QString name;
    QString description;
    QStringList states;
    QStringList actions;
    QRect extents; // screen pixels; null when the node has no component
    QString error; // the node could not be read (its object is gone)
    QList<AxNode> children;

    bool has(const QString &state) const { return states.contains(state); }
    bool showing() const { return has(QStringLiteral("showing")); }
    static AxNode fromJson(const QJsonObject &json);
};

// Every node below `root` (itself included) for which `match` holds, in tree order.
QList<const AxNode *> findNodes(const AxNode &root, const std::function<bool(const AxNode &)> &match);
// The nodes of this role and name that are showing, and whose ancestors all are.
QList<const AxNode *> showingNodes(const AxNode &root, const QString &role, const QString &name);
// One line per node, indented, for a failure's message: role, name and the states that matter.
QString outline(const AxNode &root, int maxLines = 400);

class ScreenReader {
public:
    ScreenReader() = default;
    ScreenReader(const ScreenReader &) = delete;
    ScreenReader &operator=(const ScreenReader &) = delete;
    ~ScreenReader();

    // Listening to the bus (its event listeners registered) for the application of `pid`.
    bool start(qint64 pid);
    // The application as the reader has it now; false when it does not see it.
    bool tree(AxNode *app, int *events = nullptr);
    // The first showing node of `role` named `name` does `action`, as a person asks the reader.
    bool act(const QString &role, const QString &name, const QString &action, QString *why = nullptr);

private:
    QJsonObject request(const QJsonObject &command, int timeoutMs = 60000);

    QProcess m_process;
    QByteArray m_buffer;
};

} // namespace qw::test
