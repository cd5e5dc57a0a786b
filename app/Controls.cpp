#include "Controls.h"

#include <QAccessibleWidget>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

#include "Design.h"
#include "MessageService.h"

namespace {
constexpr int BevelWidth = 2;

class AccessibleImage : public QAccessibleWidget {
public:
    explicit AccessibleImage(ImageControl *image) : QAccessibleWidget(image, QAccessible::Graphic) {}

    QAccessible::Role role() const override
    {
        return image()->isClickable() ? QAccessible::Button : QAccessible::Graphic;
    }
    QRect rect() const override
    {
        if (!image()->isConcealed())
            return QAccessibleWidget::rect();
        return {image()->mapToGlobal(QPoint(0, 0)), image()->designSize()};
    }
    QStringList actionNames() const override
    {
        return image()->isClickable() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            image()->click();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    ImageControl *image() const { return static_cast<ImageControl *>(widget()); }
};

QAccessibleInterface *accessibleControl(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("ImageControl"))
        return new AccessibleImage(static_cast<ImageControl *>(widget));
    if (className == QLatin1String("NewsControl"))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    if (className == QLatin1String("FrameControl"))
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    // A window of the program made as a dialog (the credits) is offered as
    // one, so that a screen reader reads its texts as it opens; Qt offers
    // only its own QDialog so.  Every other window is offered as a window:
    // Qt offers a plain widget as a filler, which a screen reader started
    // while the window is open (Orca 48) does not take for a window, and
    // then finds nothing in it to review.
    if (className == QLatin1String("Form") && widget->isWindow())
        return new QAccessibleWidget(widget, widget->windowType() == Qt::Dialog ? QAccessible::Dialog
                                                                                 : QAccessible::Window);
    return nullptr;
}

// Every edge is drawn as bands of whole logical pixels, not with a pen.  A
// one-pixel pen is centred on the corner of its pixels: at scale 1 it covers
// the pixel below and to the right, but at scale 2 it covers one device
// pixel on each side of that corner, so an edge along a control's border
// loses half its width and leaves a device pixel of the face showing inside.
// A filled band covers the same pixels as the pen at scale 1, exactly twice
// as many at scale 2, and whole device pixels at every scale between.
void drawLine(QPainter &painter, QPoint from, QPoint to, const QColor &colour)
{
    painter.fillRect(QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                           QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y()))),
                     colour);
}

// A one-pixel outline of `rect`: the top and left edges in one colour, the
// bottom and right edges, drawn over them at the corners, in the other.
void drawOutline(QPainter &painter, const QRect &rect, const QColor &topLeft, const QColor &bottomRight)
{
    drawLine(painter, rect.topLeft(), rect.topRight(), topLeft);
    drawLine(painter, rect.topLeft(), rect.bottomLeft(), topLeft);
    drawLine(painter, rect.bottomLeft(), rect.bottomRight(), bottomRight);
    drawLine(painter, rect.topRight(), rect.bottomRight(), bottomRight);
}

// The classic raised (or, while held down, sunken) two-pixel button bevel;
// the last row and column keep the face colour.
void drawBevel(QPainter &painter, const QRect &rect, bool sunken)
{
    const QColor light(255, 255, 255), midLight(227, 227, 227);
    const QColor dark(160, 160, 160), shadow(64, 64, 64);
    const QRect outer = rect.adjusted(0, 0, -1, -1);
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    drawOutline(painter, outer, sunken ? shadow : light, sunken ? light : shadow);
    drawOutline(painter, inner, sunken ? dark : midLight, sunken ? midLight : dark);
}

// The dotted outline that a dotted one-pixel pen strokes around `rect` at
// scale 1: of the pixels from its top left to one past its bottom right,
// every third one, counted clockwise from the top left corner and starting
// with the second.
void drawDottedOutline(QPainter &painter, const QRect &rect, const QColor &colour)
{
    const int left = rect.left(), top = rect.top();
    const int right = left + rect.width(), bottom = top + rect.height();
    int step = 0;
    auto next = [&](int x, int y) {
        if (step++ % 3 == 1)
            painter.fillRect(x, y, 1, 1, colour);
    };
    for (int x = left; x < right; ++x)
        next(x, top);
    for (int y = top; y < bottom; ++y)
        next(right, y);
    for (int x = right; x > left; --x)
        next(x, bottom);
    for (int y = bottom; y > top; --y)
        next(left, y);
    next(left, top);
}
} // namespace

bool mayClick(const QWidget *control)
{
    const QWidget *window = control->window();
    return window->isVisible() && control->isVisibleTo(window) && control->isEnabled()
        && !MessageService::holdsInputFrom(control);
}

void setAccessibleNameIfChanged(QWidget *control, const QString &name)
{
    if (control->accessibleName() != name)
        control->setAccessibleName(name);
}

void setAccessibleDescriptionIfChanged(QWidget *control, const QString &description)
{
    if (control->accessibleDescription() != description)
        control->setAccessibleDescription(description);
}

PictureButton::PictureButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
}

void PictureButton::setPicture(const QPixmap &picture)
{
    picture_ = picture;
    update();
}

void PictureButton::setFaceColour(const QColor &colour)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Button, colour);
    setPalette(palette);
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool sunken = isDown();
    painter.fillRect(rect(), palette().color(QPalette::Button));

    QPixmap face = (sunken && !pressedPicture_.isNull()) ? pressedPicture_ : picture_;
    if (!isEnabled() && !face.isNull()) {
        QStyleOption option;
        option.initFrom(this);
        face = style()->generatedIconPixmap(QIcon::Disabled, face, &option);
    }
    const QRect inside = rect().adjusted(BevelWidth, BevelWidth, -BevelWidth, -BevelWidth);
    if (!face.isNull()) {
        const QSize size = face.deviceIndependentSize().toSize();
        QPoint topLeft((width() - size.width()) / 2, (height() - size.height()) / 2);
        if (sunken)
            topLeft += QPoint(1, 1);
        painter.save();
        painter.setClipRect(inside);
        painter.drawPixmap(topLeft, face);
        painter.restore();
    }
    drawBevel(painter, rect(), sunken);
    if (hasFocus())
        drawDottedOutline(painter, inside.adjusted(1, 1, -2, -2), Qt::black);
}

ImageControl::ImageControl(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void ImageControl::setPicture(const QPixmap &picture)
{
    picture_ = picture;
    if (!stretch_ && !picture.isNull())
        resize(picture.deviceIndependentSize().toSize());
    update();
}

void ImageControl::paintEvent(QPaintEvent *)
{
    if (picture_.isNull() && !border_)
        return;
    QPainter painter(this);
    const QRect area = border_ ? rect().adjusted(1, 1, -1, -1) : rect();
    if (!picture_.isNull()) {
        if (stretch_) {
            // Shrinking blends neighbouring pixels; enlarging repeats them and stays crisp.
            const QSize natural = picture_.deviceIndependentSize().toSize();
            painter.setRenderHint(QPainter::SmoothPixmapTransform,
                                  area.width() < natural.width() || area.height() < natural.height());
            painter.drawPixmap(area, picture_);
        } else {
            painter.drawPixmap(area.topLeft(), picture_);
        }
    }
    if (border_)
        drawOutline(painter, rect(), Qt::black, Qt::black);
}

void ImageControl::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton;
}

void ImageControl::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        emit clicked();
}

LabelControl::LabelControl(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A label that a screen reader first saw hidden stays hidden to it: Qt tells
// AT-SPI only that it is showing again, not that it is visible, and AT-SPI
// keeps the rest of the state it read first, so a screen reader's review of
// the window skips the label (a row's counts, say).  As it appears, the label
// is offered to screen readers as a new object, which they read afresh.
void LabelControl::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    if (!QAccessible::isActive())
        return;
    if (QAccessibleInterface *seen = QAccessible::queryAccessibleInterface(this)) {
        QAccessibleEvent gone(this, QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(seen));
    }
    QAccessibleEvent created(this, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&created);
}

void LabelControl::setCaption(const QString &caption)
{
    caption_ = caption;
    QString shown = caption;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    setText(shown);
}

ShapeControl::ShapeControl(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ShapeControl::setOutline(const QColor &colour, int width)
{
    outline_ = colour;
    outlineWidth_ = width;
    update();
}

void ShapeControl::setFill(const std::optional<QColor> &fill)
{
    fill_ = fill;
    setAttribute(Qt::WA_OpaquePaintEvent, fill.has_value());
    update();
}

void ShapeControl::setHeightTwips(int twips)
{
    heightTwips_ = twips;
    const QRect before = geometry();
    resize(width(), px(twips));
    if (QWidget *parent = parentWidget(); parent && isVisible())
        parent->repaint(before.united(geometry()));
    emit heightChanged(twips);
}

void ShapeControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect bounds = rect();
    if (fill_)
        painter.fillRect(bounds, *fill_);
    const int w = std::min({outlineWidth_, bounds.width(), bounds.height()});
    const QRect band[] = {
        {bounds.left(), bounds.top(), bounds.width(), w},
        {bounds.left(), bounds.bottom() - w + 1, bounds.width(), w},
        {bounds.left(), bounds.top(), w, bounds.height()},
        {bounds.right() - w + 1, bounds.top(), w, bounds.height()},
    };
    for (const QRect &r : band)
        painter.fillRect(r, outline_);
}

LineControl::LineControl(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineControl::setColour(const QColor &colour)
{
    colour_ = colour;
    update();
}

void LineControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), colour_);
}

NewsControl::NewsControl(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(0, 0);
    hide();
}

void NewsControl::tell(const QString &news)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Assertive: a peg's colour is the answer to the key just pressed, and
    // must not wait behind what the screen reader is still saying.  Sent
    // from the window, which the screen reader already knows: this control,
    // hidden, is new to it at the first piece of news, and Orca 48 drops
    // news from an object it meets where one that went away was (it keeps
    // gone objects by address, which a new one may take).
    QAccessibleAnnouncementEvent announcement(window(), news);
    announcement.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
    QAccessible::updateAccessibility(&announcement);
#else
    // Hidden, renamed and shown again: the notification appears anew even
    // when the news is the same as the last.
    hide();
    setAccessibleName(news);
    show();
#endif
}

PictureBoxControl::PictureBoxControl(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setLineWidth(2);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PictureBoxControl::setPicture(const QPixmap &picture)
{
    picture_ = picture;
    update();
}

void PictureBoxControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colours = palette();
    drawOutline(painter, rect(), colours.color(QPalette::Dark), colours.color(QPalette::Light));
    if (width() > 4 && height() > 4)
        drawOutline(painter, rect().adjusted(1, 1, -1, -1), colours.color(QPalette::Shadow),
                    colours.color(QPalette::Midlight));
    painter.drawPixmap(contentsRect().topLeft(), picture_);
}

FrameControl::FrameControl(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Box | QFrame::Sunken);
}

void FrameControl::paintEvent(QPaintEvent *)
{
    // The dark box, with a light one a pixel further down and to the right:
    // it shows inside the dark box at the top and left, outside it at the
    // bottom and right.
    QPainter painter(this);
    const QColor dark = palette().color(QPalette::Dark), light = palette().color(QPalette::Light);
    const int left = rect().left(), top = rect().top(), right = rect().right(), bottom = rect().bottom();
    drawOutline(painter, rect().adjusted(0, 0, -1, -1), dark, dark);
    drawLine(painter, {left + 1, top + 1}, {right - 2, top + 1}, light);
    drawLine(painter, {left + 1, top + 2}, {left + 1, bottom - 2}, light);
    drawLine(painter, {left, bottom}, {right, bottom}, light);
    drawLine(painter, {right, top}, {right, bottom - 1}, light);
}

void installAccessibleControls()
{
    static const bool installed = (QAccessible::installFactory(accessibleControl), true);
    Q_UNUSED(installed);
}
