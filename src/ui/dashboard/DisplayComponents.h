#pragma once

#include "domain/Suggestion.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QWidget>

#include <functional>

namespace qw {

// A white, rounded label button: 12-point bold black label, pressed at 0.99 scale and 0.8
// opacity. The dashboard's page buttons are outlined and span their column; the channel
// toolbar's items carry an icon and no outline.
class LabelButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        int verticalPadding = 8;
        bool outlined = false;
        bool fullWidth = false;
    };
    static Look dashboardButtonStyle() { return {16, true, true}; }
    static Look llmButtonStyle() { return {8, false, false}; }

    LabelButton(const QString &text, Look look, QWidget *parent = nullptr);
    // An icon before the label in a fixed 24 x 24 frame, at its own size, centred.
    void setFramedIcon(const QPixmap &icon);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Look m_look;
    QPixmap m_icon;
};

// A figure with its icon and title on a rounded card. Placed by no screen.
class StatCardView : public QWidget {
    Q_OBJECT
public:
    StatCardView(const QString &title, const QString &value, const QString &icon, const QColor &color,
                 QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

// An icon beside a small title and its value. Placed by no screen.
class StatusIndicator : public QWidget {
    Q_OBJECT
public:
    StatusIndicator(const QString &title, const QString &value, const QString &icon, QWidget *parent = nullptr);
};

// A compact row of a suggestion: a dot, its suggested text and its raw type key.
class SuggestionRowView : public QWidget {
    Q_OBJECT
public:
    explicit SuggestionRowView(const Suggestion &suggestion, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

// One item of the channel toolbar.
struct ChannelToolbarViewModel {
    QString id;
    QString title;
    QPixmap icon;
    std::function<void()> action;
};

// A row of item buttons and an add button, with a divider below. Placed by no screen.
class ChannelToolbarView : public QWidget {
    Q_OBJECT
public:
    ChannelToolbarView(QList<ChannelToolbarViewModel> items, std::function<void()> addAction,
                       QWidget *parent = nullptr);
    QList<QAbstractButton *> itemButtons() const { return m_items; }
    QAbstractButton *addButton() const { return m_add; }

private:
    QList<QAbstractButton *> m_items;
    QAbstractButton *m_add = nullptr;
};

} // namespace qw
