#include "accessibility.h"

#include "tgroupbox.h"
#include "tpanel.h"

#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace Accessibility {

namespace {

const char RoleProperty[] = "otsenkaAccessibleRole";
const char ConcealedProperty[] = "otsenkaConcealed";
const char DescriptionProperty[] = "otsenkaDescription";
const char AnnouncedProperty[] = "otsenkaAnnounced";

// The application as a client lists it: named the same in both programs.
class Program : public QAccessibleApplication
{
public:
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QString::fromLatin1(ProgramName)
                                      : QAccessibleApplication::text(t);
    }
};

const char NoticeName[] = "otsenkaNotice";

// Where an announcement is shown for a screen reader: a notification of no size in `window`.
// Qt 6.4 sends a changed description with the object in place of its text, and Orca then says
// nothing of it; a notification is said as it appears.
QWidget *notice(QWidget *window)
{
    auto *notice = window->findChild<QWidget *>(QLatin1String(NoticeName),
                                                Qt::FindDirectChildrenOnly);
    if (!notice) {
        notice = new QWidget(window);
        notice->setObjectName(QLatin1String(NoticeName));
        notice->setGeometry(0, 0, 0, 0);
        notice->setFocusPolicy(Qt::NoFocus);
        notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        setRole(notice, QAccessible::Notification);
        notice->hide();
    }
    return notice;
}

// Puts a widget's usual description back when the focus leaves it after an announcement.
class Restorer : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut) {
            auto *widget = static_cast<QWidget *>(watched);
            widget->removeEventFilter(this);
            // Once the focus has moved on: a change on the control still focused would be said.
            QPointer<QWidget> left(widget);
            QMetaObject::invokeMethod(
                this,
                [this, left] {
                    if (!left || !left->property(AnnouncedProperty).toBool()) {
                        return;
                    }
                    if (left->hasFocus()) { // back already: when it next leaves
                        left->installEventFilter(this);
                        return;
                    }
                    left->setProperty(AnnouncedProperty, false);
                    left->setAccessibleDescription(left->property(DescriptionProperty).toString());
                    notice(left->window())->hide();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

Restorer *restorer()
{
    static Restorer *one = new Restorer(qApp);
    return one;
}

// After the list's own focus event, which the focus change sends once its FocusIn is handled.
class CurrentOnEntry : public QObject
{
public:
    explicit CurrentOnEntry(QAbstractItemView *view)
        : QObject(view)
        , m_view(view)
    {
        view->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            QMetaObject::invokeMethod(this, &CurrentOnEntry::focusItem, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void focusItem()
    {
        const QModelIndex current = m_view->currentIndex();
        if (m_view->hasFocus() && current.isValid()) {
            QAccessibleEvent event(m_view, QAccessible::Focus);
            event.setChild(current.row());
            QAccessible::updateAccessibility(&event);
        }
    }

    QAbstractItemView *m_view;
};

// A container that lists only the children a user can meet: shown ones, not concealed. Hidden
// screens and the window's state controls stay out of the tree.
class Container : public QAccessibleWidget
{
public:
    Container(QWidget *widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {}

    int childCount() const override { return int(children().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> shown = children();
        return index >= 0 && index < shown.size()
                   ? QAccessible::queryAccessibleInterface(shown.at(index))
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(children().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty()) {
            if (auto *panel = qobject_cast<const TPanel *>(widget())) {
                text = panel->caption();
            } else if (auto *group = qobject_cast<const TGroupBox *>(widget())) {
                text = group->title();
            }
        }
        return text;
    }

private:
    QList<QWidget *> children() const
    {
        QList<QWidget *> shown;
        for (QObject *object : widget()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !child->isHidden() && !isConcealed(child)) {
                shown.append(child);
            }
        }
        return shown;
    }
};

// A control hidden for good: it says nothing and has no text to read.
class Concealed : public QAccessibleWidget
{
public:
    explicit Concealed(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Client)
    {}

    QString text(QAccessible::Text) const override { return QString(); }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (object && object == qApp) {
        return new Program;
    }
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget) {
        return nullptr;
    }
    if (isConcealed(widget)) {
        return new Concealed(widget);
    }
    const QVariant role = widget->property(RoleProperty);
    if (role.isValid()) {
        return new Container(widget, QAccessible::Role(role.toInt()));
    }
    if (className == QLatin1String("TPanel")) {
        return new Container(widget, QAccessible::Pane);
    }
    if (className == QLatin1String("TGroupBox")) {
        return new Container(widget, QAccessible::Grouping);
    }
    return nullptr;
}

// The interface made before the widget was marked goes; the next query makes the marked one.
void dropCached(QObject *widget)
{
    if (QAccessibleInterface *cached = QAccessible::queryAccessibleInterface(widget)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
    }
}

} // namespace

void install()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(factory);
        if (qApp) {
            dropCached(qApp);
        }
    }
}

void setRole(QWidget *widget, QAccessible::Role role)
{
    install();
    widget->setProperty(RoleProperty, int(role));
    dropCached(widget);
}

void conceal(QWidget *widget)
{
    install();
    if (isConcealed(widget)) {
        return;
    }
    widget->setProperty(ConcealedProperty, true);
    dropCached(widget);
}

void concealHiddenText(QWidget *window)
{
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->isHidden()
            && (qobject_cast<QLineEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget))) {
            conceal(widget);
        }
    }
}

bool isConcealed(const QWidget *widget)
{
    return widget->property(ConcealedProperty).toBool();
}

void announce(QWidget *widget, const QString &text)
{
    if (!widget) {
        return;
    }
    widget->setProperty(AnnouncedProperty, true);
    widget->removeEventFilter(restorer()); // once, however many announcements
    widget->installEventFilter(restorer());
    // Emptied first: the same words again are a change too.
    widget->setAccessibleDescription(QString());
    widget->setAccessibleDescription(text);
    QWidget *shown = notice(widget->window());
    shown->hide(); // shown again: the same words again are said again
    shown->setAccessibleName(text);
    shown->show();
}

void focusCurrentOnEntry(QAbstractItemView *view)
{
    new CurrentOnEntry(view);
}

void describe(QWidget *widget, const QString &description)
{
    widget->setProperty(DescriptionProperty, description);
    // Set again unchanged, it would still be sent as a change, and said, at every keystroke.
    if (!widget->property(AnnouncedProperty).toBool()
        && widget->accessibleDescription() != description) {
        widget->setAccessibleDescription(description);
    }
}

} // namespace Accessibility
