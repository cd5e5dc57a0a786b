#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>

// What a screen reader is told while a test runs: each accessibility event,
// with the name and description of its control at that moment (an
// announcement's message as its name).  Qt sends
// these events only while accessibility is active, which on the offscreen
// platform only a test can make it; the recorder's handler then takes them
// in place of a screen reader's bridge.  One recorder at a time.
class AccessibilityEvents {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        QString objectName;
        QString name;
        QString description;
    };

    // Records the events of the given types, or of every type when none is given.
    explicit AccessibilityEvents(QList<QAccessible::Event> types = {})
    {
        types_ = std::move(types);
        current() = this;
        previous_ = QAccessible::installUpdateHandler(&record);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    ~AccessibilityEvents()
    {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(previous_);
        current() = nullptr;
    }
    AccessibilityEvents(const AccessibilityEvents &) = delete;
    AccessibilityEvents &operator=(const AccessibilityEvents &) = delete;

    const QList<Event> &all() const { return events_; }
    qsizetype size() const { return events_.size(); }
    void clear() { events_.clear(); }
    QList<Event> take() { return std::exchange(events_, {}); }

    // The events of `type` from the `from`th on, in order.
    QList<Event> of(QAccessible::Event type, qsizetype from = 0) const
    {
        QList<Event> found;
        for (qsizetype i = from; i < events_.size(); ++i)
            if (events_[i].type == type)
                found << events_[i];
        return found;
    }
    // The names the events told of `control`, in order.
    QStringList namesOf(const QObject *control) const
    {
        QStringList names;
        for (const Event &event : events_)
            if (event.object == control)
                names << event.name;
        return names;
    }

private:
    static AccessibilityEvents *&current()
    {
        static AccessibilityEvents *recorder = nullptr;
        return recorder;
    }
    static void record(QAccessibleEvent *event)
    {
        AccessibilityEvents *self = current();
        if (!self || (!self->types_.isEmpty() && !self->types_.contains(event->type())))
            return;
        QAccessibleInterface *iface = event->accessibleInterface();
        if (!iface)
            return;
        QObject *object = event->object();
        QString name = iface->text(QAccessible::Name);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        // An announcement tells its message, not its control's name.
        if (event->type() == QAccessible::Announcement)
            name = static_cast<QAccessibleAnnouncementEvent *>(event)->message();
#endif
        self->events_.push_back({event->type(), object, object ? object->objectName() : QString(),
                                 name, iface->text(QAccessible::Description)});
    }

    QList<QAccessible::Event> types_;
    QList<Event> events_;
    QAccessible::UpdateHandler previous_ = nullptr;
};
