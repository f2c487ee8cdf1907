// What the program shows when it cannot start and nobody reads its terminal.
#include "Gallery.h"
#include "app/StartChecks.h"
#include "app/StartProblemWindow.h"
#include "core/Constants.h"
#include "core/SettingsFile.h"

#include <QMessageBox>

namespace {

using namespace qw;

// Serves only as text in the problems below; the page itself opens no such file. It stands before
// the registration, whose lambdas read it later.
const QString userFile = QStringLiteral("/home/ada/.config/QuillderWaven/QuillderWaven.conf");

const gallery::Registration startProblem(
    QStringLiteral("start-problem"),
    {{QStringLiteral("bad-value"),
      [] {
          StartProblem problem = settingProblem(config::SettingsError(
              userFile, QStringLiteral("[backend] api_origin"), QStringLiteral("is not an http or https address")));
          // The sample names differ from the known "[backend] api_origin" above by a capital B and
          // by a missing letter. Both findings share one list entry, headed by the file's path.
          problem.unknown = QStringList{userFile + QStringLiteral(": [Backend], [backend] api_orign")};
          return std::unique_ptr<QWidget>(makeStartProblemWindow(problem));
      }},
     {QStringLiteral("link"), [] {
          // The error is constructed directly, so the window can be shown without a symbolic link
          // on the disk.
          const SettingsFileError link(QStringLiteral("The settings cannot be written in "
                                                      "/home/ada/.config/QuillderWaven: QuillderWaven.conf is a "
                                                      "symbolic link"));
          return std::unique_ptr<QWidget>(makeStartProblemWindow(settingsFileProblem(userFile, link)));
      }}});

} // namespace
