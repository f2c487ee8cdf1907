/*
 * Declares a scoped recorder of Qt log output: construction starts it, destruction ends it, and
 * the queries in between return copies. The static pointer has room for one recorder, so two must
 * not be alive at once.
 */
#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace qw::test {

// Collects every log line (all categories, debug enabled) while alive.
class LogCapture {
public:
    explicit LogCapture(const QString &rules = QStringLiteral("*.debug=true"));
    ~LogCapture();
    QStringList lines() const;
    QStringList linesOf(const QString &categorySuffix) const; // "KeychainManager"
    bool contains(const QString &text) const;
    void clear();

private:
    struct Line {
        QString category;
        QString message;
    };
    static void handler(QtMsgType, const QMessageLogContext &, const QString &);
    static LogCapture *s_current;
    // The handler that was in place before, given back by the destructor.
    QtMessageHandler m_previous;
    mutable QMutex m_mutex;
    QList<Line> m_lines;
};

} // namespace qw::test
