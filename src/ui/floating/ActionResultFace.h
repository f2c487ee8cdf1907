#pragma once

#include "AnswerTextView.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace qw {

class ActionMenuState;
namespace kit {
class StyledButton;
}

// The menu's answer: the suggested text (or why it cannot be shown), what a write under way or
// a failed one tells, and "Agree & Update" and "Keep Original".
class ActionResultFace : public QWidget {
    Q_OBJECT
public:
    explicit ActionResultFace(ActionMenuState &state, QWidget *parent = nullptr);

    // The texts and buttons follow the menu's state, each text at the height it needs.
    void refresh();
    // The buttons that can be chosen, in their order.
    QList<QAbstractButton *> choices() const;

    kit::StyledButton *agreeButton() const { return m_agree; }
    kit::StyledButton *keepButton() const { return m_keep; }
    AnswerTextView *suggestedTextView() const { return m_resultText; }
    QLabel *injectionErrorLabel() const { return m_errorLabel; }
    QLabel *applyNoticeLabel() const { return m_applyNotice; }
    QLabel *answerNoticeLabel() const { return m_answerNotice; }

private:
    QPointer<ActionMenuState> m_state;
    AnswerTextView *m_resultText = nullptr;
    QLabel *m_answerNotice = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_applyNotice = nullptr;
    kit::StyledButton *m_agree = nullptr;
    kit::StyledButton *m_keep = nullptr;
};

} // namespace qw
