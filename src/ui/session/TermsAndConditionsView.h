#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace qw {

// The terms to accept: a header card, the whole text verbatim in a scrolling card, and
// "Decline" (Escape) and "Accept" (Return), always enabled. It only hands presses on.
class TermsAndConditionsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 600;
    static constexpr int minimumTermsHeight = 420;
    static constexpr qreal cardRadius = 14;

    TermsAndConditionsView(const QString &termsText, std::function<void()> onAccept, std::function<void()> onDecline,
                           QWidget *parent = nullptr);

    QAbstractButton *acceptButton() const { return m_accept; }
    QAbstractButton *declineButton() const { return m_decline; }
    QLabel *termsLabel() const { return m_terms; }
    QScrollArea *termsArea() const { return m_area; }

private:
    QAbstractButton *m_accept = nullptr;
    QAbstractButton *m_decline = nullptr;
    QLabel *m_terms = nullptr;
    QScrollArea *m_area = nullptr;
};

} // namespace qw
