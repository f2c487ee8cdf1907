#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace qw {

// The frame of a collapsible sidebar: from the width it shows the expanded form (contents, a
// divider, the user block) above 110, else the compact form and the chevron beside it. The
// column is at least 64 and at most the width wide, clipped, on white.
class SideBarContainerView : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(QWidget *parent)>;
    static constexpr qreal compactThreshold = 110;
    static constexpr qreal minimumColumnWidth = 64;
    // How far the chevron's circle reaches over the column.
    static constexpr int chevronOverlap = 16;
    // The chevron's top: its centre level with the compact form's logo row.
    static constexpr int chevronTop = 16;

    SideBarContainerView(std::function<qreal()> sidebarWidth, Builder fullSideBar, Builder userDetailInfo,
                         Builder compactSideBar, Builder chevronButton, QWidget *parent = nullptr);

    static bool isExpandedWidth(qreal width) { return width > compactThreshold; }
    bool isExpanded() const { return m_expanded; }
    int columnWidth() const;
    QWidget *column() const { return m_column; }
    QWidget *chevron() const { return m_chevron; }
    // Reads the width again; the content is built anew only when the form changes.
    void widthChanged();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void rebuild();
    void place();

    std::function<qreal()> m_width;
    Builder m_full, m_userDetail, m_compact, m_chevronBuilder;
    bool m_expanded = false;
    bool m_built = false;
    QWidget *m_column = nullptr;
    QWidget *m_chevron = nullptr;
};

// The round button with a double chevron beside the collapsed sidebar: expands it.
class ChevronButton : public QAbstractButton {
    Q_OBJECT
public:
    // `setCollapsed` writes the sidebar's collapse flag; the button only ever writes false.
    explicit ChevronButton(std::function<void(bool)> setCollapsed, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace qw
