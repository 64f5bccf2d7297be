// What quenda-ctl writes: results on standard output (lines, or one JSON object),
// messages and, with -v, the link's log lines on standard error, and one progress line
// that each step rewrites, only while standard error is a terminal. The link thread
// writes through it too.
//
// With --json standard output carries nothing but one object, written at the end: the
// command's keys, and "error" when it failed; its lines go to standard error.
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <mutex>

namespace quenda::ctl {

class Output {
public:
    // `progressLine`: standard error is a terminal; `verbose`: the link's log lines.
    Output(std::FILE* out, std::FILE* err, bool progressLine, bool verbose, bool json = false);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void line(const QString& text);
    // Adds the keys to the object written at the end.
    void json(const QJsonObject& object);
    // Writes the object (with --json), with "error" when the run failed (code > 0).
    void finish(int code, const QString& error);
    void message(const QString& text);
    void log(const QString& text);
    void progress(const QString& text);
    // Removes the progress line (before a prompt, or at the end).
    void endProgress();
    bool verbose() const { return verbose_; }

private:
    void clearProgressLocked();
    void write(std::FILE* f, const QString& text);

    std::mutex mutex_;
    std::FILE* out_;
    std::FILE* err_;
    const bool progressLine_;
    const bool verbose_;
    const bool jsonMode_;
    QJsonObject object_;
    bool progressShown_ = false;
};

} // namespace quenda::ctl
