#pragma once

#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

#include "Design.h"

class QTimer;
class QWidget;
class PictureButton;
class ImageControl;
class LabelControl;
class ShapeControl;
class QPushButton;
class QFrame;

// The controls of one built window, addressed by name and, for a control
// array, by index.
class ControlSet {
public:
    QWidget *widget(const QString &name, int index = -1) const;
    PictureButton *button(const QString &name, int index = -1) const;
    QPushButton *pushButton(const QString &name) const;
    ImageControl *image(const QString &name, int index = -1) const;
    LabelControl *label(const QString &name, int index = -1) const;
    ShapeControl *shape(const QString &name) const;
    QFrame *frame(const QString &name) const;
    QTimer *timer(const QString &name) const;

    // Connects the click of every element named `name`; the handler gets the
    // element's index (-1 for a single control).
    void onClick(const QString &name, const std::function<void(int)> &handler) const;

private:
    friend class FormBuilder;
    using Key = QPair<QString, int>;
    QHash<Key, QObject *> controls_;
};

// Turns a design table into widgets on `form`: positions and sizes from twips,
// pictures from the built-in resources, fonts through the bundled look-alikes,
// and the stacking of the design order: buttons, frames and picture boxes in
// front; among images, labels, shapes and lines the earlier one in front.
class FormBuilder {
public:
    static ControlSet build(QWidget *form, const DesignTable &design);
};
