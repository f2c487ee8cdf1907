#pragma once

#include <memory>

class QMessageBox;

namespace qw {

struct StartProblem;

// The window that tells a setting the program cannot use, when nobody reads stderr: the file,
// the key, why, and what to do; the unknown sections and keys below. Plain text throughout.
std::unique_ptr<QMessageBox> makeStartProblemWindow(const StartProblem &problem);
// The window, waited on until the user closes it.
void showStartProblem(const StartProblem &problem);

} // namespace qw
