/*
 * Each write takes the front script entry, which queues a reply, arms a read error or fails the
 * write; with an empty script, the responder answers instead. Replies collect in rx_, and reads
 * drain it. One mutex guards all state, and a virtual clock now_ advances by costs and time-outs
 * instead of waiting.
 */
#include "common/scripted_port.h"

namespace quenda::testing {

using Guard = std::lock_guard<std::mutex>;

void ScriptedPort::setResponder(Responder r) {
    Guard g(m_);
    responder_ = std::move(r);
}

void ScriptedPort::feed(const QByteArray& bytes) {
    Guard g(m_);
    rx_ += bytes;
}

void ScriptedPort::failNextOpen(const QString& text) {
    Guard g(m_);
    openErrors_.push_back(text);
}

void ScriptedPort::refuseOpens(const QString& text, const QString& advice) {
    Guard g(m_);
    refusal_ = text;
    advice_ = advice;
}

void ScriptedPort::setCosts(int writeMs, int readMs) {
    Guard g(m_);
    writeCost_ = writeMs;
    readCost_ = readMs;
}

QByteArray ScriptedPort::lastWrite() const {
    Guard g(m_);
    return writes_.isEmpty() ? QByteArray() : writes_.last();
}

void ScriptedPort::clearWrites() {
    Guard g(m_);
    writes_.clear();
}

bool ScriptedPort::open(const QString& name) {
    Guard g(m_);
    error_.clear();
    name_ = name;
    openedNames_ << name;
    // A refusal wins over queued failNextOpen texts, which stay queued for a later open.
    refused_ = !refusal_.isEmpty();
    if (refused_) {
        error_ = refusal_;
        return false;
    }
    if (!openErrors_.empty()) {
        error_ = openErrors_.front();
        openErrors_.pop_front();
        return false;
    }
    open_ = true;
    ++opens_;
    return true;
}

void ScriptedPort::close() {
    Guard g(m_);
    if (open_) ++closes_;
    open_ = false;
    // Unread bytes do not survive a close.
    rx_.clear();
}

bool ScriptedPort::purge() {
    Guard g(m_);
    error_.clear();
    if (!open_) return notOpen();
    ++purges_;
    rx_.clear();
    return true;
}

bool ScriptedPort::write(const QByteArray& data) {
    Responder responder;
    {
        Guard g(m_);
        error_.clear();
        readError_.clear();
        // A write to a closed port is neither recorded nor allowed to consume a script entry.
        if (!open_) return notOpen();
        now_ += writeCost_;
        if (!script_.empty()) {
            Entry e = script_.front();
            script_.pop_front();
            switch (e.kind) {
            case Kind::WriteError:
                error_ = e.error;
                return false;
            case Kind::ReadError:
                readError_ = e.error;
                break;
            case Kind::Reply:
                rx_ += e.bytes;
                break;
            }
            // While entries remain, the responder is never asked. A WriteError returns before the
            // write is recorded.
            writes_ << data;
            return true;
        }
        writes_ << data;
        responder = responder_;
    }
    if (responder) {
        // The responder was copied under the lock and is called outside it.
        const QByteArray reply = responder(data); // outside the lock: it may inspect the port
        Guard g(m_);
        rx_ += reply;
    }
    return true;
}

QByteArray ScriptedPort::read(int n) {
    Guard g(m_);
    error_.clear();
    if (!open_) {
        notOpen();
        return {};
    }
    if (n <= 0) return {};
    const QByteArray out = rx_.left(n);
    rx_.remove(0, out.size());
    // An armed read error is reported once, after the bytes are taken, and the clock does not
    // move.
    if (!readError_.isEmpty()) {
        error_ = readError_;
        readError_.clear();
        return out;
    }
    // A short read counts as a full time-out. With timeoutMs_ 5000 and 3 bytes pending, read(6)
    // returns those 3 bytes and now_ gains 5000.
    if (out.size() < n) {
        ++timeouts_;
        now_ += timeoutMs_;
    } else {
        now_ += readCost_;
    }
    return out;
}

void ScriptedPort::push(Entry e) {
    Guard g(m_);
    script_.push_back(std::move(e));
}

bool ScriptedPort::notOpen() {
    error_ = QStringLiteral("Port not open");
    return false;
}

} // namespace quenda::testing
