// A scripted IPort for unit tests: replies are queued ahead and become readable as
// each line is written; every write is recorded; a read that cannot be satisfied
// counts as a time-out and advances a virtual clock instead of waiting.
//
//   ScriptedPort port;                       // time-out 5000 ms (virtual)
//   port.queueReply("800505\r");             // answer to the next write
//   port.queueSilence();                     // the write after that gets nothing
//   port.setResponder([](const QByteArray& line) { return QByteArray("K"); });
//   Protocol p(port, log);
//   p.setClock([&] { return port.nowMs(); }); // OUT/IN timings on the virtual clock
//
// Thread-safe: a link thread may use it while the test inspects writes().
#pragma once

#include "link/serial_port.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <mutex>

namespace quenda::testing {

class ScriptedPort : public IPort {
public:
    using Responder = std::function<QByteArray(const QByteArray& written)>;

    explicit ScriptedPort(int timeoutMs = 5000) : timeoutMs_(timeoutMs) {}

    // ---- Script ----
    // Bytes that become readable after the next write without an earlier queued entry.
    void queueReply(const QByteArray& bytes) { push({Kind::Reply, bytes, {}}); }
    // The next write is answered by nothing.
    void queueSilence() { push({Kind::Reply, {}, {}}); }
    // The next write succeeds, the read after it fails with a port error.
    void queueReadError(const QString& text) { push({Kind::ReadError, {}, text}); }
    // The next write fails with a port error.
    void queueWriteError(const QString& text) { push({Kind::WriteError, {}, text}); }
    // Answers writes once the queue is empty (none: silence).
    void setResponder(Responder r);
    // Bytes readable at once, as if the device sent them unasked.
    void feed(const QByteArray& bytes);
    // The next open() fails with this text.
    void failNextOpen(const QString& text);
    // Every later open() fails with this text, for lack of permission, and gives this advice.
    void refuseOpens(const QString& text, const QString& advice = {});
    // Virtual milliseconds each write and each satisfied read takes.
    void setCosts(int writeMs, int readMs);

    // ---- Records ----
    QList<QByteArray> writes() const { return locked(writes_); }
    QByteArray lastWrite() const;
    void clearWrites();
    int purges() const { return locked(purges_); }
    int timeouts() const { return locked(timeouts_); }
    int opens() const { return locked(opens_); }
    int closes() const { return locked(closes_); }
    QStringList openedNames() const { return locked(openedNames_); }
    qint64 nowMs() const { return locked(now_); }
    // Unread bytes (what a purge would discard).
    QByteArray pending() const { return locked(rx_); }
    int timeoutMs() const { return timeoutMs_; }

    // ---- IPort ----
    bool open(const QString& name) override;
    bool isOpen() const override { return locked(open_); }
    QString name() const override { return locked(name_); }
    void close() override;
    bool purge() override;
    bool write(const QByteArray& data) override;
    QByteArray read(int n) override;
    QString errorString() const override { return locked(error_); }
    bool refused() const override { return locked(refused_); }
    QString refusalAdvice() const override { return locked(refused_) ? locked(advice_) : QString(); }

private:
    enum class Kind { Reply, ReadError, WriteError };
    struct Entry {
        Kind kind;
        QByteArray bytes;
        QString error;
    };
    void push(Entry e);
    bool notOpen();
    // A copy of a member taken under the lock.
    template <class T> T locked(const T& member) const {
        std::lock_guard g(m_);
        return member;
    }

    mutable std::mutex m_;
    const int timeoutMs_;
    std::deque<Entry> script_;
    std::deque<QString> openErrors_;
    Responder responder_;
    QByteArray rx_;
    QList<QByteArray> writes_;
    QStringList openedNames_;
    QString name_, error_, readError_, refusal_, advice_;
    bool refused_ = false;
    bool open_ = false;
    int purges_ = 0, timeouts_ = 0, opens_ = 0, closes_ = 0;
    int writeCost_ = 0, readCost_ = 0;
    qint64 now_ = 0;
};

} // namespace quenda::testing
