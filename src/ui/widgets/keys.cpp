#include "ui/widgets/keys.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QShortcut>

namespace orvantis {

namespace {

// Lives on its button (a child of it) and watches only it.
class ReturnPress final : public QObject {
public:
    explicit ReturnPress(QAbstractButton *button) : QObject(button), _button(button) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != _button || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (!key->isAutoRepeat())
            _button->click();  // does nothing while disabled
        return true;
    }

private:
    QAbstractButton *_button;
};

}  // namespace

void press_on_return(QAbstractButton *button) { button->installEventFilter(new ReturnPress(button)); }

QShortcut *click_shortcut(QAbstractButton *button, const QKeySequence &keys)
{
    // A shortcut of a widget is live only while its widget is visible and
    // enabled and its window active: the button's own state decides.
    auto *shortcut = new QShortcut(keys, button);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
    return shortcut;
}

QString shortcut_tooltip(const QString &text, const QKeySequence &keys, bool chinese)
{
    const QString sequence = keys.toString(QKeySequence::NativeText);
    return chinese ? QStringLiteral("%1（%2）").arg(text, sequence) : QStringLiteral("%1 (%2)").arg(text, sequence);
}

}  // namespace orvantis
