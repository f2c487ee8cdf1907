/*
 * Turns a StartProblem into a critical message box: a headline for the kind of fault, then the
 * details as lines of informative text. The caller owns the box; showStartProblem() keeps it as a
 * temporary that lives until exec() returns.
 */
#include "StartProblemWindow.h"

#include "StartChecks.h"
#include "core/Constants.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace qw {

std::unique_ptr<QMessageBox> makeStartProblemWindow(const StartProblem &problem)
{
    const QString name = config::appDisplayName();
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QObject::tr("%1 cannot start").arg(name), QString(),
                                             QMessageBox::Ok);
    box->setObjectName(QStringLiteral("startProblemWindow"));
    box->setTextFormat(Qt::PlainText);
    box->setText(problem.key.isEmpty()
                     ? QObject::tr("%1 cannot start: its settings file cannot be used.").arg(name)
                     : QObject::tr("%1 cannot start: a setting in its settings file cannot be used.").arg(name));
    QStringList lines{QObject::tr("File: %1").arg(problem.file)};
    if (!problem.key.isEmpty())
        lines << QObject::tr("Setting: %1").arg(problem.key);
    // The empty strings become blank lines once joined, setting the advice and the list of unknown
    // names apart.
    lines << QObject::tr("Problem: %1").arg(problem.why) << QString() << problem.whatToDo;
    if (!problem.unknown.isEmpty())
        lines << QString() << QObject::tr("Not known to the program, and ignored:") << problem.unknown;
    box->setInformativeText(lines.join(QLatin1Char('\n')));
    box->setAccessibleName(QObject::tr("%1 cannot start").arg(name));
    // Reads both texts back from the box, so it has to come after they are set.
    box->setAccessibleDescription(box->text() + QLatin1Char('\n') + box->informativeText());
    return box;
}

void showStartProblem(const StartProblem &problem) { makeStartProblemWindow(problem)->exec(); }

} // namespace qw
