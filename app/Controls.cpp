#include "Controls.h"

#include <QAccessibleWidget>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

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
    // only its own QDialog so.
    if (className == QLatin1String("Form") && widget->windowType() == Qt::Dialog)
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    return nullptr;
}

// The classic raised (or, while held down, sunken) two-pixel button bevel.
void drawBevel(QPainter &painter, const QRect &rect, bool sunken)
{
    const QColor light(255, 255, 255), midLight(227, 227, 227);
    const QColor dark(160, 160, 160), shadow(64, 64, 64);
    const QColor outerTopLeft = sunken ? shadow : light;
    const QColor innerTopLeft = sunken ? dark : midLight;
    const QColor outerBottomRight = sunken ? light : shadow;
    const QColor innerBottomRight = sunken ? midLight : dark;
    const QRect outer = rect.adjusted(0, 0, -1, -1);
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    auto edge = [&painter](const QRect &r, const QColor &topLeft, const QColor &bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    edge(outer, outerTopLeft, outerBottomRight);
    edge(inner, innerTopLeft, innerBottomRight);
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
    if (hasFocus()) {
        QPen dotted(Qt::black, 1, Qt::DotLine);
        painter.setPen(dotted);
        painter.drawRect(inside.adjusted(1, 1, -2, -2));
    }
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
    if (border_) {
        painter.setPen(Qt::black);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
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

// Hidden, renamed and shown again: the notification appears anew even when
// the news is the same as the last.
void NewsControl::tell(const QString &news)
{
    hide();
    setAccessibleName(news);
    show();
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

void PictureBoxControl::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawPixmap(contentsRect().topLeft(), picture_);
}

void installAccessibleControls()
{
    static const bool installed = (QAccessible::installFactory(accessibleControl), true);
    Q_UNUSED(installed);
}
