#pragma once

#include <QFont>
#include <QList>
#include <QStringList>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QWidget>

#include <optional>

class QPainter;

namespace qw::kit {

class ImageLoader;
class Spinner;

// Where a photo of `imageSize` pixels is drawn in a space of `space`: fitted whole and centred,
// leaving transparent bands rather than cropping.
QRectF portraitFitRect(const QSizeF &imageSize, const QSizeF &space);

// A short text set inside a circle: broken into lines that each lie within the circle, at
// the largest size from `largest` down to `smallest` pixels at which it fits; where none fits,
// one line at the smallest size, elided to the circle's width at its centre.
struct CircleText {
    QFont font;
    QStringList lines;
    qreal lineHeight = 0;
    bool elided = false;
};
CircleText fitTextInCircle(const QString &text, qreal diameter, int largest, int smallest);
// The text's lines, centred in the circle inscribed in `rect`.
void paintCircleText(QPainter &painter, const QRectF &rect, const CircleText &text);

// A user's photo as a circle with a white ring; a grey photo symbol while there is no address,
// a spinner while the photo loads, a red message when it cannot be loaded. It fills the room
// its parent gives it. A new address loads the new photo.
class RoundPortrait : public QWidget {
    Q_OBJECT
public:
    explicit RoundPortrait(QWidget *parent = nullptr, qreal lineWidth = 1);

    std::optional<QUrl> url() const { return m_url; }
    void setUrl(const std::optional<QUrl> &url);
    qreal lineWidth() const { return m_lineWidth; }
    ImageLoader *loader() const { return m_loader; }
    QSize sizeHint() const override { return {80, 80}; }
    // The failure message as it is set in this portrait's circle.
    static QString failureText();
    CircleText failureLayout() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void phaseChanged();
    void placeSpinner();

    std::optional<QUrl> m_url;
    qreal m_lineWidth;
    ImageLoader *m_loader = nullptr;
    Spinner *m_spinner;
};

// A row of overlapping round portraits, at most `maxNumberOfItems`, followed by a "+ N"
// capsule counting the items left out. Portraits are kept by position when the items change.
class PortraitRow : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString id; // a new UUID when not given
        QUrl url;
        static Item withUrl(const QUrl &url);
    };
    // The children's places: portraits first, then the badge when there is one.
    struct Layout {
        QList<QRectF> portraits;
        std::optional<QRectF> badge; // the 35 x 20 capsule
        qint64 hiddenCount = 0;
        QSizeF size;
    };
    static inline constexpr QSizeF badgeSize{35, 20};
    static Layout layoutFor(qint64 itemCount, qint64 maxNumberOfItems, qreal overlap, const QSizeF &portraitSize);
    static QString badgeText(qint64 hiddenCount);

    PortraitRow(qint64 maxNumberOfItems, qreal overlap, QList<Item> items, const QSizeF &portraitSize,
                QWidget *parent = nullptr);
    void setItems(QList<Item> items);
    const QList<Item> &items() const { return m_items; }
    QList<RoundPortrait *> portraits() const { return m_portraits; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void rebuild();

    qint64 m_max;
    qreal m_overlap;
    QList<Item> m_items;
    QSizeF m_portraitSize;
    QList<RoundPortrait *> m_portraits;
    QWidget *m_badge = nullptr;
};

} // namespace qw::kit
