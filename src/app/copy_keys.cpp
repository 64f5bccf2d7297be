#include "app/copy_keys.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace quenda {

CopyKeys::CopyKeys(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool CopyKeys::takesCopyKeys(const QObject* focus) {
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus)) return true;
    if (const auto* c = qobject_cast<const QComboBox*>(focus)) return c->isEditable();
    // A read-only log has no cursor to edit but a selection to copy.
    const auto* p = qobject_cast<const QPlainTextEdit*>(focus);
    const auto* t = qobject_cast<const QTextEdit*>(focus);
    const Qt::TextInteractionFlags flags = p   ? p->textInteractionFlags()
                                           : t ? t->textInteractionFlags()
                                               : Qt::NoTextInteraction;
    return flags & (Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse | Qt::TextEditable);
}

bool CopyKeys::eventFilter(QObject* watched, QEvent* event) {
    // Accepting the override hands the key to the focused widget, which copies, instead
    // of to the short-cut.
    if (event->type() == QEvent::ShortcutOverride && takesCopyKeys(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            key->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quenda
