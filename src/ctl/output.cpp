/*
 * Serializes everything the tool prints behind one mutex, so writes from different threads do not
 * interleave. The progress line on standard error is erased before any other text is written. With
 * JSON, lines go to standard error and the merged object is printed only by finish.
 */
#include "ctl/output.h"

#include <QJsonDocument>

namespace quenda::ctl {

Output::Output(std::FILE* out, std::FILE* err, bool progressLine, bool verbose, bool json)
    : out_(out), err_(err), progressLine_(progressLine), verbose_(verbose), jsonMode_(json) {}

Output::~Output() {
    endProgress();
}

// Flushes after each write so that standard output and standard error keep their order on a
// terminal.
void Output::write(std::FILE* f, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f);
    std::fflush(f);
}

void Output::clearProgressLocked() {
    if (!progressShown_) return;
    // A carriage return, then the terminal's erase-to-end-of-line sequence, leaves the cursor on
    // an empty line.
    write(err_, QStringLiteral("\r\x1b[K"));
    progressShown_ = false;
}

void Output::line(const QString& text) {
    std::lock_guard lock(mutex_);
    clearProgressLocked();
    write(jsonMode_ ? err_ : out_, text + QLatin1Char('\n'));
}

void Output::json(const QJsonObject& object) {
    std::lock_guard lock(mutex_);
    // Keys are merged, and a repeated key takes the latest value.
    for (auto i = object.begin(); i != object.end(); ++i)
        object_.insert(i.key(), i.value());
}

void Output::finish(int code, const QString& error) {
    std::lock_guard lock(mutex_);
    clearProgressLocked();
    // Without JSON, finish writes nothing, and the error text is not printed here.
    if (!jsonMode_) return;
    if (code != 0) object_.insert("error", QJsonObject{{"code", code}, {"message", error}});
    write(out_, QString::fromUtf8(QJsonDocument(object_).toJson(QJsonDocument::Indented)));
}

void Output::message(const QString& text) {
    std::lock_guard lock(mutex_);
    clearProgressLocked();
    write(err_, text + QLatin1Char('\n'));
}

void Output::log(const QString& text) {
    if (!verbose_) return;
    message(text);
}

void Output::progress(const QString& text) {
    if (!progressLine_) return;
    std::lock_guard lock(mutex_);
    // One line only: the first line of the text, rewritten in place.
    write(err_, QStringLiteral("\r\x1b[K") + text.section(QLatin1Char('\n'), 0, 0));
    progressShown_ = true;
}

void Output::endProgress() {
    std::lock_guard lock(mutex_);
    clearProgressLocked();
}

} // namespace quenda::ctl
