/*
 * Keeps the window's message log and its status panel. Each logged line gets a local date-and-time
 * stamp, and the log keeps showing its end unless the user has scrolled away. A result shown in
 * the status panel stays for the result timer's interval; meanwhile status texts and notes are
 * only stored, and the timer's timeout brings back the plain status with its note. The log's
 * context menu adds copy-all and save.
 */
#include "app/message_log.h"

#include "files/atomic_write.h"
#include "lang/texts.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

namespace quenda {

// Gives "[<short date> <long time>] " in the system locale.
QString logPrefix(const QDateTime& when) {
    const QLocale loc = QLocale::system();
    return QStringLiteral("[") + loc.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           loc.toString(when.time(), QLocale::LongFormat) + QStringLiteral("] ");
}

// CR LF and lone CR become LF first so every line gets the prefix once; "a\r\nb" with prefix "P"
// gives "Pa\nPb".
QString stampLines(const QString& text, const QString& prefix) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QLatin1Char('\n') + prefix);
    return prefix + t;
}

MessageLog::MessageLog(QPlainTextEdit* mem, QLabel* statusPanel, int maxLines)
    : mem_(mem), statusPanel_(statusPanel), resultTimer_(new QTimer(this)),
      clock_([] { return QDateTime::currentDateTime(); }) {
    resultTimer_->setSingleShot(true);
    resultTimer_->setInterval(kResultMs);
    connect(resultTimer_, &QTimer::timeout, this, &MessageLog::showStatus);
    // Without a log widget only the status panel and timer work; AddLog then does nothing.
    if (!mem_) return;
    // Beyond maxLines the oldest lines are dropped.
    mem_->setMaximumBlockCount(maxLines);
    mem_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mem_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mem_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = contextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mem_->viewport()->mapToGlobal(at));
    });
    QScrollBar* bar = mem_->verticalScrollBar();
    // The user's scrolling decides whether the log follows its end; a hidden log
    // (another page in front) lays out late, so a new range is followed too.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        // appending_ keeps appends and keepEnd's own scrolling from switching following off.
        if (!appending_) following_ = value >= bar->maximum();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { keepEnd(); });
}

void MessageLog::setResultMs(int ms) {
    resultTimer_->setInterval(ms);
}

void MessageLog::keepEnd() {
    if (!following_ || !mem_) return;
    QScrollBar* bar = mem_->verticalScrollBar();
    // Marks this jump as programmatic so the valueChanged handler leaves following_ alone.
    appending_ = true;
    bar->setValue(bar->maximum());
    appending_ = false;
}

void MessageLog::AddLog(const QString& text) {
    if (!mem_) return;
    appending_ = true;
    mem_->appendPlainText(stampLines(text, logPrefix(clock_())));
    appending_ = false;
    keepEnd();
}

void MessageLog::setStatusNote(const QString& note) {
    note_ = note;
    // During a shown result the note is only stored; the timer's timeout shows it.
    if (!resultTimer_->isActive()) showStatus();
}

void MessageLog::showStatus() {
    if (!statusPanel_) return;
    statusPanel_->setText(
        note_.isEmpty() || status_.isEmpty() ? status_ : status_ + QStringLiteral(" \u2013 ") + note_);
}

void MessageLog::SetStatus(const QString& text) {
    ShowStatus(text);
    AddLog(text);
}

void MessageLog::ShowStatus(const QString& text) {
    status_ = text;
    if (!resultTimer_->isActive()) showStatus();
}

void MessageLog::ShowResult(const QString& text) {
    if (statusPanel_) statusPanel_->setText(text);
    // Each new result restarts the full interval.
    resultTimer_->start();
    AddLog(text);
}

QMenu* MessageLog::contextMenu() {
    QMenu* menu = mem_->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("memMenu"));
    menu->addSeparator();
    QAction* all = menu->addAction(Msg(QStringLiteral("LogCopyAll")), this, &MessageLog::copyAll);
    all->setObjectName(QStringLiteral("mnuLogCopyAll"));
    QAction* save = menu->addAction(Msg(QStringLiteral("LogSave")), this, [this] {
        // With no path asker set, Save does nothing.
        const QString path = askSavePath_ ? askSavePath_() : QString();
        if (!path.isEmpty()) saveTo(path);
    });
    save->setObjectName(QStringLiteral("mnuLogSave"));
    return menu;
}

void MessageLog::copyAll() {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(mem_->toPlainText());
}

bool MessageLog::saveTo(const QString& path) {
    // WriteWhole returns an empty string on success, otherwise the reason shown to the user.
    const QString why = WriteWhole(path, (mem_->toPlainText() + QLatin1Char('\n')).toUtf8());
    if (why.isEmpty()) {
        ShowResult(MsgFmt(QStringLiteral("LogSaved"), {path}));
        return true;
    }
    ShowResult(MsgFmt(QStringLiteral("LogNotSaved"), {path, why}));
    return false;
}

} // namespace quenda
