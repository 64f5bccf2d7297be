// The message log on the Messages page and the status text in the status bar.
// Window's thread only.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

class QMenu;
class QPlainTextEdit;
class QLabel;
class QTimer;

namespace quenda {

// "[" + local short date + " " + long time + "] "
QString logPrefix(const QDateTime& when);
// Every line of a multi-line message carries the prefix.
QString stampLines(const QString& text, const QString& prefix);

class MessageLog : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Where "Save log…" writes: a path, empty when the user cancelled.
    using AskSavePath = std::function<QString()>;

    MessageLog(QPlainTextEdit* mem, QLabel* statusPanel, int maxLines = kMaxLines);

    void AddLog(const QString& text);
    // The link's standing status: panel 0 shows it (after a result has had its time).
    void SetStatus(const QString& text);
    // The status panel only, no log line.
    void ShowStatus(const QString& text);
    // The outcome of an action: logged, and shown in panel 0 for kResultMs, then the
    // status returns. The status bar's other panels stay.
    void ShowResult(const QString& text);

    void setClock(Clock c) { clock_ = std::move(c); }
    void setStatusNote(const QString& note);
    void setAskSavePath(AskSavePath ask) { askSavePath_ = std::move(ask); }
    void setResultMs(int ms);

    // The log's context menu: the text control's own entries, "Copy all" and "Save log…".
    QMenu* contextMenu();
    void copyAll();
    // Writes the log as it shows; the result (path or failure) goes to the status bar.
    bool saveTo(const QString& path);

    // Oldest lines go first beyond this, so a babbling device cannot grow the log without bound.
    static constexpr int kMaxLines = 20000;
    static constexpr int kResultMs = 10000; // long enough to be read after looking up

private:
    void showStatus();
    // Follows the end unless the user scrolled away from it.
    void keepEnd();

    QPlainTextEdit* mem_;
    QLabel* statusPanel_;
    QTimer* resultTimer_;
    Clock clock_;
    AskSavePath askSavePath_;
    QString status_;
    QString note_;
    bool following_ = true;
    bool appending_ = false;
};

} // namespace quenda
