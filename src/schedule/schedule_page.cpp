#include "schedule/schedule_page.h"

#include "astro/astro.h"
#include "device/device_codes.h"
#include "lang/texts.h"
#include "pages/channel_names.h"
#include "pages/entry_check.h"
#include "pages/user_edit.h"
#include "pages/window_services.h"
#include "schedule/schedule_grid.h"
#include "values/field_value.h"
#include "values/number_text.h"

#include <QAction>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quenda {

namespace {
// The help text beside the grid: as wide as its longest word in the font shown (at least
// the usual width), so a larger desktop font never breaks a word across lines.
class DescriptionBox : public QPlainTextEdit {
public:
    explicit DescriptionBox(QWidget* parent) : QPlainTextEdit(parent) {
        setWordWrapMode(QTextOption::WordWrap);
        connect(this, &QPlainTextEdit::textChanged, this, &DescriptionBox::fit);
        fit();
    }

protected:
    void changeEvent(QEvent* e) override {
        QPlainTextEdit::changeEvent(e);
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) fit();
    }
    void resizeEvent(QResizeEvent* e) override {
        QPlainTextEdit::resizeEvent(e);
        fit(); // a lower box may need the scroll bar's room
    }

private:
    void fit() {
        static const QRegularExpression space(QStringLiteral("\\s+"));
        const QString text = toPlainText();
        int widest = 0;
        for (const QString& word : text.split(space, Qt::SkipEmptyParts))
            widest = std::max(widest, fontMetrics().horizontalAdvance(word));
        const int around = 2 * (frameWidth() + int(std::ceil(document()->documentMargin()))) + 2;
        int width = std::max(100, widest + around);
        const QRect needs =
            fontMetrics().boundingRect(QRect(0, 0, width - around, 1 << 20), Qt::TextWordWrap, text);
        if (needs.height() > height() - around)
            width = std::max(width, widest + around +
                                        style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
        if (width != this->width()) setFixedWidth(width);
    }
};

const std::vector<int> kColumnWidths = {30, 46, 46, 46, 46, 46, 46, 46, 46,
                                        46, 46, 46, 46, 46, 50, 50, 50, 50};

// A line's field from its cell, through the field's conversion: the value when the text
// parses and the field may hold it.
std::optional<int64_t> lineField(const char* key, const QString& text) {
    return parseField(*findField(RecordKind::ScheduleRow, key), text).value;
}

// The time column in mode Auto: "HH:MM", or a text without ":" that is the minute alone.
struct TimeEntry {
    bool hasHour = false;
    std::optional<int64_t> hour, minute;
    bool parses() const { return (!hasHour || hour) && minute; }
};
TimeEntry timeEntry(const QString& text) {
    TimeEntry t;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    t.hasHour = colon >= 0;
    if (t.hasHour) t.hour = lineField("Hour", text.left(colon));
    t.minute = lineField("Minute", colon >= 0 ? text.mid(colon + 1) : text);
    return t;
}

// The time column in mode Geo: degrees of altitude, as the stored sine.
std::optional<int64_t> altitudeEntry(const QString& text) {
    const auto deg = parseDecimal(text);
    if (!deg || std::abs(*deg) > 90) return std::nullopt;
    return checkRaw(*findField(RecordKind::ScheduleRow, "Alt"), roundHalfEven(StoredAltitudeSine(*deg)))
        .value;
}

std::optional<int64_t> levelEntry(const QString& text) {
    return lineField("Color16", text);
}

QString altitudeText(int16_t alt) {
    const double deg = StoredAltitudeDegrees(alt);
    return std::isfinite(deg) ? formatNumber(deg, "0.##") : QStringLiteral("0");
}

// Whether a time cell's text was shown for mode Geo (an altitude) or not (a time).
constexpr int kShownGeoRole = Qt::UserRole;

bool isSwitchColumn(int col) {
    return col >= SchedulePage::kColDisplay && col <= SchedulePage::kColStorms;
}
bool isChannelColumn(int col) {
    return col >= SchedulePage::kColFirstChannel && col < SchedulePage::kColDisplay;
}
uint8_t switchBit(int col) {
    return static_cast<uint8_t>(SchedulePage::kSwitchDisplay << (col - SchedulePage::kColDisplay));
}

double contrast(const QColor& a, const QColor& b) {
    // Relative luminance and contrast ratio as the accessibility guidelines define them.
    const auto luminance = [](const QColor& c) {
        const auto lin = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The palette's text colour where it stands out from the cell's own background, else
// black or white: not every theme pairs its text colours with the grounds used here.
QColor readableOn(const QColor& back, const QColor& text) {
    if (contrast(text, back) >= 3.0) return text;
    return contrast(Qt::black, back) >= contrast(Qt::white, back) ? QColor(Qt::black) : QColor(Qt::white);
}
} // namespace

SchedulePage::SchedulePage(const QString& objectName, const QString& caption, WindowServices& win,
                           QWidget* parent)
    : Page(objectName, caption, win, parent) {
    // No schedule to show or edit without a device.
    enableWhen(EnableWhen::Connected, this);
    auto* layout = new QHBoxLayout(this);

    sgSchedule_ = new ScheduleGrid(this);
    sgSchedule_->setObjectName(QStringLiteral("sgSchedule"));
    sgSchedule_->setColumnCount(kColumns);
    for (int c = 0; c < kColumns; ++c)
        sgSchedule_->setHorizontalHeaderItem(c, new QTableWidgetItem);
    sgSchedule_->setMinimumColumnWidths(kColumnWidths);
    sgSchedule_->setCellPainter([this](QPainter* p, const QStyleOptionViewItem& o, int col, int row) {
        return sgScheduleDrawCell(p, o, col, row);
    });
    sgSchedule_->setCellCheck([this](int col, int, const QString& text) { return cellParses(col, text); });
    // The line number and the time stay in view while the channel columns scroll.
    auto* gridColumn = new QVBoxLayout;
    gridColumn->setSpacing(0);
    gridColumn->addWidget(sgSchedule_, 1);
    gridColumn->addWidget(sgSchedule_->keepColumnsInView(kColFirstChannel));
    layout->addLayout(gridColumn, 1);

    memDescription_ = enableWhen(EnableWhen::Connected, new DescriptionBox(this));
    memDescription_->setObjectName(QStringLiteral("memDescription"));
    memDescription_->setReadOnly(true);
    memDescription_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(memDescription_);

    pumCol_ = new QMenu(this);
    pumCol_->setObjectName(QStringLiteral("pumCol"));
    mnuCopyCol_ = pumCol_->addAction(QStringLiteral("Copy content of this column"));
    mnuCopyCol_->setObjectName(QStringLiteral("mnuCopyCol"));
    mnuPasteCol_ = pumCol_->addAction(QStringLiteral("Paste into this column"));
    mnuPasteCol_->setObjectName(QStringLiteral("mnuPasteCol"));
    mnuSwapCol_ = pumCol_->addAction(QStringLiteral("Swap this and copied column"));
    mnuSwapCol_->setObjectName(QStringLiteral("mnuSwapCol"));
    connect(pumCol_, &QMenu::aboutToShow, this, &SchedulePage::pumColPopup);
    connect(mnuCopyCol_, &QAction::triggered, this, &SchedulePage::mnuCopyColClick);
    connect(mnuPasteCol_, &QAction::triggered, this, &SchedulePage::mnuPasteColClick);
    connect(mnuSwapCol_, &QAction::triggered, this, &SchedulePage::mnuSwapColClick);

    connect(sgSchedule_, &ScheduleGrid::editTextChanged, this, &SchedulePage::sgScheduleSetEditText);
    connect(sgSchedule_, &ScheduleGrid::mouseDown, this, &SchedulePage::sgScheduleMouseDown);
    connect(sgSchedule_, &ScheduleGrid::rowMoved, this, &SchedulePage::sgScheduleRowMoved);
    connect(sgSchedule_, &ScheduleGrid::cellLeft, this, &SchedulePage::sgScheduleCellLeft);

    setHeaders();
    ensureCells(1); // empty until the first download
}

bool SchedulePage::geoMode() const {
    return isMode(win_.state().Config.Mode, Mode::Geo);
}

void SchedulePage::setTimeHeader() {
    sgSchedule_->setCellText(kColTime, 0,
                             Msg(geoMode() ? QStringLiteral("Altitude") : QStringLiteral("Time")));
}

void SchedulePage::showCell(int col, int row) {
    sgSchedule_->setCellText(col, row, storedText(col, row));
    if (col != kColTime) return;
    if (QTableWidgetItem* it = sgSchedule_->item(row - 1, col)) it->setData(kShownGeoRole, geoMode());
}

std::vector<int> SchedulePage::linesOutOfOrder(DeviceState& st, bool geo) {
    std::vector<int> out;
    int previous = -1;                         // the read line above
    const int lines = int(st.Schedule.size()); // as the grid shows them
    const auto start = [&](int line) {
        const TScheduleRow& r = st.Schedule[std::size_t(line)];
        return geo ? int(r.Alt) : r.Hour * 60 + r.Minute;
    };
    for (int line = 0; line < lines; ++line) {
        if (!st.isRead(line)) continue;
        if (previous >= 0 && start(line) < start(previous)) out.push_back(line);
        previous = line;
    }
    return out;
}

void SchedulePage::showOrder() {
    DeviceState& st = win_.state();
    const std::vector<int> now = linesOutOfOrder(st, geoMode());
    const auto above = [&](int line) {
        while (--line >= 0 && !st.isRead(line)) {
        }
        return line;
    };
    const auto note = [&](int line) {
        const int prev = above(line);
        return MsgFmt(QStringLiteral("LineOutOfOrder"),
                      {QString::number(line), timeText(line), timeText(prev), QString::number(prev)});
    };
    for (int row = 1; row <= sgSchedule_->rowCount(); ++row) {
        QTableWidgetItem* it = sgSchedule_->item(row - 1, kColTime);
        if (!it) continue;
        const bool marked = std::find(now.begin(), now.end(), row - 1) != now.end();
        it->setData(Qt::BackgroundRole, marked ? QVariant(QColor(255, 170, 170)) : QVariant());
        it->setData(Qt::ForegroundRole, marked ? QVariant(QColor(Qt::black)) : QVariant());
        it->setToolTip(marked ? note(row - 1) : QString());
    }
    QStringList newly;
    for (const int line : now)
        if (std::find(outOfOrder_.begin(), outOfOrder_.end(), line) == outOfOrder_.end()) newly << note(line);
    outOfOrder_ = now;
    // Queued: an import or a typed cell reports its own outcome first, and this stays.
    for (const QString& text : newly)
        QMetaObject::invokeMethod(
            this, [this, text] { win_.ShowResult(text); }, Qt::QueuedConnection);
}

bool SchedulePage::timeShownForMode(int row) const {
    const QTableWidgetItem* it = sgSchedule_->item(row - 1, kColTime);
    const QVariant shown = it ? it->data(kShownGeoRole) : QVariant();
    return shown.isValid() && shown.toBool() == geoMode();
}

void SchedulePage::showTimeColumn() {
    shownGeo_ = geoMode();
    setTimeHeader();
    // A cell being edited keeps the user's text until they leave it; it is not stored
    // while it holds a text of the other mode.
    for (int row = 1; row <= sgSchedule_->rowCount(); ++row)
        if (!sgSchedule_->editing(kColTime, row)) showCell(kColTime, row);
    showOrder();
}

void SchedulePage::setHeaders() {
    sgSchedule_->setCellText(kColLine, 0, Msg(QStringLiteral("Line")));
    setTimeHeader();
    sgSchedule_->setCellText(kColDisplay, 0, Msg(QStringLiteral("Display")));
    sgSchedule_->setCellText(kColClouds, 0, Msg(QStringLiteral("Clouds")));
    sgSchedule_->setCellText(kColStorms, 0, Msg(QStringLiteral("Storms")));
    sgSchedule_->setCellText(kColTimer, 0, Msg(QStringLiteral("Timer")));
    // The widest texts in this language and locale; the headers are fitted as well.
    std::vector<QStringList> widest(kColumns);
    widest[kColLine] = {QString::number(findField(RecordKind::Info, "RowCount")->hi - 1)};
    widest[kColTime] = {QStringLiteral("23:59"), formatNumber(-89.99, "0.##")};
    for (int c = kColFirstChannel; c < kColDisplay; ++c)
        widest[std::size_t(c)] = {levelPercentText(4095), levelPercentText(4096)};
    for (int c = kColDisplay; c <= kColStorms; ++c)
        widest[std::size_t(c)] = {Msg(QStringLiteral("ON")), Msg(QStringLiteral("OFF"))};
    widest[kColTimer] = {QString::number(findField(RecordKind::ScheduleRow, "Timer")->lo)};
    sgSchedule_->setWidestTexts(std::move(widest));
}

void SchedulePage::languageApplied() {
    setHeaders();
}

bool SchedulePage::sgScheduleSelectCell(int col, int row) {
    (void)row;
    return !isSwitchColumn(col);
}

void SchedulePage::ensureCells(int rows) {
    const int old = sgSchedule_->rowCount();
    sgSchedule_->setRowCount(rows);
    for (int r = old; r < rows; ++r) {
        for (int c = 0; c < kColumns; ++c)
            sgSchedule_->setItem(r, c, new QTableWidgetItem);
        setLineEditable(r + 1, false);
    }
}

void SchedulePage::setLineEditable(int row, bool editable) {
    for (int c = 0; c < kColumns; ++c) {
        QTableWidgetItem* it = sgSchedule_->item(row - 1, c);
        if (!it) continue;
        const bool typed = editable && c != kColLine && sgScheduleSelectCell(c, row);
        const Qt::ItemFlags flags =
            typed ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::ItemIsEnabled;
        if (it->flags() != flags) it->setFlags(flags);
    }
}

bool SchedulePage::lineKnown(int line) const {
    DeviceState& st = win_.state();
    return line >= 0 && line < int(st.Schedule.size()) && st.isRead(line);
}

bool SchedulePage::cellParses(int col, const QString& text) const {
    if (col == kColTime) return geoMode() ? altitudeEntry(text).has_value() : timeEntry(text).parses();
    if (isChannelColumn(col)) return levelEntry(text).has_value();
    if (col == kColTimer) return lineField("Timer", text).has_value();
    return true;
}

QString SchedulePage::storedText(int col, int row) const {
    const int n = row - 1;
    if (col == kColLine)
        return n >= 0 && n < int(win_.state().Schedule.size()) ? QString::number(n) : QString();
    if (!lineKnown(n)) return {};
    const TScheduleRow& s = win_.state().Schedule[std::size_t(n)];
    if (col == kColTime) return timeText(n);
    if (isChannelColumn(col)) return levelPercentText(s.Color16[col - kColFirstChannel]);
    if (isSwitchColumn(col))
        return Msg((s.Switch & switchBit(col)) ? QStringLiteral("ON") : QStringLiteral("OFF"));
    if (col == kColTimer) return QString::number(s.Timer);
    return {};
}

QString SchedulePage::timeText(int line) const {
    const auto& s = win_.state().Schedule;
    if (line < 0 || line >= int(s.size())) return {};
    const TScheduleRow& row = s[std::size_t(line)];
    if (geoMode()) return altitudeText(row.Alt);
    return formatNumber(row.Hour, "00") + QLatin1Char(':') + formatNumber(row.Minute, "00");
}

void SchedulePage::ShowSchedule() {
    DeviceState& st = win_.state();
    shownGeo_ = geoMode();
    setTimeHeader(); // the mode decides between time and altitude
    const int lines = int(st.Schedule.size());
    ensureCells(std::max(1, lines));
    sgSchedule_->setTag(st.Info.CurrentRow);

    // Lines not read yet (and the empty row of a schedule without lines) stay empty
    // and read-only. The cell being edited keeps what the user types.
    for (int row = 1; row <= sgSchedule_->rowCount(); ++row) {
        setLineEditable(row, lineKnown(row - 1));
        for (int col = 0; col < kColumns; ++col)
            if (!sgSchedule_->editing(col, row)) showCell(col, row);
    }
    showOrder();
    sgSchedule_->viewport()->update();
}

void SchedulePage::sgScheduleCellLeft(int col, int row) {
    showCell(col, row);
}

void SchedulePage::StoreScheduleLine(int line) {
    DeviceState& st = win_.state();
    if (!lineKnown(line) || line >= sgSchedule_->rowCount()) return;
    const int row = line + 1;
    TScheduleRow& s = st.Schedule[std::size_t(line)];
    auto cell = [&](int col) { return sgSchedule_->cellText(col, row); };

    const QString time = cell(kColTime);
    if (!timeShownForMode(row)) {
        // A text shown for the other mode: an altitude is no time, nor a time an altitude.
    } else if (geoMode()) {
        // The cell shows the altitude to 0.01 degrees; rewriting an unchanged cell would
        // shift the stored sine, so only a changed text is stored.
        if (time != altitudeText(s.Alt)) {
            if (const auto alt = altitudeEntry(time)) s.Alt = static_cast<int16_t>(*alt);
        }
    } else {
        const TimeEntry t = timeEntry(time);
        if (t.hour) s.Hour = static_cast<int8_t>(*t.hour);
        if (t.minute) s.Minute = static_cast<int8_t>(*t.minute);
    }

    for (int ch = 0; ch < kChannels; ++ch)
        if (const auto v = levelEntry(cell(kColFirstChannel + ch))) s.Color16[ch] = static_cast<int16_t>(*v);

    const QString off = Msg(QStringLiteral("OFF"));
    for (int col = kColDisplay; col <= kColStorms; ++col) {
        if (cell(col) == off)
            s.Switch = static_cast<uint8_t>(s.Switch & ~switchBit(col));
        else
            s.Switch = static_cast<uint8_t>(s.Switch | switchBit(col));
    }

    if (const auto t = lineField("Timer", cell(kColTimer))) s.Timer = static_cast<int16_t>(*t);

    // Sent all the same: files and the device may rely on it.
    st.markRowsForUpload(line, line);
    showOrder();
}

// ---- Grid events ------------------------------------------------------------------

void SchedulePage::storeCell(int col, int row) {
    // Typing into one cell, or toggling it, is one step.
    EditScope step(
        win_, {}, 0,
        [this, col, row] {
            return MsgFmt(QStringLiteral("UndoCell"),
                          {sgSchedule_->cellText(col, 0), QString::number(row - 1)});
        },
        sgSchedule_->item(row - 1, col));
    step.keepLines(row - 1, row - 1);
    StoreScheduleLine(row - 1);
}

void SchedulePage::sgScheduleSetEditText(int col, int row, const QString& value) {
    // An emptied cell waits for the next keystroke; a marked one sends nothing.
    if (value.isEmpty() || !cellParses(col, value)) return;
    storeCell(col, row);
}

void SchedulePage::sgScheduleMouseDown(Qt::MouseButton button, int col, int row, const QPoint& globalPos) {
    if (button == Qt::LeftButton) {
        if (row > 0 && isSwitchColumn(col) && lineKnown(row - 1)) {
            const QString on = Msg(QStringLiteral("ON"));
            sgSchedule_->setCellText(col, row,
                                     sgSchedule_->cellText(col, row) == on ? Msg(QStringLiteral("OFF")) : on);
            storeCell(col, row);
        }
        return;
    }
    if (button != Qt::RightButton) return;
    targetChannel_ = col - kColFirstChannel;
    if (row == 0 && isChannelColumn(col)) {
        pumCol_->popup(globalPos);
        return;
    }
    DeviceState& st = win_.state();
    // Only an existing line can become the device's current line.
    if (row > 0 && col == kColLine && row - 1 < int(st.Schedule.size())) {
        const EditScope step(win_, {RecordKind::Info}, rqSetRow,
                             [] { return Msg(QStringLiteral("UndoCurrentLine")); });
        st.Info.CurrentRow = static_cast<int8_t>(cut8(row - 1));
        sgSchedule_->setTag(row - 1);
        sgSchedule_->viewport()->update();
        win_.raiseRequest(rqSetRow);
    }
}

void SchedulePage::sgScheduleRowMoved(int fromRow, int toRow) {
    auto& lines = win_.state().Schedule;
    const int from = fromRow - 1;
    const int to = toRow - 1;
    const int count = int(lines.size());
    for (int row = std::min(fromRow, toRow); row <= std::max(fromRow, toRow); ++row) {
        if (!lineKnown(row - 1)) { // a line not read is never moved nor uploaded
            ShowSchedule();
            return;
        }
    }
    EditScope step(win_, {}, 0,
                   [from] { return MsgFmt(QStringLiteral("UndoMoveLine"), {QString::number(from)}); });
    step.keepLines(std::min(from, to), std::max(from, to));
    // Move the line itself first, so a field whose cell does not parse keeps the moved
    // line's value rather than that of the line which stood there before.
    if (from >= 0 && to >= 0 && from < count && to < count) {
        const auto b = lines.begin();
        if (from < to)
            std::rotate(b + from, b + from + 1, b + to + 1);
        else
            std::rotate(b + to, b + from, b + from + 1);
    }
    for (int row = std::min(fromRow, toRow); row <= std::max(fromRow, toRow); ++row) {
        sgSchedule_->setCellText(kColLine, row, QString::number(row - 1));
        // The moved line brings its start along; the cell is not read back.
        showCell(kColTime, row);
        StoreScheduleLine(row - 1);
    }
}

bool SchedulePage::sgScheduleDrawCell(QPainter* painter, const QStyleOptionViewItem& option, int col,
                                      int row) {
    if (row <= 0 || col < 0 || col >= kColumns) return false;
    if (option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) return false;
    const QPalette& pal = sgSchedule_->palette();
    if (col != kColLine && !lineKnown(row - 1)) { // nothing to show or edit: grey
        painter->fillRect(option.rect, pal.color(QPalette::Disabled, QPalette::Button));
        return true;
    }
    if (col == kColTime) return false;
    const QString text = sgSchedule_->cellText(col, row);
    QColor back;
    QColor fore;
    if (col == kColLine) {
        const bool current = row == sgSchedule_->tag() + 1;
        back = pal.color(current ? QPalette::Highlight : QPalette::Button);
        fore = pal.color(current ? QPalette::HighlightedText : QPalette::ButtonText);
    } else if (isChannelColumn(col)) {
        back = QColor::fromRgba(ChannelPalette(win_.state().Config.ColorName[col - kColFirstChannel]));
        fore = Qt::black;
    } else {
        const bool off = text == Msg(QStringLiteral("OFF"));
        back = pal.color(off ? QPalette::Button : QPalette::Base);
        fore = pal.color(off ? QPalette::ButtonText : QPalette::Text);
    }
    painter->fillRect(option.rect, back);
    painter->setPen(readableOn(back, fore));
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      text);
    return true;
}

// ---- Column pop-up ------------------------------------------------------------------

void SchedulePage::pumColPopup() {
    // A column is changed in every line, so it waits until every line was read.
    const bool copied = sourceChannel_ >= 0 && win_.state().allRead();
    mnuPasteCol_->setEnabled(copied);
    mnuSwapCol_->setEnabled(copied);
}

void SchedulePage::mnuCopyColClick() {
    sourceChannel_ = targetChannel_;
}

namespace {
bool validChannel(int c) {
    return c >= 0 && c < kChannels;
}
} // namespace

void SchedulePage::mnuPasteColClick() {
    if (!validChannel(sourceChannel_) || !validChannel(targetChannel_) || !win_.state().allRead()) return;
    DeviceState& st = win_.state();
    EditScope step(win_, {RecordKind::Config}, rqSetConfig, textOf(mnuPasteCol_));
    step.keepLines(0, int(st.Schedule.size()) - 1);
    st.Config.ColorName[targetChannel_] = st.Config.ColorName[sourceChannel_];
    for (TScheduleRow& s : st.Schedule)
        s.Color16[targetChannel_] = s.Color16[sourceChannel_];
    columnsChanged();
}

void SchedulePage::mnuSwapColClick() {
    if (!validChannel(sourceChannel_) || !validChannel(targetChannel_) || !win_.state().allRead()) return;
    DeviceState& st = win_.state();
    EditScope step(win_, {RecordKind::Config}, rqSetConfig, textOf(mnuSwapCol_));
    step.keepLines(0, int(st.Schedule.size()) - 1);
    std::swap(st.Config.ColorName[targetChannel_], st.Config.ColorName[sourceChannel_]);
    for (TScheduleRow& s : st.Schedule) {
        // Packed fields: by value, never by reference.
        const int16_t t = s.Color16[targetChannel_];
        s.Color16[targetChannel_] = s.Color16[sourceChannel_];
        s.Color16[sourceChannel_] = t;
    }
    columnsChanged();
}

void SchedulePage::columnsChanged() {
    DeviceState& st = win_.state();
    st.markRowsForUpload(0, int(st.Schedule.size()) - 1);
    win_.raiseRequest(rqSetConfig);
    ShowChannelNames(window(), st);
    win_.changes().announce(RecordKind::ScheduleRow); // the day curves show the same lines
}

// ---- Record displays -------------------------------------------------------------

void SchedulePage::recordChanged(RecordKind kind) {
    const DeviceState& st = win_.state();
    if (kind == RecordKind::ScheduleRow) {
        // An undo's values replace what the open cell editor holds.
        if (win_.changes().restoring()) sgSchedule_->endEditing();
        ShowSchedule();
    } else if (kind == RecordKind::Config) {
        // The mode decides between time and altitude, also while a download is under way:
        // an edit must never read one as the other.
        if (geoMode() != shownGeo_) showTimeColumn();
    } else if (kind == RecordKind::Info) {
        // The current-line marker follows the device.
        const int current = st.Info.CurrentRow;
        if (current == sgSchedule_->tag()) return;
        sgSchedule_->setTag(current);
        sgSchedule_->viewport()->update();
    }
}

} // namespace quenda
