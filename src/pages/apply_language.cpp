/*
 * Applies a language to a window. It loads the language's texts, swaps in Qt's own German
 * translation, then sets each named control's caption or tool tip from the form texts. After that
 * pass it rebuilds the language combo box, derives per-channel captions and tab titles from
 * templates, copies radio captions onto menu items and labels, and sets accessible names from the
 * Names section. Controls are looked up by object name through Controls, which records the names
 * the window lacks. CaptionOf and SetCaption map a single notion of caption onto each widget type,
 * preferring a label attached with AttachLabel.
 */
#include "pages/apply_language.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTranslator>
#include <QVariant>

namespace quenda {

namespace {

// A QTabWidget keeps its pages inside a QStackedWidget of its own.
QTabWidget* owningTabWidget(const QWidget* page) {
    // Returns null for any widget that is not a tab page, and CaptionOf then falls back to the
    // window title.
    const QWidget* stack = page->parentWidget();
    if (!stack || !qobject_cast<const QStackedWidget*>(stack)) return nullptr;
    return qobject_cast<QTabWidget*>(stack->parentWidget());
}

// The controls of one relabelling, found by name; the names the window lacks are kept.
class Controls {
public:
    Controls(QWidget* window, QStringList* missing) : window_(window), missing_(missing) {}
    // An empty name is neither searched nor recorded. Other names are recorded once each, so a
    // name looked up on every relabelling or for every channel appears in the list only once.
    QObject* find(const QString& name) const {
        if (name.isEmpty()) return nullptr;
        QObject* o = window_->findChild<QObject*>(name);
        if (!o && missing_ && !missing_->contains(name)) *missing_ << name;
        return o;
    }
    // The template of a fix-up: the table's text when it has one, else what the
    // control shows. Taking it from the table keeps a second relabelling intact.
    QString templateOf(const QString& control) const {
        const std::optional<QString> raw =
            BuiltinTable(ActiveLanguage())
                .value(QLatin1String(kFormSection), control + QLatin1String(".Caption"));
        if (raw) return ExpandLineBreaks(*raw);
        if (QObject* o = find(control)) return CaptionOf(o);
        return {};
    }
    void copyCaption(const QString& from, const QString& to) const {
        QObject* src = find(from);
        QObject* dst = find(to);
        // Nothing is copied when either end is missing; each missing name still goes to the list.
        if (src && dst) SetCaption(dst, CaptionOf(src));
    }

private:
    QWidget* window_;
    QStringList* missing_;
};

// Names a screen reader gives the controls that show no caption of their own:
// "<control>=text"; '#' in a control's name stands for the channel index 0..11 and
// "%s" in its text for the channel's letter; "@<control>" names a control by what
// another one shows (a track bar by its edit's caption).
constexpr char kNamesSection[] = "Names";

// When the pattern cannot be formatted with the argument, the pattern itself is returned
// unchanged.
QString formatted(const QString& pattern, const QString& arg) {
    return FormatText(pattern, {arg}).value_or(pattern);
}

} // namespace

void AttachLabel(QWidget* edit, QLabel* label) {
    if (!edit) return;
    // The label is kept as a QObject pointer in a dynamic property. Passing null stores a null
    // pointer, and AttachedLabel then returns null.
    edit->setProperty(kLabelProperty, QVariant::fromValue(static_cast<QObject*>(label)));
    if (label) {
        // A stale pointer in the property must never be followed.
        QPointer<QWidget> guard(edit);
        // When the label is destroyed, the property on the edit is reset. AttachedLabel then finds
        // no label and returns null.
        QObject::connect(label, &QObject::destroyed, edit, [guard]() {
            if (guard) guard->setProperty(kLabelProperty, QVariant());
        });
    }
}

QLabel* AttachedLabel(const QObject* control) {
    if (!control) return nullptr;
    const QVariant v = control->property(kLabelProperty);
    if (!v.isValid()) return nullptr;
    return qobject_cast<QLabel*>(v.value<QObject*>());
}

QString CaptionOf(const QObject* o) {
    if (!o) return {};
    // An attached label wins over the control's own text, so an edit's caption is the label beside
    // it. The order of the casts matters: QAction and QMenu are tested before the generic widget
    // case, and sliders return empty text rather than a window title.
    if (const QLabel* label = AttachedLabel(o)) return label->text();
    if (auto* a = qobject_cast<const QAction*>(o)) return a->text();
    if (auto* m = qobject_cast<const QMenu*>(o)) return m->title();
    if (auto* b = qobject_cast<const QAbstractButton*>(o)) return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(o)) return g->title();
    if (auto* l = qobject_cast<const QLabel*>(o)) return l->text();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(o)) return p->toPlainText();
    if (auto* t = qobject_cast<const QTextEdit*>(o)) return t->toPlainText();
    if (auto* e = qobject_cast<const QLineEdit*>(o)) return e->text();
    if (auto* c = qobject_cast<const QComboBox*>(o)) return c->currentText();
    if (qobject_cast<const QAbstractSlider*>(o)) return {};
    if (auto* w = qobject_cast<const QWidget*>(o)) {
        // A tab page reports its tab text; any other widget reports its window title.
        if (QTabWidget* tabs = owningTabWidget(w)) {
            const int index = tabs->indexOf(const_cast<QWidget*>(w));
            if (index >= 0) return tabs->tabText(index);
        }
        return w->windowTitle();
    }
    return {};
}

void SetCaption(QObject* o, const QString& text) {
    if (!o) return;
    if (QLabel* label = AttachedLabel(o)) {
        label->setText(text);
    } else if (auto* a = qobject_cast<QAction*>(o)) {
        a->setText(text);
    } else if (auto* m = qobject_cast<QMenu*>(o)) {
        m->setTitle(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        b->setText(text);
    } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
        g->setTitle(text);
    } else if (auto* l = qobject_cast<QLabel*>(o)) {
        l->setText(text);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(o)) {
        p->setPlainText(text);
    } else if (auto* t = qobject_cast<QTextEdit*>(o)) {
        t->setPlainText(text);
    } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
        e->setText(text);
    } else if (auto* c = qobject_cast<QComboBox*>(o)) {
        // A combo box that is not editable keeps its items and current text; only an editable one
        // takes the new text.
        if (c->isEditable()) c->setEditText(text);
    } else if (qobject_cast<QAbstractSlider*>(o)) {
        // a track bar has no caption to show
    } else if (auto* w = qobject_cast<QWidget*>(o)) {
        // In the widget fallback only tab pages are relabelled, updating both the tab text and the
        // page's title; other plain widgets are left as they are.
        if (QTabWidget* tabs = owningTabWidget(w)) {
            const int index = tabs->indexOf(w);
            if (index >= 0) tabs->setTabText(index, text);
            w->setWindowTitle(text);
        }
    }
}

void SetHint(QObject* o, const QString& text) {
    if (auto* a = qobject_cast<QAction*>(o)) {
        a->setToolTip(text);
    } else if (auto* w = qobject_cast<QWidget*>(o)) {
        w->setToolTip(text);
    }
}

bool InstallQtTranslations(int language) {
    // Holds the one Qt translator this function installed, so each call replaces the last one
    // instead of stacking them. A call for any other language, or with no application object, only
    // removes it and returns false.
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (language != kGerman || !QCoreApplication::instance()) return false;
    auto* t = new QTranslator;
    // A failed load deletes the translator and returns false, leaving Qt's built-in English texts
    // in place.
    if (!t->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    installed = t;
    return true;
}

int ApplyLanguage(QWidget* window, LanguageChoice choice, QStringList* missing) {
    const int language = LoadLanguage(choice);
    // Qt's translation is switched even when no window is given.
    InstallQtTranslations(language);
    if (!window) return language;
    const Controls controls(window, missing);

    for (const FormText& entry : FormTexts(language)) {
        QString control;
        bool isHint = false;
        // Entries whose names do not split into a control and a kind are skipped. A control the
        // window lacks is recorded by find and skipped.
        if (!SplitFormEntryName(entry.name, &control, &isHint)) continue;
        QObject* o = controls.find(control);
        if (!o) continue;
        if (isHint)
            SetHint(o, entry.text);
        else
            SetCaption(o, entry.text);
    }

    if (auto* cmb = qobject_cast<QComboBox*>(controls.find(QStringLiteral("cmbLanguage")))) {
        // Signals are blocked while the items are refilled, so clearing and re-selecting does not
        // emit the same signals as a user picking a language.
        const QSignalBlocker block(cmb);
        cmb->clear();
        cmb->addItem(Msg(QStringLiteral("English")));
        cmb->addItem(Msg(QStringLiteral("German")));
        // The language number is used directly as the item index, in the order the two items were
        // added.
        cmb->setCurrentIndex(language);
    }

    // The template is fetched once before the loop, from the table when it has one, because
    // lblName0 itself is overwritten with its formatted text inside the loop.
    const QString nameTemplate = controls.templateOf(QStringLiteral("lblName0"));
    for (int n = 11; n >= 0; --n) {
        const QString suffix = QString::number(n);
        controls.copyCaption(QStringLiteral("btnOn0"), QStringLiteral("btnOn") + suffix);
        controls.copyCaption(QStringLiteral("btnOff0"), QStringLiteral("btnOff") + suffix);
        if (QObject* label = controls.find(QStringLiteral("lblName") + suffix))
            SetCaption(label, formatted(nameTemplate, ChannelLetter(n)));
    }

    // Both tab titles come from the single template of tsChannels, which is read before tsChannels
    // itself is overwritten with the A-F title.
    const QString tabTemplate = controls.templateOf(QStringLiteral("tsChannels"));
    if (QObject* gl = controls.find(QStringLiteral("tsChannelsGL")))
        SetCaption(gl, formatted(tabTemplate, QStringLiteral("G-L")));
    if (QObject* af = controls.find(QStringLiteral("tsChannels")))
        SetCaption(af, formatted(tabTemplate, QStringLiteral("A-F")));

    // The menu items mirror the radio buttons' captions, which the form pass has just set.
    for (const char* source : {"TempWater", "TempBoard", "Voltage", "TempSlave"}) {
        const QString s = QLatin1String(source);
        controls.copyCaption(QStringLiteral("rbtCHM") + s, QStringLiteral("mnuCHM") + s);
    }

    // The labels attached to the cloud temperature edits take the caption of the matching radio
    // button; edits without an attached label are left alone.
    for (const char* which : {"TempWater", "TempBoard"}) {
        const QString s = QLatin1String(which);
        QObject* radio = controls.find(QStringLiteral("rbtCHM") + s);
        QObject* edit = controls.find(QStringLiteral("edtCloud") + s);
        if (radio && edit) {
            if (QLabel* label = AttachedLabel(edit)) label->setText(CaptionOf(radio));
        }
    }
    // A key containing '#' is expanded for channels 0..11. For example, "spn#" becomes spn0
    // through spn11, each named with the text formatted with that channel's letter. A text
    // starting with '@' is first replaced by the caption of the control it names.
    for (const TextTable::Entry& e : BuiltinTable(language).entries(QLatin1String(kNamesSection))) {
        QString text = ExpandLineBreaks(e.text);
        if (text.startsWith(QLatin1Char('@'))) text = CaptionOf(controls.find(text.mid(1)));
        if (!e.key.contains(QLatin1Char('#'))) {
            // Only widgets take accessible names; any other object found under that name is
            // ignored.
            if (auto* w = qobject_cast<QWidget*>(controls.find(e.key))) w->setAccessibleName(text);
            continue;
        }
        for (int n = 0; n < 12; ++n) {
            QString key = e.key;
            if (auto* w =
                    qobject_cast<QWidget*>(controls.find(key.replace(QLatin1Char('#'), QString::number(n)))))
                w->setAccessibleName(formatted(text, ChannelLetter(n)));
        }
    }
    return language;
}

} // namespace quenda
