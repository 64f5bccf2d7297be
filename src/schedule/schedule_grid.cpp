/*
 * Makes a string grid edit in place: a delegate gives each cell a frameless line edit that writes
 * every keystroke back into the cell and checks it, and lets an owner drawing replace the default
 * one. The first frozen_ columns stay in view while the rest scroll sideways by whole columns:
 * scrolled-out columns are hidden, and their widths are remembered in widths_. A separate bar,
 * kept in step by updateColumnBar and scrollColumns, drives that scrolling. Cursor moves and
 * clicks skip cells whose items are not selectable. A press on such a cell in column 0 starts a
 * row drag that ends in moveRowTexts and rowMoved. editing_ is set by the delegate when an editor
 * opens and cleared by closeEditor.
 */
#include "schedule/schedule_grid.h"

#include "pages/entry_check.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>

namespace quenda {

namespace {
// Floor for the row height in fitRows: a font 13 pixels high gives max(18, 15) = 18 pixels.
constexpr int kLeastRowHeight = 18;
}

// The cell editor: a frameless line edit that reports each change typed, and the
// owner drawing on top of the default cell drawing.
class ScheduleCellDelegate : public QStyledItemDelegate {
public:
    // The delegate is a child of the grid, so it goes with it; it is a friend, so through grid_ it
    // reaches editing_, check_ and painter_.
    explicit ScheduleCellDelegate(ScheduleGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // Records the cell in editing_ as the editor is made, so that editing() and the click-to-edit
    // test in mousePressEvent see it open.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        const QPersistentModelIndex cell(index);
        ScheduleGrid* grid = grid_;
        grid->editing_ = cell;
        edit->installEventFilter(grid); // the arrows at the text's edges move the cursor
        connect(edit, &QLineEdit::textEdited, grid, [grid, cell, edit](const QString& text) {
            // The persistent index becomes invalid if its row or column is removed while the
            // editor is open; later keystrokes are then dropped.
            if (!cell.isValid()) return;
            grid->editorTextEdited(cell, text);
            // The cell is written back before the check, and the check gets the row counted with
            // the header (table row 0 arrives as 1).
            if (grid->check_) markUnparsed(edit, !grid->check_(cell.column(), cell.row() + 1, text));
        });
        return edit;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // Each keystroke is written back into the cell; re-setting the same text would
        // move the cursor to the end under the user's fingers.
        auto* edit = qobject_cast<QLineEdit*>(editor);
        // Because editorTextEdited has already stored each keystroke, the model's text equals the
        // editor's, and this early return leaves the caret where it is.
        if (edit && edit->text() == index.data(Qt::EditRole).toString()) return;
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The styled drawing lays out each cell's text: most of a full repaint, and
        // wasted under an owner drawing that fills the cell.
        if (grid_->painter_) {
            // Saving and restoring the painter keeps pen, brush and clip changes made by the owner
            // drawing out of the default drawing and the next cell.
            painter->save();
            const bool covered = grid_->painter_(painter, option, index.column(), index.row() + 1);
            painter->restore();
            if (covered) return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    ScheduleGrid* grid_;
};

ScheduleGrid::ScheduleGrid(QWidget* parent) : QTableWidget(parent) {
    // The custom delegate must be in place before any editor opens, or keystrokes would not be
    // reported.
    setItemDelegate(new ScheduleCellDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // The editor opens wherever the cursor goes, as if it were always shown.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // Tab goes on to the next control; the arrows move the cursor within the grid.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(8);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Sets the row height from the current font; changeEvent calls it again after font or style
    // changes.
    fitRows();

    QHeaderView* head = horizontalHeader();
    head->setSectionsClickable(false);
    head->setHighlightSections(false);
    head->setSectionResizeMode(QHeaderView::Interactive);
    head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    head->setMinimumSectionSize(8);
    // With this filter, eventFilter reports header presses as row 0 and keeps right presses from
    // the header.
    head->viewport()->installEventFilter(this);
    // New header texts refit only the columns whose header data changed.
    connect(model(), &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation o, int first, int last) {
                if (o == Qt::Horizontal) fitHeaders(first, last);
            });
}

void ScheduleGrid::setMinimumColumnWidths(std::vector<int> widths) {
    minWidths_ = std::move(widths);
    // With no columns, last is -1 and fitHeaders does nothing.
    fitHeaders(0, columnCount() - 1);
}

void ScheduleGrid::setWidestTexts(std::vector<QStringList> texts) {
    widestTexts_ = std::move(texts);
    fitHeaders(0, columnCount() - 1);
}

void ScheduleGrid::fitHeaders(int first, int last) {
    // Both the styled drawing and the owner drawing fit in the styled drawing's margins,
    // the grid line and a pixel for the text layout's rounding.
    const int cellMargin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    for (int c = std::max(first, 0); c <= last && c < columnCount(); ++c) {
        // Width starts at the column's minimum and grows to the widest listed text plus margin:
        // minimum 40 and a text 50 wide give max(40, 58) = 58.
        int width = c < int(minWidths_.size()) ? minWidths_[std::size_t(c)] : 0;
        if (c < int(widestTexts_.size()))
            for (const QString& text : widestTexts_[std::size_t(c)])
                width = std::max(width, fontMetrics().horizontalAdvance(text) + cellMargin);
        QTableWidgetItem* it = horizontalHeaderItem(c);
        // Without a header item, a column with no minimum and no texts keeps the width it has.
        if (!it) {
            if (width > 0) setWidthOf(c, width);
            continue;
        }
        // setToolTip changes header data, so the headerDataChanged connection calls fitHeaders
        // again for this column; the second pass finds the tip equal and changes nothing.
        if (it->toolTip() != it->text()) it->setToolTip(it->text()); // comes back here, unchanged
        const int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader()) + 2;
        // The header text is measured in the header's own font and margin; the column takes the
        // larger of that and the cell-based width.
        const int fit = horizontalHeader()->fontMetrics().horizontalAdvance(it->text()) + margin;
        setWidthOf(c, std::max(width, fit));
    }
}

void ScheduleGrid::fitRows() {
    verticalHeader()->setDefaultSectionSize(std::max(kLeastRowHeight, fontMetrics().height() + 2));
}

void ScheduleGrid::changeEvent(QEvent* e) {
    QTableWidget::changeEvent(e);
    // Only font and style changes alter the metrics that row heights and column widths come from.
    if (e->type() != QEvent::FontChange && e->type() != QEvent::StyleChange) return;
    fitRows();
    fitHeaders(0, columnCount() - 1);
}

int ScheduleGrid::widthOf(int col) const {
    // Kept here: a hidden column reads as 0 wide, and so does one being shown again.
    if (col < int(widths_.size()) && widths_[std::size_t(col)] > 0) return widths_[std::size_t(col)];
    return columnWidth(col);
}

void ScheduleGrid::setWidthOf(int col, int width) {
    // New entries start at 0, meaning not recorded.
    if (col >= int(widths_.size())) widths_.resize(std::size_t(col) + 1, 0);
    widths_[std::size_t(col)] = width;
    // A hidden column only remembers the width; scrollColumns applies it when the column is shown
    // again.
    if (!isColumnHidden(col)) setColumnWidth(col, width);
    // A changed width changes how many columns fit, so the bar's range is recomputed.
    updateColumnBar();
}

QScrollBar* ScheduleGrid::keepColumnsInView(int count) {
    frozen_ = count;
    // Hiding whole columns replaces Qt's pixel scrolling, so its own bar is kept off.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar and its connections are made once; later calls only change the frozen count. It is
    // made without a parent and returned for the caller to place.
    if (!columnBar_) {
        columnBar_ = new QScrollBar(Qt::Horizontal);
        columnBar_->setObjectName(objectName() + QStringLiteral("Columns"));
        columnBar_->setFocusPolicy(Qt::NoFocus); // the cursor keys scroll the grid itself
        connect(columnBar_, &QScrollBar::valueChanged, this, [this](int v) { scrollColumns(v); });
        // A width dragged in the header changes what fits.
        connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int width) {
            // A hidden column reports width 0 and is ignored, so its remembered width survives;
            // only columns already recorded are updated.
            if (width > 0 && col < int(widths_.size())) widths_[std::size_t(col)] = width;
            updateColumnBar();
        });
    }
    // Records the present width of each column not yet recorded, before any of them can be hidden
    // and read as 0.
    for (int c = 0; c < columnCount(); ++c)
        if (c >= int(widths_.size()) || widths_[std::size_t(c)] == 0) setWidthOf(c, columnWidth(c));
    updateColumnBar();
    return columnBar_;
}

// Example: viewport 500, one frozen column 100 wide, four scrolling columns 150 wide: room 400,
// then 250 (1 fits), 100 (2 fit), -50 stops; 5 - 1 - 2 = 2 columns must be scrolled out at most.
int ScheduleGrid::mostScrolled() const {
    if (frozen_ <= 0) return 0;
    int room = viewport()->width();
    for (int c = 0; c < frozen_ && c < columnCount(); ++c)
        room -= widthOf(c);
    int fits = 0; // scrolling columns that fit, counted from the right
    for (int c = columnCount() - 1; c >= frozen_; --c) {
        room -= widthOf(c);
        if (room < 0) break;
        ++fits;
    }
    // max(fits, 1) keeps the last scrolling column in view even when it alone is wider than the
    // room left.
    return std::max(0, columnCount() - frozen_ - std::max(fits, 1));
}

void ScheduleGrid::scrollColumns(int scrolled) {
    scrolled = std::clamp(scrolled, 0, mostScrolled());
    if (scrolled != scrolled_) {
        scrolled_ = scrolled;
        for (int c = frozen_; c < columnCount(); ++c) {
            // Columns frozen_ to frozen_ + scrolled_ - 1 are hidden; all later ones are shown.
            const bool hide = c < frozen_ + scrolled_;
            if (hide == isColumnHidden(c)) continue;
            setColumnHidden(c, hide);
            // A shown column gets its remembered width back, since hiding left it reading 0.
            if (!hide && c < int(widths_.size())) setColumnWidth(c, widths_[std::size_t(c)]);
        }
    }
    // Hiding columns can leave Qt's pixel offset past 0; it is reset so the frozen columns stay at
    // the left edge.
    horizontalScrollBar()->setValue(0);
    updateColumnBar();
}

void ScheduleGrid::updateColumnBar() {
    if (!columnBar_) return;
    const int most = mostScrolled();
    // A resize or width change can lower the limit below scrolled_; scrollColumns clamps and calls
    // here again, and the test then passes, so the recursion ends after one round.
    if (scrolled_ > most) {
        scrollColumns(most); // comes back here
        return;
    }
    // Without the blocker, setValue would emit valueChanged and call scrollColumns again.
    const QSignalBlocker block(columnBar_);
    columnBar_->setRange(0, most);
    // The page step is the number of scrolling columns in view at the farthest position: 5 - 1 - 2
    // = 2 in the example above.
    columnBar_->setPageStep(std::max(1, columnCount() - frozen_ - most));
    columnBar_->setValue(scrolled_);
    columnBar_->setVisible(most > 0);
}

void ScheduleGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (frozen_ > 0 && index.isValid() && index.column() >= frozen_) {
        const int col = index.column();
        // A column to the left of the view is brought back as the first scrolling column;
        // otherwise scrolling starts from where it is.
        int scrolled = std::min(scrolled_, col - frozen_);
        // Scroll right until the column's right edge is in view.
        auto rightEdge = [&](int s) {
            int x = 0;
            for (int c = 0; c <= col; ++c)
                if (c < frozen_ || c >= frozen_ + s) x += widthOf(c);
            return x;
        };
        // Stops when the column's right edge fits or the column is the first scrolling one shown,
        // even if it is still too wide.
        while (scrolled < col - frozen_ && rightEdge(scrolled) > viewport()->width())
            ++scrolled;
        scrollColumns(scrolled);
    }
    QTableWidget::scrollTo(index, hint);
    // The base class scrolls by pixels to show the column; the offset is put back to 0 because
    // hidden columns already did the scrolling.
    if (frozen_ > 0) horizontalScrollBar()->setValue(0);
}

void ScheduleGrid::resizeEvent(QResizeEvent* e) {
    QTableWidget::resizeEvent(e);
    updateColumnBar();
}

void ScheduleGrid::wheelEvent(QWheelEvent* e) {
    // Sideways turns scroll the channel columns.
    const QPoint d = e->angleDelta();
    // Applies only while the bar shows: a sideways turn, or a vertical turn with Shift held.
    if (columnBar_ && columnBar_->isVisible() && (d.x() != 0 || (e->modifiers() & Qt::ShiftModifier))) {
        // Each wheel event moves one column, whatever the size of its delta; turns left or up move
        // back.
        const int step = (d.x() != 0 ? d.x() : d.y()) > 0 ? -1 : 1;
        columnBar_->setValue(columnBar_->value() + step);
        e->accept();
        return;
    }
    QTableWidget::wheelEvent(e);
}

QString ScheduleGrid::cellText(int col, int row) const {
    // A cell without an item reads as empty text.
    const QTableWidgetItem* it = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
    return it ? it->text() : QString();
}

void ScheduleGrid::setCellText(int col, int row, const QString& text) {
    // row may equal rowCount because rows count the header; cells out of range are ignored.
    if (col < 0 || col >= columnCount() || row < 0 || row > rowCount()) return;
    if (row == 0) {
        QTableWidgetItem* it = horizontalHeaderItem(col);
        if (!it) setHorizontalHeaderItem(col, it = new QTableWidgetItem);
        // Header text is always set; its headerDataChanged then refits the column.
        it->setText(text);
        return;
    }
    QTableWidgetItem* it = item(row - 1, col);
    if (!it) setItem(row - 1, col, it = new QTableWidgetItem);
    // Each keystroke arrives here through editorTextEdited; equal text is left as it is.
    if (it->text() != text) it->setText(text);
}

void ScheduleGrid::mouseToCell(const QPoint& pos, int* col, int* row) const {
    const int c = columnAt(pos.x());
    const int r = rowAt(pos.y());
    *col = c;
    *row = r < 0 ? -1 : r + 1;
}

QRect ScheduleGrid::cellRectOf(int col, int row) const {
    // Row 0 and negative rows give an empty rectangle.
    if (row <= 0) return {};
    return visualRect(model()->index(row - 1, col));
}

bool ScheduleGrid::selectable(int tableRow, int col) const {
    const QTableWidgetItem* it = item(tableRow, col);
    // A cell without an item counts as not selectable.
    return it && (it->flags() & Qt::ItemIsSelectable);
}

// Example with 5 columns, step +1 from row 2, column 5: the inner loop does not run, and with
// wrapping the search goes on at row 3, column 0; past the last row the result is invalid.
QModelIndex ScheduleGrid::nextSelectable(int tableRow, int col, int step, bool wrapRows) const {
    const int cols = columnCount();
    while (tableRow >= 0 && tableRow < rowCount()) {
        for (; col >= 0 && col < cols; col += step)
            if (selectable(tableRow, col)) return model()->index(tableRow, col);
        if (!wrapRows) break;
        tableRow += step;
        col = step > 0 ? 0 : cols - 1;
    }
    return {};
}

QModelIndex ScheduleGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex cur = currentIndex();
    // With no current cell, the cursor goes to the first selectable cell in reading order, or
    // where Qt puts it if there is none.
    if (!cur.isValid()) {
        const QModelIndex first = nextSelectable(0, 0, 1, true);
        return first.isValid() ? first : QTableWidget::moveCursor(action, modifiers);
    }
    QModelIndex to;
    switch (action) {
    case MoveNext:
        // Next and Previous wrap into the neighbouring rows; Right and Left stay in the row and
        // give an invalid index at its end.
        to = nextSelectable(cur.row(), cur.column() + 1, 1, true);
        break;
    case MovePrevious:
        to = nextSelectable(cur.row(), cur.column() - 1, -1, true);
        break;
    case MoveRight:
        to = nextSelectable(cur.row(), cur.column() + 1, 1, false);
        break;
    case MoveLeft:
        to = nextSelectable(cur.row(), cur.column() - 1, -1, false);
        break;
    default:
        to = QTableWidget::moveCursor(action, modifiers);
        // Up, Down, Home and others may land on a non-selectable cell; the nearest selectable cell
        // to its right is taken, else the one to its left, in the same row.
        if (to.isValid() && !selectable(to.row(), to.column())) {
            QModelIndex right = nextSelectable(to.row(), to.column(), 1, false);
            to = right.isValid() ? right : nextSelectable(to.row(), to.column(), -1, false);
        }
        break;
    }
    // No valid target leaves the cursor where it is.
    return to.isValid() ? to : cur;
}

void ScheduleGrid::editorTextEdited(const QModelIndex& index, const QString& text) {
    setCellText(index.column(), index.row() + 1, text);
    // The cell is updated before the signal, so listeners read the new text with cellText.
    emit editTextChanged(index.column(), index.row() + 1, text);
}

bool ScheduleGrid::editing(int col, int row) const {
    return editing_.isValid() && editing_.column() == col && editing_.row() == row - 1;
}

void ScheduleGrid::endEditing() {
    if (!editing_.isValid()) return;
    // Closing with NoHint neither commits nor moves the cursor; closeEditor then clears editing_
    // and emits cellLeft.
    if (QWidget* editor = indexWidget(editing_)) closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void ScheduleGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // The cell is kept before editing_ is cleared, so cellLeft can report it while editing()
    // already reads false.
    const QPersistentModelIndex left = editing_;
    editing_ = QPersistentModelIndex();
    // Tab in a cell's editor leaves the grid, as Tab on the grid itself does.
    const bool leave =
        hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem;
    // The base class would open the next cell's editor for these hints; NoHint stops that, and
    // focus leaves the grid below instead.
    QTableWidget::closeEditor(editor, leave ? QAbstractItemDelegate::NoHint : hint);
    if (left.isValid()) emit cellLeft(left.column(), left.row() + 1);
    if (leave) focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
}

void ScheduleGrid::mousePressEvent(QMouseEvent* e) {
    // mouseDoubleClickEvent compares with this to tell whether this double click's press was
    // already handled.
    pressTime_ = e->timestamp();
    int col = -1, row = -1;
    const QPoint pos = e->position().toPoint();
    mouseToCell(pos, &col, &row);
    const QPoint global = e->globalPosition().toPoint();
    const bool onData = row > 0 && col >= 0;
    // Right clicks, and clicks on cells that cannot hold the cursor, leave the cursor alone.
    if (e->button() != Qt::LeftButton || (onData && !selectable(row - 1, col))) {
        setFocus(Qt::MouseFocusReason);
        // Only a non-selectable cell in column 0 reaches here, and a left press on it starts a row
        // drag: dragFrom_ > 0 makes movingRow true.
        if (e->button() == Qt::LeftButton && col == 0 && onData) dragFrom_ = dragTo_ = row;
        e->accept();
        emit mouseDown(e->button(), col, row, global);
        return;
    }
    const QModelIndex before = currentIndex();
    QTableWidget::mousePressEvent(e);
    // A click on the current cell edits it at once, not after the double-click delay in
    // which the first keystroke would go elsewhere.
    const QModelIndex at = indexAt(pos);
    // Only a press on the cell that was already current, with no editor open, opens the editor
    // here.
    if (at.isValid() && at == before && at == currentIndex() && !editing_.isValid() &&
        (at.flags() & Qt::ItemIsEditable))
        edit(at);
    emit mouseDown(e->button(), col, row, global);
}

void ScheduleGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    int col = -1, row = -1;
    mouseToCell(e->position().toPoint(), &col, &row);
    if (row > 0 && col >= 0 && !selectable(row - 1, col)) {
        // Every click on such a cell counts. Some systems deliver the second press of a
        // double click as a press of its own as well, with the same time stamp; others
        // deliver only the double click.
        if (e->timestamp() != pressTime_)
            mousePressEvent(e);
        else
            e->accept();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(e);
}

int ScheduleGrid::dragTargetAt(const QPoint& pos) const {
    // With no rows, 0 is returned, and mouseReleaseEvent ignores the drop.
    if (rowCount() == 0) return 0;
    int r = rowAt(pos.y());
    // Above the rows the target is the top visible row, below them the last row.
    if (r < 0) r = pos.y() < 0 ? rowAt(0) : rowCount() - 1;
    return std::max(r, 0) + 1;
}

void ScheduleGrid::mouseMoveEvent(QMouseEvent* e) {
    if (!movingRow()) {
        QTableWidget::mouseMoveEvent(e);
        return;
    }
    const QPoint pos = e->position().toPoint();
    // Scroll while the row is held at the edges.
    const int edge = verticalHeader()->defaultSectionSize();
    // Each move event within one row height of an edge scrolls one step.
    if (pos.y() < edge)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (pos.y() > viewport()->height() - edge)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    dragTo_ = dragTargetAt(pos);
    viewport()->update();
    e->accept();
}

void ScheduleGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (!movingRow()) {
        QTableWidget::mouseReleaseEvent(e);
        return;
    }
    const int from = dragFrom_;
    const int to = dragTo_;
    // The drag state is cleared before any return, so movingRow is false afterwards in every case.
    dragFrom_ = dragTo_ = 0;
    viewport()->update();
    e->accept();
    // A drop on the same row or outside the rows moves nothing and emits nothing.
    if (from == to || to <= 0 || to > rowCount()) return;
    moveRowTexts(from - 1, to - 1);
    emit rowMoved(from, to);
}

// Only texts move; each item keeps its flags. Moving row 0 to 2 over [A, B, C] rotates left to [B,
// C, A]; moving 2 to 0 rotates right to [C, A, B].
void ScheduleGrid::moveRowTexts(int from, int to) {
    const int lo = std::min(from, to);
    const int hi = std::max(from, to);
    std::vector<QStringList> texts;
    for (int r = lo; r <= hi; ++r) {
        QStringList row;
        for (int c = 0; c < columnCount(); ++c)
            row << cellText(c, r + 1);
        texts.push_back(row);
    }
    if (from < to)
        std::rotate(texts.begin(), texts.begin() + 1, texts.end());
    else
        std::rotate(texts.rbegin(), texts.rbegin() + 1, texts.rend());
    for (int r = lo; r <= hi; ++r)
        for (int c = 0; c < columnCount(); ++c)
            setCellText(c, r + 1, texts[std::size_t(r - lo)][c]);
}

void ScheduleGrid::paintEvent(QPaintEvent* e) {
    QTableWidget::paintEvent(e);
    // The landing line is drawn only while the held row is over another row.
    if (!movingRow() || dragTo_ == dragFrom_) return;
    // Where the held row will land.
    const QRect target = visualRect(model()->index(dragTo_ - 1, 0));
    // Moving up, the line is drawn at the target's top edge; moving down, at its bottom edge,
    // where the row will land.
    const int y = dragTo_ < dragFrom_ ? target.top() : target.bottom();
    QPainter p(viewport());
    p.setPen(QPen(palette().color(QPalette::Highlight), 3));
    p.drawLine(0, y, viewport()->width(), y);
}

bool ScheduleGrid::eventFilter(QObject* watched, QEvent* event) {
    // Cell editors are created as children of the viewport, and createEditor installs this filter
    // on each of them.
    if (event->type() == QEvent::KeyPress && watched->parent() == viewport()) {
        // In a cell's editor, Left and Right move the caret; at the text's edge, or over a
        // text selected whole, they move the cursor to the neighbouring cell.
        const auto* edit = qobject_cast<const QLineEdit*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool plain = static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
        if (edit && plain && (key == Qt::Key_Left || key == Qt::Key_Right)) {
            // An empty editor counts as selected whole, so Left and Right always move to the
            // neighbouring cell.
            const bool whole = edit->selectedText() == edit->text();
            const bool atEdge = key == Qt::Key_Left ? edit->cursorPosition() == 0
                                                    : edit->cursorPosition() == edit->text().size();
            if (whole || atEdge) {
                const QModelIndex to = moveCursor(key == Qt::Key_Left ? MoveLeft : MoveRight, Qt::NoModifier);
                // The new current cell opens its editor by the CurrentChanged trigger; the key is
                // consumed even when there is no cell to go to.
                if (to.isValid() && to != currentIndex()) setCurrentIndex(to);
                return true;
            }
        }
    }
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        // A press beyond the last column gives -1.
        const int col = horizontalHeader()->logicalIndexAt(me->position().toPoint());
        emit mouseDown(me->button(), col, 0, me->globalPosition().toPoint());
        // Left presses still resize columns; the right button belongs to the pop-up.
        return me->button() == Qt::RightButton;
    }
    return QTableWidget::eventFilter(watched, event);
}

} // namespace quenda
