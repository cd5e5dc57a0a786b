/*
 * Turns a design table into widgets and timers, held in a ControlSet under name and index, through
 * which a window finds its controls, connects click handlers and presses keys. The build checks
 * the table first, makes the controls in design order, then settles stacking, tab order and first
 * focus. Handlers run only if mayClick agrees at the moment of the click, whether it came from the
 * mouse or from a key binding. A failed typed lookup ends the program.
 */
#include "FormBuilder.h"

#include <QFrame>
#include <QPushButton>
#include <QSet>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

#include "Controls.h"
#include "KeyPresses.h"
#include "Resources.h"

namespace {

// The kinds that build raises in its second pass, so that they lie over the other kinds within the
// same parent.
bool inFront(ControlKind kind)
{
    return kind == ControlKind::PictureButton || kind == ControlKind::PushButton
        || kind == ControlKind::Frame || kind == ControlKind::PictureBox;
}

// Each value is rounded by itself, so left plus width can miss the rounded right edge by a pixel:
// left 7 and width 7 twips both give 0, while 14 twips give 1.
QRect pixelRect(const Control &c)
{
    return {px(c.left), px(c.top), px(c.width), px(c.height)};
}

// Only the Window role changes in a copy of the palette. Without the auto fill a child widget
// would not paint that colour and would show what lies behind it.
void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// The parent owns the new widget. Null is the answer for a timer, which build makes itself before
// it gets here.
QWidget *makeWidget(const Control &c, QWidget *parent)
{
    switch (c.kind) {
    case ControlKind::PictureButton: {
        auto *button = new PictureButton(parent);
        button->setGeometry(pixelRect(c));
        button->setPicture(Resources::picture(c.picture));
        if (!c.pressedPicture.isEmpty())
            button->setPressedPicture(Resources::picture(c.pressedPicture));
        button->setFaceColour(c.faceColour.value_or(SystemColour::ButtonFace));
        return button;
    }
    case ControlKind::PushButton: {
        auto *button = new QPushButton(c.caption, parent);
        button->setGeometry(pixelRect(c));
        button->setFocusPolicy(Qt::TabFocus);
        // Outside a QDialog this flag does not bring Return to a button without the focus; the
        // binding that build adds does.
        button->setDefault(c.isDefault);
        return button;
    }
    case ControlKind::Image: {
        auto *image = new ImageControl(parent);
        image->setGeometry(pixelRect(c));
        // Design size and stretch are set before the picture, because setPicture resizes an image
        // that does not stretch. A 40 by 40 design with a 32 by 32 picture ends at 32 by 32, while
        // designSize still says 40 by 40.
        image->setDesignSize(pixelRect(c).size());
        image->setStretch(c.stretch);
        image->setBorder(c.border);
        if (!c.picture.isEmpty())
            image->setPicture(Resources::picture(c.picture));
        return image;
    }
    case ControlKind::Label: {
        auto *label = new LabelControl(parent);
        label->setGeometry(pixelRect(c));
        label->setAlignment(c.centred ? (Qt::AlignHCenter | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop));
        // A centred label breaks only where its caption has a line break; a left-aligned one also
        // wraps at its width.
        label->setWordWrap(!c.centred);
        if (c.font)
            label->setFont(Resources::font(*c.font));
        setTextColour(label, c.foreColour.value_or(Qt::black));
        // The parent's colour is read once, here, so a later change of the parent's background
        // does not reach the label.
        if (!c.transparent)
            setBackground(label, c.faceColour.value_or(parent->palette().color(QPalette::Window)));
        label->setCaption(c.caption);
        return label;
    }
    case ControlKind::Shape: {
        auto *shape = new ShapeControl(parent);
        shape->setGeometry(pixelRect(c));
        shape->setOutline(c.foreColour.value_or(Qt::black), c.lineWidth);
        shape->setFill(c.fillColour);
        // The pixel height is already right; this call records the twips, which heightTwips would
        // otherwise give as 0.
        shape->setHeightTwips(c.height);
        return shape;
    }
    case ControlKind::Line: {
        auto *line = new LineControl(parent);
        // Height 0 means horizontal; anything else is drawn vertical and its width ignored. The
        // extra pixel takes in the end point: a width of 150 twips is 10 pixels, so the line
        // covers 11.
        const bool horizontal = c.height == 0;
        line->setGeometry(px(c.left), px(c.top),
                          horizontal ? px(c.width) + 1 : c.lineWidth,
                          horizontal ? c.lineWidth : px(c.height) + 1);
        line->setColour(c.foreColour.value_or(Qt::black));
        return line;
    }
    case ControlKind::Frame: {
        auto *frame = new FrameControl(parent);
        frame->setGeometry(pixelRect(c));
        setBackground(frame, c.faceColour.value_or(Qt::black));
        return frame;
    }
    case ControlKind::PictureBox: {
        auto *box = new PictureBoxControl(parent);
        box->setGeometry(pixelRect(c));
        box->setPicture(Resources::picture(c.picture));
        return box;
    }
    case ControlKind::Timer:
        return nullptr;
    }
    return nullptr;
}

} // namespace

// Both a missing control and one of the wrong type are fatal, so callers need not test the result
// for null. An element of an array is found only under its own index, a single control under -1.
template <class T> T *ControlSet::find(const QString &name, int index) const
{
    QObject *control = controls_.value({name, index});
    if (!control)
        qFatal("No control %s(%d) in \"%s\"", qPrintable(name), index, qPrintable(window_));
    T *typed = qobject_cast<T *>(control);
    if (!typed)
        qFatal("Control %s(%d) is a %s, not a %s", qPrintable(name), index, control->metaObject()->className(),
               T::staticMetaObject.className());
    return typed;
}

QWidget *ControlSet::widget(const QString &name, int index) const { return find<QWidget>(name, index); }
PictureButton *ControlSet::button(const QString &name, int index) const { return find<PictureButton>(name, index); }
QPushButton *ControlSet::pushButton(const QString &name) const { return find<QPushButton>(name, -1); }
ImageControl *ControlSet::image(const QString &name, int index) const { return find<ImageControl>(name, index); }
LabelControl *ControlSet::label(const QString &name, int index) const { return find<LabelControl>(name, index); }
ShapeControl *ControlSet::shape(const QString &name) const { return find<ShapeControl>(name, -1); }
QFrame *ControlSet::frame(const QString &name) const { return find<QFrame>(name, -1); }
QTimer *ControlSet::timer(const QString &name) const { return find<QTimer>(name, -1); }

// Connects the handler to every element that bears the name and passes it the element's index, -1
// for a single control. A second call for the same name adds a handler and does not replace the
// first.
void ControlSet::onClick(const QString &name, const std::function<void(int)> &handler) const
{
    int connected = 0;
    for (auto it = controls_.cbegin(); it != controls_.cend(); ++it) {
        if (it.key().first != name)
            continue;
        const int index = it.key().second;
        QObject *control = it.value();
        QWidget *widget = static_cast<QWidget *>(control);
        // The gate is asked at each click, not at connection, since a control may be hidden or
        // disabled later. The handler is captured by copy because the connection outlives this
        // call.
        auto call = [handler, index, widget] {
            if (mayClick(widget))
                handler(index);
        };
        if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            QObject::connect(button, &QAbstractButton::clicked, button, call);
        } else if (auto *image = qobject_cast<ImageControl *>(control)) {
            QObject::connect(image, &ImageControl::clicked, image, call);
            image->setClickable(true);
        } else {
            qFatal("Control %s(%d) is a %s and takes no clicks", qPrintable(name), index,
                   control->metaObject()->className());
        }
        ++connected;
    }
    // A name that matches nothing stops the program here, where otherwise the handler would
    // silently stay unconnected.
    if (connected == 0)
        qFatal("No control %s to take clicks", qPrintable(name));
}

bool ControlSet::containsName(const QString &name) const
{
    return std::any_of(controls_.keyBegin(), controls_.keyEnd(), [&name](const Key &key) { return key.first == name; });
}

// Unlike the typed lookups, a missing element is not fatal: the cast of null, or of a timer, gives
// null and the click is refused. A binding's element function may thus return an index that has no
// control.
bool ControlSet::click(const QString &name, int index) const
{
    return clickWidget(qobject_cast<QWidget *>(controls_.value({name, index})));
}

// True means that the click was sent. The handler's own gate is asked again as the signal arrives.
bool ControlSet::clickWidget(QWidget *control) const
{
    if (!control || !mayClick(control))
        return false;
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->click();
    else if (auto *image = qobject_cast<ImageControl *>(control))
        image->click();
    else
        return false;
    return true;
}

// Only the name is checked, since the element is not known until the key is pressed. New bindings
// go behind those from build, and pressKey takes the first match, so default and cancel buttons
// keep Return and Escape ahead of a window's own table.
void ControlSet::addKeys(const KeyTable &keys)
{
    for (const KeyBinding &binding : keys) {
        if (!containsName(binding.control))
            qFatal("A key stands for a click on %s, which is not in \"%s\"", qPrintable(binding.control),
                   qPrintable(window_));
        keys_.push_back(binding);
    }
}

bool ControlSet::hasFocusOn(const QString &name) const
{
    const QWidget *focus = form_->focusWidget();
    for (auto it = controls_.cbegin(); it != controls_.cend(); ++it)
        if (it.value() == focus && it.key().first == name)
            return true;
    return false;
}

// True means the key is used up; false lets the window pass it on. The first binding that fits
// both key and focus decides, and later ones are not tried even if its click is refused.
bool ControlSet::pressKey(const QKeyEvent &event) const
{
    // The key as Qt reports it is tried against the whole table before what
    // it means on the player's layout.
    for (const QKeySequence &pressed : KeyPresses::meanings(event)) {
        for (const KeyBinding &binding : keys_) {
            if (!binding.keys.contains(pressed))
                continue;
            // Tested before the repeat, so that a binding whose focus condition fails leaves the
            // key to later bindings.
            if (!binding.whileFocusOn.isEmpty() && !hasFocusOn(binding.whileFocusOn))
                continue;
            // A held key without repeats is still used up, or its repeats would go on to the
            // window's default handling.
            if (event.isAutoRepeat() && !binding.repeats)
                return true;
            const int index = binding.element ? binding.element() : -1;
            if (!click(binding.control, index) && binding.orFocusedButton)
                clickWidget(qobject_cast<QAbstractButton *>(form_->focusWidget()));
            return true;
        }
    }
    // Return presses the focused button, as Space does (a plain push button
    // outside a dialog and a picture button leave Return to the window).
    if (KeyPresses::isReturn(event)) {
        auto *focused = qobject_cast<QAbstractButton *>(form_->focusWidget());
        if (!focused)
            return false;
        if (!event.isAutoRepeat())
            clickWidget(focused);
        return true;
    }
    return false;
}

// Gives the first fault in design order, or an empty string if there is none. Name and index
// together must be unique, so elements 0 and 1 of one name pass, but two entries with index 0 do
// not.
QString FormBuilder::designFault(const DesignTable &design)
{
    QSet<QPair<QString, int>> seen;
    QSet<QString> containers;
    for (const Control &c : design) {
        const QString name = c.index < 0 ? c.name : QStringLiteral("%1(%2)").arg(c.name).arg(c.index);
        if (c.name.isEmpty())
            return QStringLiteral("a control without a name");
        if (seen.contains({c.name, c.index}))
            return QStringLiteral("%1 is in the design twice").arg(name);
        seen.insert({c.name, c.index});
        // A frame must come before its contents because build looks it up as the parent of each.
        // Its own name is added only after this test, so a frame cannot hold itself.
        if (!c.container.isEmpty() && !containers.contains(c.container))
            return QStringLiteral("%1 lies in %2, which is not a frame before it").arg(name, c.container);
        if (c.kind == ControlKind::Frame)
            containers.insert(c.name);
        // An image may start without a picture and get one later; these two kinds may not.
        const bool needsPicture = c.kind == ControlKind::PictureButton || c.kind == ControlKind::PictureBox;
        if (needsPicture && c.picture.isEmpty())
            return QStringLiteral("%1 has no picture").arg(name);
        for (const QString &picture : {c.picture, c.pressedPicture}) {
            if (!picture.isEmpty() && Resources::picture(picture).isNull())
                return QStringLiteral("%1 shows the picture \"%2\", which is not built in").arg(name, picture);
        }
    }
    return {};
}

ControlSet FormBuilder::build(QWidget *form, const DesignTable &design)
{
    if (const QString fault = designFault(design); !fault.isEmpty())
        qFatal("The design of %s is wrong: %s", qPrintable(form->windowTitle()), qPrintable(fault));
    ControlSet set;
    set.form_ = form;
    set.window_ = form->windowTitle();
    std::vector<std::pair<int, QWidget *>> tabOrder;
    std::vector<std::pair<const Control *, QWidget *>> built;

    for (const Control &c : design) {
        // A timer has no place, focus or stacking, so it skips the rest. Started here, it still
        // cannot fire before control returns to the event loop.
        if (c.kind == ControlKind::Timer) {
            auto *timer = new QTimer(form);
            timer->setInterval(c.interval);
            if (c.enabled)
                timer->start();
            set.controls_.insert({c.name, c.index}, timer);
            continue;
        }
        QWidget *parent = c.container.isEmpty() ? form : set.widget(c.container);
        QWidget *widget = makeWidget(c, parent);
        widget->setObjectName(c.index < 0 ? c.name : QStringLiteral("%1(%2)").arg(c.name).arg(c.index));
        if (!c.toolTip.isEmpty())
            widget->setToolTip(c.toolTip);
        if (!c.accessibleName.isEmpty())
            widget->setAccessibleName(c.accessibleName);
        const QString description = c.accessibleDescription.isEmpty() ? c.toolTip : c.accessibleDescription;
        if (!description.isEmpty())
            widget->setAccessibleDescription(description);
        widget->setCursor(c.pointer == Pointer::QuestionArrow ? Qt::WhatsThisCursor : Qt::ArrowCursor);
        widget->setEnabled(c.enabled);
        widget->setVisible(c.visible);
        if (c.tabIndex >= 0)
            tabOrder.emplace_back(c.tabIndex, widget);
        // Stored at once, so that later entries can find this control as their container.
        set.controls_.insert({c.name, c.index}, widget);
        built.emplace_back(&c, widget);
        // These bindings have no element function and so click index -1: a default or cancel
        // button must be a single control. They come before the focused-button rule in pressKey,
        // so Return goes to the default button even while another has the focus.
        if (c.isDefault)
            set.keys_.push_back({.keys = {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter),
                                          QKeySequence(Qt::KeypadModifier | Qt::Key_Enter)},
                                 .control = c.name});
        if (c.isCancel)
            set.keys_.push_back({.keys = {QKeySequence(Qt::Key_Escape)}, .control = c.name});
    }

    // Later raises end up in front: raise back to front, the images, labels,
    // shapes and lines first, then the buttons, frames and picture boxes.
    for (bool front : {false, true}) {
        // Going backwards puts the earliest entry of a group on top. For image A, button B, image
        // C the raises are C, A, then B, so B ends in front of A, and A in front of C.
        for (auto it = built.rbegin(); it != built.rend(); ++it) {
            if (inFront(it->first->kind) == front)
                it->second->raise();
        }
    }

    // Equal tab indexes keep their design order. Neighbours are then linked in pairs: indexes 2,
    // 0, 1 give the links 0 to 1 and 1 to 2.
    std::stable_sort(tabOrder.begin(), tabOrder.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
    // The first control in the tab order has the focus when the window opens.
    for (const auto &[tabIndex, widget] : tabOrder) {
        // isHidden reads the control's own setting. isVisible would be false for every control
        // here while the window is not yet shown.
        if (!widget->isHidden() && widget->isEnabled()) {
            widget->setFocus();
            break;
        }
    }
    // The set holds plain pointers to objects that the form's widget tree owns, so it must not be
    // used after the form is gone.
    return set;
}
