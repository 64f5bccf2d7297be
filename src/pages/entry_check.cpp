/*
 * Keeps the state of the unparsed mark in dynamic properties on the control itself. EntryCheck and
 * WheelGuard are event-filter objects parented to the control they watch, so they go with it;
 * EntryCheck marks as the user types and, when the edit loses the focus, puts back the stored text
 * and clears the mark.
 */
#include "pages/entry_check.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPalette>
#include <QSignalBlocker>
#include <QVariant>

namespace quenda {

namespace {
constexpr char kUnparsed[] = "quendaUnparsed";
constexpr char kPaletteBefore[] = "quendaPaletteBefore"; // the colours the mark covers
// The Base colour of a marked control; the mark replaces only that role.
const QColor kUnparsedBackground(0xFF, 0xB0, 0xB0);

class EntryCheck : public QObject {
public:
    EntryCheck(QLineEdit* edit, std::function<bool(const QString&)> parses, std::function<QString()> stored)
        : QObject(edit), edit_(edit), parses_(std::move(parses)), stored_(std::move(stored)) {
        // textEdited fires for the user's typing only, not for setText, so values shown by the
        // program never set the mark.
        connect(edit, &QLineEdit::textEdited, this,
                [this](const QString& text) { markUnparsed(edit_, !parses_(text)); });
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A popup such as the context menu takes the focus without the user leaving the edit, so
        // the typed text stays.
        if (watched == edit_ && event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            // The blocker keeps the restoring setText from reaching the edit's change handlers.
            const QSignalBlocker block(edit_);
            edit_->setText(stored_());
            markUnparsed(edit_, false);
        }
        return false;
    }

private:
    QLineEdit* edit_;
    std::function<bool(const QString&)> parses_;
    std::function<QString()> stored_;
};

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        const auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->hasFocus()) return false;
        // Filtered and not accepted: the application hands the wheel to the parent.
        event->ignore();
        return true;
    }
};
} // namespace

bool userChange(const QObject* control) {
    if (const auto* s = qobject_cast<const QAbstractSlider*>(control); s && s->isSliderDown()) return true;
    const auto* w = qobject_cast<const QWidget*>(control);
    return w && w->hasFocus();
}

void markUnparsed(QWidget* control, bool unparsed) {
    // A call that would not change the state returns early, so the saved palette is never
    // overwritten with the red one.
    if (!control || isMarkedUnparsed(control) == unparsed) return;
    control->setProperty(kUnparsed, unparsed);
    if (unparsed) {
        // Only what was set on the control itself (a channel colour, say) comes back.
        control->setProperty(kPaletteBefore, control->testAttribute(Qt::WA_SetPalette)
                                                 ? QVariant(control->palette())
                                                 : QVariant());
        QPalette pal = control->palette();
        pal.setColor(QPalette::Base, kUnparsedBackground);
        control->setPalette(pal);
    } else {
        const QVariant before = control->property(kPaletteBefore);
        // A control that had no palette of its own gets a default-constructed one.
        control->setPalette(before.isValid() ? before.value<QPalette>() : QPalette());
        control->setProperty(kPaletteBefore, QVariant());
    }
}

bool isMarkedUnparsed(const QWidget* control) {
    return control && control->property(kUnparsed).toBool();
}

void attachEntryCheck(QLineEdit* edit, std::function<bool(const QString&)> parses,
                      std::function<QString()> storedText) {
    new EntryCheck(edit, std::move(parses), std::move(storedText));
}

void installWheelGuard(QWidget* control) {
    // WheelFocus includes StrongFocus; lowering it keeps tab and click focus but stops the wheel
    // from focusing the control.
    if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelGuard(control));
}

} // namespace quenda
