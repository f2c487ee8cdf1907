/*
 * Registers gallery pages for the widgets in ui/kit, each page a namespace-scope Registration with
 * named states and a function per state that builds the widget. A builder hands its widget over in
 * a unique_ptr, while the pieces inside are owned by their Qt parent. Photos travel by address: a
 * generated picture goes into the shared image cache as PNG bytes, and the portraits get only its
 * URL, so the picture has to be stored before a portrait asks for it. Nothing is shared between
 * states except that cache.
 */
#include "Gallery.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/CachedImage.h"
#include "ui/kit/Label.h"
#include "ui/kit/MenuItemView.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlaceholderTextView.h"
#include "ui/kit/RoundButton.h"
#include "ui/kit/RoundPortrait.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Style.h"
#include "ui/kit/TextEditors.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QPainter>
#include <QTcpServer>
#include <QVBoxLayout>

namespace {

using qw::gallery::Registration;
using qw::gallery::State;
using Widget = std::unique_ptr<QWidget>;

// Accepts the concrete widget type, so a make_unique result passes straight in and comes out as a
// plain QWidget pointer. The size is only an initial one and does not fix the widget.
template<typename T>
Widget sized(std::unique_ptr<T> w, int width, int height)
{
    w->resize(width, height);
    return Widget(std::move(w));
}

// Photos are put into the shared image cache under made-up addresses, so they show at once
// without a network.
QUrl galleryPhoto(const QString &name, QSize size, QColor sky)
{
    // A new QImage has uninitialised pixels; the fillRect below covers the whole picture, so no
    // random content is left around the figure.
    QImage img(size, QImage::Format_ARGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(img.rect(), sky);
    p.setBrush(QColor(0xF2, 0xC0, 0x9B));
    p.setPen(Qt::NoPen);
    // The shorter side scales the figure, so it keeps its proportions in wide and tall pictures:
    // 150 by 100 gives d = 100 and a head centred at (75, 42) with radii 22 and 26.
    const qreal d = qMin(size.width(), size.height());
    p.drawEllipse(QPointF(size.width() / 2.0, size.height() * 0.42), d * 0.22, d * 0.26);
    p.setBrush(QColor(0x37, 0x49, 0x57));
    // The centre lies below the bottom edge, so only the upper part shows as shoulders: at 100 by
    // 100 it is at y = 105 with a vertical radius of 40, visible from y = 65 down.
    p.drawEllipse(QPointF(size.width() / 2.0, size.height() * 1.05), d * 0.42, d * 0.4);
    // Painting has to be finished before the image is encoded below.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    // The address depends on the name alone, not on size or colour, so different pictures need
    // different names. The .invalid domain is reserved and does not resolve, so the picture can
    // come only from the cache.
    const QUrl url(QStringLiteral("https://photos.gallery.invalid/%1.png").arg(name));
    qw::kit::ImageCache::shared().store(url, bytes);
    return url;
}

// The width and height are the portrait's own; the frame adds 10 pixels on each side, so the
// default 80 by 80 portrait wants a 100 by 100 frame. An empty optional gives a portrait with no
// address.
Widget portrait(std::optional<QUrl> url, int width = 80, int height = 80)
{
    auto w = std::make_unique<qw::kit::RoundPortrait>();
    w->setUrl(url);
    // A dark backdrop shows the white ring.
    auto frame = std::make_unique<QWidget>();
    // Auto-fill makes the frame paint its Window colour even when it sits inside another widget.
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, qw::kit::palette::contentBackground().darker(130));
    frame->setPalette(pal);
    auto *layout = new QHBoxLayout(frame.get());
    layout->setContentsMargins(10, 10, 10, 10);
    w->setFixedSize(width, height);
    // The layout belongs to the frame, so adding the portrait makes it the frame's child. The
    // unique_ptr must let go here, or the portrait would have two owners.
    layout->addWidget(w.release());
    return frame;
}

// A loopback listener that accepts and never answers: the portrait stays loading.
Widget loadingPortrait()
{
    // The portrait starts without an address because the port is known only once the server
    // listens. The server in turn needs the frame as parent, so that it listens for as long as the
    // picture exists.
    auto frame = portrait(std::nullopt);
    auto *server = new QTcpServer(frame.get());
    // With no port given the system picks a free one, so several of these can run at once and
    // serverPort must be read after this call.
    server->listen(QHostAddress::LocalHost);
    // The helper returns only the plain frame; the portrait can be found in it because the layout
    // made it a child.
    frame->findChild<qw::kit::RoundPortrait *>()->setUrl(
        QUrl(QStringLiteral("http://127.0.0.1:%1/photo.png").arg(server->serverPort())));
    return frame;
}

// Namespace-scope objects are normally constructed before main runs, too early for a QWidget,
// which needs a QApplication. The state therefore holds a function that builds the widget later.
const Registration
    spinner(QStringLiteral("kit-spinner"),
            {{QStringLiteral("spinning"), [] { return sized(std::make_unique<qw::kit::Spinner>(40), 64, 64); }}});

// Tags, a bare ampersand and an emoji of two UTF-16 units in one string: if the label interpreted
// markup, the tags would vanish and the names change weight or slant.
const Registration label(QStringLiteral("kit-label"), {{QStringLiteral("markup-shown-as-text"), [] {
                                                            return Widget(std::make_unique<qw::kit::Label>(
                                                                QStringLiteral("<b>Ann</b> & <i>Bob</i> \U0001F600")));
                                                        }}});

const Registration placeholderView(
    QStringLiteral("kit-placeholder-text-view"),
    {{QStringLiteral("empty"), [] { return sized(std::make_unique<qw::kit::PlaceholderTextView>(), 320, 80); }},
     {QStringLiteral("text"), [] {
          auto w = std::make_unique<qw::kit::PlaceholderTextView>();
          w->setPlainText(QStringLiteral("Return runs the action;\nCtrl+Return breaks the line."));
          return sized(std::move(w), 320, 80);
      }}});

const Registration expandingEditor(
    QStringLiteral("kit-expanding-editor"),
    {{QStringLiteral("empty"), [] { return sized(std::make_unique<qw::kit::ExpandingTextEditor>(), 360, 80); }},
     {QStringLiteral("wrapped"), [] {
          auto w = std::make_unique<qw::kit::ExpandingTextEditor>();
          w->setText(QStringLiteral("A longer text that wraps at the editor's width, five pixels in from each side, "
                                    "and a second paragraph.\n\nThird line."));
          return sized(std::move(w), 360, 150);
      }}});

// The photo states vary the picture's shape against the same 80 by 80 portrait. The photo is an
// argument of portrait, so it is drawn and cached before the portrait receives its address.
const Registration portraits(
    QStringLiteral("kit-portrait"),
    {{QStringLiteral("no-address"), [] { return portrait(std::nullopt); }},
     {QStringLiteral("loading"), [] { return loadingPortrait(); }},
     {QStringLiteral("square-photo"),
      [] {
          return portrait(galleryPhoto(QStringLiteral("square"), {90, 90}, QColor(0x4E, 0xCD, 0xC4)));
      }},
     {QStringLiteral("wide-photo"),
      [] {
          return portrait(galleryPhoto(QStringLiteral("wide"), {150, 100}, QColor(0x8E, 0x9F, 0xF5)));
      }},
     {QStringLiteral("tall-photo"),
      [] {
          return portrait(galleryPhoto(QStringLiteral("tall"), {50, 100}, QColor(0xF5, 0xB0, 0x8E)));
      }},
     {QStringLiteral("wide-space"),
      [] {
          // Reuses the name "square" with the same size and colour as the square-photo state, so
          // storing it again changes nothing for that state. Only the space differs, 120 by 80.
          return portrait(galleryPhoto(QStringLiteral("square"), {90, 90}, QColor(0x4E, 0xCD, 0xC4)), 120, 80);
      }},
     {QStringLiteral("failed"), [] { return portrait(QUrl(QStringLiteral("file:///refused.png"))); }},
     // The badge's size: the message smaller or elided, inside the circle.
     {QStringLiteral("failed-small"), [] { return portrait(QUrl(QStringLiteral("file:///refused.png")), 32, 32); }}});

QList<qw::kit::PortraitRow::Item> rowItems(int n)
{
    const QColor skies[] = {QColor(0x4E, 0xCD, 0xC4), QColor(0x8E, 0x9F, 0xF5), QColor(0xF5, 0xB0, 0x8E)};
    QList<qw::kit::PortraitRow::Item> items;
    // The 3 must match the number of colours in skies. Name and colour both follow i % 3, so five
    // items use row0, row1, row2, row0, row1, and a repeated address has the same picture.
    for (int i = 0; i < n; ++i)
        items.append(qw::kit::PortraitRow::Item::withUrl(
            galleryPhoto(QStringLiteral("row%1").arg(i % 3), {64, 64}, skies[i % 3])));
    return items;
}

Widget row(qint64 max, qreal overlap, int n)
{
    auto frame = std::make_unique<QWidget>();
    auto *layout = new QHBoxLayout(frame.get());
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(new qw::kit::PortraitRow(max, overlap, rowItems(n), QSizeF(32, 32)));
    // The stretch takes the spare width, which keeps the row at the left edge.
    layout->addStretch();
    return frame;
}

// The arguments are max, overlap and item count: 5 items against a max of 3 leave two over, 3
// against 3 is the boundary, and a max of 0 leaves all four over.
const Registration portraitRow(QStringLiteral("kit-portrait-row"),
                               {{QStringLiteral("five-of-three"), [] { return row(3, 8, 5); }},
                                {QStringLiteral("three-of-three"), [] { return row(3, 8, 3); }},
                                {QStringLiteral("badge-only"), [] { return row(0, 8, 4); }},
                                {QStringLiteral("touching"), [] { return row(4, 0, 3); }}});

const Registration
    menuRow(QStringLiteral("kit-menu-row"),
            {{QStringLiteral("title"),
              [] {
                  return Widget(std::make_unique<qw::kit::MenuItemView>(QStringLiteral("media-playback-start"),
                                                                        QStringLiteral("Start monitoring")));
              }},
             {QStringLiteral("empty-title"), [] {
                  return Widget(std::make_unique<qw::kit::MenuItemView>(QStringLiteral("image-x-generic"), QString()));
              }}});

const Registration alert(QStringLiteral("kit-alert-view"),
                         {{QStringLiteral("between-two-labels"), [] {
                               auto frame = std::make_unique<QWidget>();
                               auto *layout = new QVBoxLayout(frame.get());
                               // Without layout spacing, a gap between the two labels can come
                               // only from the widgets themselves.
                               layout->setSpacing(0);
                               layout->addWidget(new qw::kit::Label(QStringLiteral("Above the alert view")));
                               layout->addWidget(new qw::kit::AlertView);
                               layout->addWidget(new qw::kit::Label(QStringLiteral("Below it: nothing in between")));
                               return Widget(std::move(frame));
                           }}});

Widget roundButtons()
{
    using qw::kit::RoundButton;
    namespace palette = qw::kit::palette;
    auto frame = std::make_unique<QWidget>();
    auto *layout = new QHBoxLayout(frame.get());
    // The action is an empty lambda, so pressing a button here does nothing.
    layout->addWidget(new RoundButton(QStringLiteral("media-playback-start"), Qt::white, palette::borderGray(),
                                      palette::iconSlate(), [] {}));
    layout->addWidget(
        new RoundButton(QStringLiteral("media-playback-stop"), palette::ink(), palette::ink(), Qt::white, [] {}));
    layout->addWidget(new RoundButton(QStringLiteral("image-x-generic"), palette::accentBlueFill(),
                                      palette::accentBlue(), palette::accentBlue(), [] {}));
    return frame;
}

const Registration roundButton(QStringLiteral("kit-round-button"), {{QStringLiteral("three-looks"), roundButtons}});

// Each button style and the switch enabled and disabled: the one disabled look side by side.
Widget enabledAndDisabled()
{
    using qw::kit::ButtonStyle;
    auto frame = std::make_unique<QWidget>();
    auto *grid = new QVBoxLayout(frame.get());
    // Each pass adds one line of four buttons and two switches in the same order, so a disabled
    // control lies in the line below its enabled counterpart. True has to come first for the order
    // in the state's name.
    for (bool enabled : {true, false}) {
        // The line has no parent yet; its controls become children of the frame when addLayout
        // joins it to the grid.
        auto *line = new QHBoxLayout;
        for (auto [label, style] :
             {std::pair{"Decline", ButtonStyle::White}, std::pair{"Accept", ButtonStyle::Black},
              std::pair{"Agree & Update", ButtonStyle::Green}, std::pair{"Keep Original", ButtonStyle::Red}}) {
            auto *button = new qw::kit::StyledButton(QString::fromUtf8(label), style);
            button->setEnabled(enabled);
            line->addWidget(button);
        }
        for (bool on : {false, true}) {
            auto *control = new qw::kit::Switch;
            control->setChecked(on);
            control->setEnabled(enabled);
            line->addWidget(control);
        }
        line->addStretch();
        grid->addLayout(line);
    }
    return frame;
}

const Registration disabledLook(QStringLiteral("kit-disabled-look"),
                                {{QStringLiteral("enabled-above-disabled"), enabledAndDisabled}});

} // namespace
