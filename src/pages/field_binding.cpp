/*
 * Ties page controls to device record fields and keeps them in step both ways. add() looks up each
 * row's control and optional track bar by object name and connects their change signals to edited,
 * slid or clicked, found by the row's position in rows_. Each user change is read and written
 * through the field's descriptor inside an EditScope keyed by the control, then runs the row's
 * hook and raises the row's write request. refresh() and show() go the other way, rewriting
 * controls from the record with their signals blocked so nothing is sent back. An edit's began
 * value, set at its first stored keystroke and cleared when it loses focus, lets left() put back
 * and resend the old value when the text it is left on is refused.
 */
#include "pages/field_binding.h"

#include <QPointer>

#include "device/record_table.h"
#include "lang/texts.h"
#include "pages/entry_check.h"
#include "pages/user_edit.h"
#include "pages/window_services.h"
#include "values/field_value.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QSignalBlocker>
#include <QSlider>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace quenda {

namespace {
// Fills "%1" with the element index, so "edtMask%1" with index 2 gives "edtMask2"; a name without
// "%1" is used as it stands for every index.
QString expand(const char* name, int index) {
    QString s = QString::fromLatin1(name);
    return s.contains(QLatin1String("%1")) ? s.arg(index) : s;
}

} // namespace

FieldBinding::FieldBinding(WindowServices& win, QWidget* page) : QObject(page), win_(win), page_(page) {}

void FieldBinding::add(const FieldBind& row, int first, int count, std::function<void(int)> hook,
                       BindExtras extras) {
    const FieldDesc* desc = findField(row.record, row.field);
    Q_ASSERT_X(desc, "FieldBinding::add", row.field);
    // A field the table lacks asserts in debug builds and binds nothing otherwise.
    if (!desc) return;
    // Only the rows this call adds are connected below; earlier rows already have their
    // connections.
    const std::size_t start = rows_.size();
    for (int i = first; i < first + count; ++i) {
        auto* control = find<QWidget>(expand(row.control, i));
        if (!control) continue;
        // A missing control was already recorded by find(); an index past the field's element
        // count is warned about and skipped.
        if (i >= desc->count) {
            qWarning("FieldBinding: %s has no element %d", row.field, i);
            continue;
        }
        // The partner's range is the field's lo..hi cast to int, so a stored value and a bar
        // position compare directly.
        QAbstractSlider* partner = row.partner ? find<QAbstractSlider>(expand(row.partner, i)) : nullptr;
        if (partner) {
            partner->setRange(int(desc->lo), int(desc->hi));
            partner->setPageStep(row.pageStep);
            if (auto* s = qobject_cast<QSlider*>(partner); s && row.tick) s->setTickInterval(row.tick);
        }
        rows_.push_back({row, desc, i, control, partner, hook, extras, std::nullopt});
    }
    // The lambdas find their row by position: the vector may still grow.
    for (std::size_t k = start; k < rows_.size(); ++k) {
        const Bound& b = rows_[k];
        if (auto* e = qobject_cast<QLineEdit*>(b.control)) {
            connect(e, &QLineEdit::textChanged, this, [this, k](const QString& t) { edited(rows_[k], t); });
            // The edit may outlive the binding (its focus leaves as the page is torn down).
            const QPointer<FieldBinding> self(this);
            // The first function decides whether typed text is acceptable and the second gives the
            // text shown on leaving; with the binding gone, everything is accepted and the text
            // stays.
            attachEntryCheck(
                e,
                [self, k](const QString& t) { return !self || self->entry(self->rows_[k], t).has_value(); },
                [self, k, e] { return self ? self->left(self->rows_[k], e->text()) : e->text(); });
        } else if (qobject_cast<QAbstractSlider*>(b.control) || qobject_cast<QComboBox*>(b.control)) {
            installWheelGuard(b.control);
        }
        if (auto* btn = qobject_cast<QAbstractButton*>(b.control))
            connect(btn, &QAbstractButton::clicked, this, [this, k](bool on) { clicked(rows_[k], on); });
        else if (auto* combo = qobject_cast<QComboBox*>(b.control))
            connect(combo, &QComboBox::activated, this, [this, k](int i) {
                // activated fires only on a user's choice, so it goes straight to clicked; a
                // negative index stores nothing.
                if (i >= 0) clicked(rows_[k], true);
            });
        else if (auto* s = qobject_cast<QAbstractSlider*>(b.control))
            connect(s, &QAbstractSlider::valueChanged, this, [this, k, s](int v) { slid(rows_[k], s, v); });
        // The partner takes the same path as the control; slid receives which of the two moved.
        if (QAbstractSlider* p = b.partner) {
            installWheelGuard(p);
            connect(p, &QAbstractSlider::valueChanged, this, [this, k, p](int v) { slid(rows_[k], p, v); });
        }
    }
}

// Each missing name is added to missing_, which the page can read through missing().
template <class T> T* FieldBinding::find(const QString& name) {
    T* control = page_->findChild<T*>(name);
    if (!control) {
        qWarning("FieldBinding: %s has no %s", qPrintable(page_->objectName()), qPrintable(name));
        missing_ << name;
    }
    return control;
}

// A null record makes read() return 0 and store() do nothing.
void* FieldBinding::record(RecordKind kind) const {
    return recordIn(win_.state(), kind);
}

std::optional<int64_t> FieldBinding::entry(const Bound& b, const QString& text) const {
    return parseField(*b.desc, text, win_.state().Config).value;
}

int64_t FieldBinding::read(const Bound& b) const {
    const void* r = record(b.row.record);
    return r ? readField(r, *b.desc, b.index) : 0;
}

void FieldBinding::store(const Bound& b, int64_t v) {
    if (void* r = record(b.row.record)) writeField(r, *b.desc, b.index, v);
}

void FieldBinding::showPartner(const Bound& b, int64_t v, bool force) {
    // A bar the user is moving is left alone unless forced.
    if (!b.partner || (!force && userChange(b.partner))) return;
    // A value outside the bar's span is pinned to its end: 150 on a 0..100 bar shows 100.
    const int shown = int(std::clamp<int64_t>(v, b.partner->minimum(), b.partner->maximum()));
    if (b.partner->value() == shown) return; // the poll's refreshes mostly find it right
    const QSignalBlocker block(b.partner);
    b.partner->setValue(shown);
}

void FieldBinding::showControl(const Bound& b, bool force) {
    const int64_t v = read(b);
    showPartner(b, v, force);
    // The partner is updated before this check, so it follows the record even while the user holds
    // the edit.
    if (!force && userChange(b.control)) return;
    const QSignalBlocker block(b.control);
    if (auto* e = qobject_cast<QLineEdit*>(b.control)) {
        // Setting even the same text resets the cursor and relays the edit out.
        if (const QString text = fieldText(*b.desc, v, win_.state().Config); e->text() != text)
            e->setText(text);
        markUnparsed(e, false);
    } else if (auto* btn = qobject_cast<QAbstractButton*>(b.control)) {
        bool on = false;
        // With value 4 and a stored 6, FlagBit is on and FlagBitClear off; Radio and Value rows
        // are on only when the stored value equals value.
        switch (b.row.conv) {
        case Conv::FlagBit:
            on = (v & b.row.value) != 0;
            break;
        case Conv::FlagBitClear:
            on = (v & b.row.value) == 0;
            break;
        default:
            on = v == b.row.value;
            break;
        }
        // Qt's auto-exclusive buttons refuse to uncheck the checked one, hence the exclusivity is
        // dropped around setChecked(false).
        if (on || !btn->autoExclusive()) {
            btn->setChecked(on);
        } else if (btn->isChecked()) {
            // A value that no sibling holds selects none of them.
            btn->setAutoExclusive(false);
            btn->setChecked(false);
            btn->setAutoExclusive(true);
        }
        // Such a radio button runs its hook on refresh too, so whatever the hook derives follows a
        // selection that came from the device.
        if (on && b.extras.raiseOnlyFocused && b.hook) b.hook(b.index);
    } else if (auto* combo = qobject_cast<QComboBox*>(b.control)) {
        // An open list keeps what the user is choosing from.
        if (!(combo->view() && combo->view()->isVisible()) && combo->currentIndex() != int(v))
            combo->setCurrentIndex(int(v));
    } else if (auto* s = qobject_cast<QAbstractSlider*>(b.control)) {
        if (s->value() != int(v)) s->setValue(int(v));
    }
}

void FieldBinding::refresh(std::optional<RecordKind> kind) {
    // After an undo or redo puts values back, every control is rewritten, focused or not.
    const bool restoring = win_.changes().restoring();
    for (const Bound& b : rows_)
        if (!kind || b.row.record == *kind) showControl(b, restoring);
}

void FieldBinding::show(RecordKind kind, const char* field, int index) {
    for (const Bound& b : rows_)
        if (b.row.record == kind && b.index == index && b.desc->key == field) showControl(b, true);
}

// The first row with this field and element, whatever its record; nullptr when none matches.
QWidget* FieldBinding::control(const char* field, int index) const {
    for (const Bound& b : rows_)
        if (b.index == index && b.desc->key == field) return b.control;
    return nullptr;
}

std::vector<FieldBinding::BoundRow> FieldBinding::bound() const {
    std::vector<BoundRow> out;
    out.reserve(rows_.size());
    for (const Bound& b : rows_)
        out.push_back({b.control, b.row.record, b.desc, b.index, b.row.conv, b.row.request, b.partner});
    return out;
}

void FieldBinding::edited(Bound& b, const QString& text) {
    auto* e = qobject_cast<QLineEdit*>(b.control);
    // Programmatic setText also emits textChanged; only the user's typing goes on.
    if (!userChange(e)) return;
    const auto v = entry(b, text);
    markUnparsed(e, !v);
    markRefused(b, !v);
    if (!v) return;
    // began is taken once, before the first accepted keystroke is stored, and kept until the edit
    // is left.
    if (!b.began) b.began = read(b);
    EditScope step = edit(b);
    store(b, *v);
    showPartner(b, read(b), true);
    if (b.hook) b.hook(b.index);
    // When accept refuses, the step is cancelled and no request is raised, though the value stays
    // stored.
    if (b.extras.accept && !b.extras.accept(b.index)) return step.cancel();
    win_.raiseRequest(b.row.request);
}

QString FieldBinding::left(Bound& b, const QString& text) {
    // Clearing began here makes the next focus start a fresh edit.
    const std::optional<int64_t> began = std::exchange(b.began, std::nullopt);
    const TConfig& units = win_.state().Config;
    if (!entry(b, text)) {
        // The keystrokes on the way were sent: the device goes back too. Put back under
        // the edit's own key, the step it opened merges into nothing.
        if (began && read(b) != *began) {
            EditScope step = edit(b);
            store(b, *began);
            showPartner(b, *began, true);
            if (b.hook) b.hook(b.index);
            if (b.extras.accept && !b.extras.accept(b.index))
                step.cancel();
            else
                win_.raiseRequest(b.row.request);
        }
        // The refusal names the control, the field's range and the value now stored.
        win_.ShowResult(MsgFmt(QStringLiteral("EntryRefused"),
                               {controlName(b.control), rangeText(b), fieldText(*b.desc, read(b), units)}));
    }
    // The edit always ends showing the stored value in the configured units, not what was typed.
    return fieldText(*b.desc, read(b), units);
}

QString FieldBinding::rangeText(const Bound& b) const {
    const TConfig& units = win_.state().Config;
    return MsgFmt(QStringLiteral("EntryRange"),
                  {fieldLowText(*b.desc, units), fieldHighText(*b.desc, units)});
}

void FieldBinding::markRefused(const Bound& b, bool refused) {
    // The range joins the control's own tip while its text is refused, and stays after the
    // edit was put back, until an entry is taken.
    static constexpr char kTipBefore[] = "quendaTipBefore";
    QWidget* c = b.control;
    const QVariant before = c->property(kTipBefore);
    if (refused) {
        // The tip from before the first refusal is kept in a property, so repeated refusals
        // rebuild from it and the range is not appended twice.
        const QString tip = before.isValid() ? before.toString() : c->toolTip();
        if (!before.isValid()) c->setProperty(kTipBefore, tip);
        c->setToolTip(tip.isEmpty() ? rangeText(b) : tip + QLatin1Char('\n') + rangeText(b));
    } else if (before.isValid()) {
        c->setToolTip(before.toString());
        c->setProperty(kTipBefore, QVariant());
    }
}

void FieldBinding::slid(const Bound& b, QAbstractSlider* s, int position) {
    if (!userChange(s)) return;
    if (b.extras.clampBar) {
        // The clamp runs before the value is compared or stored, and the bar is moved to the held
        // position without signals.
        const int held = b.extras.clampBar(b.index, position);
        if (held != position) {
            const QSignalBlocker block(s);
            s->setValue(held);
            position = held;
        }
    }
    // Nothing is stored or raised when the position is already stored, as when the clamp held the
    // bar where it was.
    if (position == read(b)) return;
    const EditScope step = edit(b);
    store(b, position);
    // When the partner bar moved, the edit is rewritten with the stored value and cleared of any
    // unparsed mark.
    if (b.control != s) {
        const QSignalBlocker block(b.control);
        if (auto* e = qobject_cast<QLineEdit*>(b.control)) {
            e->setText(fieldText(*b.desc, read(b), win_.state().Config));
            markUnparsed(e, false);
        }
    }
    if (b.hook) b.hook(b.index);
    win_.raiseRequest(b.row.request);
}

void FieldBinding::clicked(const Bound& b, bool checked) {
    // The step is opened before the read, so the value it records is the one before the click.
    EditScope step = edit(b);
    int64_t v = read(b);
    switch (b.row.conv) {
    case Conv::FlagBit:
        v = checked ? (v | b.row.value) : (v & ~int64_t(b.row.value));
        break;
    case Conv::FlagBitClear:
        // Unchecking a FlagBitClear button stores nothing; its FlagBit sibling's click sets the
        // bits. Checking it with value 4 turns a stored 6 into 2.
        if (!checked) return;
        v &= ~int64_t(b.row.value);
        break;
    case Conv::Radio:
        if (!checked) return;
        v = b.row.value;
        break;
    default:
        // A Value combo stores its current index; other Value buttons store the value unchanged.
        if (auto* combo = qobject_cast<QComboBox*>(b.control)) v = combo->currentIndex();
        break;
    }
    store(b, v);
    if (b.hook) b.hook(b.index);
    // A change a refresh made while the button lacked focus is stored, but its step is cancelled
    // and no request raised.
    if (b.extras.raiseOnlyFocused && !userChange(b.control)) return step.cancel();
    win_.raiseRequest(b.row.request);
}

EditScope FieldBinding::edit(const Bound& b) {
    // The control is the step's key: typing into it or dragging its track bar is one step.
    return EditScope(win_, {b.row.record}, b.row.request, changeOf(b.control), b.control);
}

} // namespace quenda
