#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qw {

class PendingSignIn;

// Whether the login page offers the sign-in address: at once when the browser could not be
// started, after `delay` when it started and nothing came back; never once the sign-in ends.
class SignInLinkState : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDelay{5000};

    explicit SignInLinkState(PendingSignIn &pending, std::chrono::milliseconds delay = defaultDelay,
                             QObject *parent = nullptr);

    bool isShown() const { return m_shown; }
    QString address() const;
    // The words above the address: whether the browser could not start or shows nothing.
    QString prompt() const;

signals:
    void changed();

private:
    void follow();

    PendingSignIn &m_pending;
    QTimer m_delay;
    bool m_shown = false;
};

// Under the login button: the address to open by hand and a button that copies it.
class SignInLinkView : public QWidget {
    Q_OBJECT
public:
    explicit SignInLinkView(PendingSignIn &pending, std::chrono::milliseconds delay = SignInLinkState::defaultDelay,
                            QWidget *parent = nullptr);

    SignInLinkState &state() { return m_state; }
    QLineEdit *addressField() const { return m_address; }
    QPushButton *copyButton() const { return m_copy; }

private:
    void refresh();

    SignInLinkState m_state;
    QLabel *m_prompt = nullptr;
    QLineEdit *m_address = nullptr;
    QPushButton *m_copy = nullptr;
};

} // namespace qw
