/*
 * Builds the pieces the settings pages share: edits with attached caption labels, bound pairs,
 * captioned edits, radio buttons, group boxes and scrollable page bodies. Captions come from the
 * built-in English table. Each label becomes its edit's buddy and is attached through AttachLabel.
 * wrappingColumns puts two column layouts in a scroll area whose resize handler stacks or unstacks
 * them.
 */
#include "pages/page_layout.h"

#include "pages/apply_language.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace quenda {

// Looks up "<name>.Caption" in the form section of the English table. A missing key asserts in
// debug builds and gives an empty string otherwise.
QString tableCaption(const char* name) {
    const auto text = BuiltinTable(kEnglish).value(QString::fromLatin1(kFormSection),
                                                   QLatin1String(name) + QStringLiteral(".Caption"));
    Q_ASSERT_X(text, "tableCaption", name);
    return text ? ExpandLineBreaks(*text) : QString();
}

QLineEdit* plainEdit(QWidget* parent, const char* name, int width) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setFixedWidth(width);
    e->setAlignment(Qt::AlignRight);
    return e;
}

QLabel* attachedLabel(QLineEdit* edit, const QString& caption) {
    auto* label = new QLabel(caption, edit->parentWidget());
    label->setBuddy(edit);
    AttachLabel(edit, label);
    return label;
}

// The wrapped caption goes above a row holding the low edit, a "<" label attached to the high
// edit, and the high edit; the stretch keeps both edits at the left.
Bounds addBounds(QBoxLayout* into, QWidget* parent, const char* low, const char* high,
                 const QString& caption) {
    QLineEdit* lo = plainEdit(parent, low);
    QLineEdit* hi = plainEdit(parent, high);
    QLabel* label = attachedLabel(lo, caption);
    label->setWordWrap(true);
    into->addWidget(label);
    auto* row = new QHBoxLayout;
    row->addWidget(lo);
    row->addWidget(attachedLabel(hi, QStringLiteral("<")));
    row->addWidget(hi);
    row->addStretch(1);
    into->addLayout(row);
    return {lo, hi};
}

namespace {
QWidget* captioned(QWidget* parent, const char* name, const QString& caption, int width, QLineEdit** edit) {
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    *edit = plainEdit(box, name, width);
    l->addWidget(attachedLabel(*edit, caption));
    l->addWidget(*edit);
    return box;
}
} // namespace

QLineEdit* captionedEdit(QBoxLayout* into, QWidget* parent, const char* name, const QString& caption,
                         int width) {
    QLineEdit* e = nullptr;
    into->addWidget(captioned(parent, name, caption, width, &e));
    return e;
}

QLineEdit* captionedEdit(QGridLayout* into, int row, int column, QWidget* parent, const char* name,
                         const QString& caption, int width) {
    QLineEdit* e = nullptr;
    // AlignTop keeps caption and edit at the cell's top when a neighbouring cell is taller.
    into->addWidget(captioned(parent, name, caption, width, &e), row, column, Qt::AlignTop);
    return e;
}

namespace {
class ColumnsArea : public QScrollArea {
public:
    ColumnsArea(QWidget* parent, QBoxLayout* box, QLayout* left, QLayout* right)
        : QScrollArea(parent), box_(box), left_(left), right_(right) {}

protected:
    void resizeEvent(QResizeEvent* e) override {
        QScrollArea::resizeEvent(e);
        // Decided on the width without the vertical bar, so the bar coming and going
        // cannot flip the columns back and forth.
        const QMargins m = box_->contentsMargins();
        // Example: minimum widths 300 and 280, spacing 6 and margins 9 each give both = 604. A
        // width of 620 less a 16-pixel bar leaves 604, so the columns stay side by side; at 619
        // they stack.
        const int both = left_->minimumSize().width() + box_->spacing() + right_->minimumSize().width() +
                         m.left() + m.right();
        const int room = e->size().width() - verticalScrollBar()->sizeHint().width();
        const auto direction = room >= both ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Setting the direction only when it differs avoids invalidating the layout on every
        // resize.
        if (box_->direction() != direction) box_->setDirection(direction);
    }

private:
    QBoxLayout* box_;
    QLayout* left_;
    QLayout* right_;
};
} // namespace

Columns wrappingColumns(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new QBoxLayout(QBoxLayout::LeftToRight);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    box->addLayout(left, 1);
    box->addLayout(right, 1);
    // The scroll area keeps pointers to the box and both columns to measure them on each resize;
    // with widgetResizable the body follows the viewport's width.
    auto* scroll = new ColumnsArea(page, box, left, right);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    body->setLayout(box);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    return {body, left, right};
}

void scrollWhenSqueezed(QWidget* page) {
    QLayout* content = page->layout();
    // A page without a layout is left as it is.
    if (!content) return;
    auto* body = new QWidget;
    body->setObjectName(page->objectName() + QStringLiteral("Body"));
    body->setLayout(content); // takes the layout and the controls in it from the page
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    // Moving the layout to the body left the page without one, so the outer layout can be
    // installed.
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

QGroupBox* groupBox(QWidget* parent, const char* name, const QString& title) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QLatin1String(name));
    return g;
}

// Radio buttons sharing a parent widget exclude each other, so `parent` decides the group.
QRadioButton* radio(QBoxLayout* into, QWidget* parent, const char* name, const QString& caption) {
    auto* r = new QRadioButton(caption, parent);
    r->setObjectName(QLatin1String(name));
    into->addWidget(r);
    return r;
}

} // namespace quenda
