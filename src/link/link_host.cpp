#include "link/link_host.h"

#include <QElapsedTimer>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <exception>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quenda {

// ---------------------------------------------------------------------------
// Typed hand-overs

// The owner gets texts of its own: a shared buffer's last release could otherwise fall to
// the link inside Qt's uninstrumented code, and the thread checks could no longer tell a
// real race on it from none.
QString OwnCopy(const QString& text) {
    return text.isEmpty() ? QString() : QString(text.constData(), text.size());
}

bool LinkHost::Log(const QString& text) {
    return PostToWindow([text = OwnCopy(text)](LinkWindow& w) { w.AddLog(text); });
}

bool LinkHost::Result(const QString& text) {
    return PostToWindow([text = OwnCopy(text)](LinkWindow& w) { w.ShowResult(text); });
}

bool LinkHost::ShowStatus(const QString& text) {
    return PostToWindow([text = OwnCopy(text)](LinkWindow& w) { w.ShowStatus(text); });
}

bool LinkHost::Status(const QString& text) {
    return PostToWindow([text = OwnCopy(text)](LinkWindow& w) { w.SetStatus(text); });
}

bool LinkHost::Progress(const QString& text, uint64_t done, uint64_t total) {
    return PostToWindow(
        [text = OwnCopy(text), done, total](LinkWindow& w) { w.ShowTransferProgress(text, done, total); });
}

bool LinkHost::ConnectedChanged(bool usable) {
    return PostToWindow([usable](LinkWindow& w) { w.EnableControls(usable); });
}

bool LinkHost::StoreRecord(RecordKind kind, const TransferBuffer& buffer) {
    return PostToWindow([kind, buffer](LinkWindow& w) {
        w.State().store(kind, buffer);
        w.RecordStored(kind);
    });
}

bool LinkHost::StoreScheduleRow(const TransferBuffer& buffer) {
    return PostToWindow([buffer](LinkWindow& w) { w.State().storeScheduleRow(buffer); });
}

bool LinkHost::ScheduleStored() {
    return PostToWindow([](LinkWindow& w) {
        w.State().delivered(RecordKind::ScheduleRow);
        w.RecordStored(RecordKind::ScheduleRow);
    });
}

bool LinkHost::ChooseFirmwareFile(QString& file) {
    file.clear();
    return RunOnWindow([&](LinkWindow& w) { file = OwnCopy(w.ChooseFirmwareFile()); });
}

// ---------------------------------------------------------------------------
// QtLinkHost

// The part of the host that links share. Everything the two threads exchange goes
// through this mutex; the eventfd only wakes the window's thread.
class QtLinkHost::Channel : public LinkHost {
public:
    Channel(LinkWindow& window, QtLinkHost* receiver)
        : window_(&window), receiver_(receiver), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        // Without it the window could never be woken: the system's reason ends the start.
        if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category());
    }
    ~Channel() override { ::close(wakeFd_); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    int WakeFd() const { return wakeFd_; }

    bool PostToWindow(WindowCall fn) override {
        auto call = std::make_shared<Call>();
        call->owned = std::move(fn);
        call->fn = &call->owned;
        call->posted = true;
        std::unique_lock lock(mutex_);
        if (closing_) return false;
        if (postedError_) {
            std::exception_ptr error = std::exchange(postedError_, nullptr);
            lock.unlock();
            std::rethrow_exception(error);
        }
        if (QThread::currentThread() == receiver_->thread()) {
            LinkWindow* w = window_;
            lock.unlock();
            (*call->fn)(*w);
            return true;
        }
        Queue(call);
        return true;
    }
    bool RunOnWindow(const WindowCall& fn) override {
        auto call = std::make_shared<Call>();
        call->fn = &fn;
        std::unique_lock lock(mutex_);
        if (closing_) return false;
        if (QThread::currentThread() == receiver_->thread()) {
            // Already on the window's thread: posting and waiting would never return.
            LinkWindow* w = window_;
            lock.unlock();
            fn(*w);
            return true;
        }
        // Queued under the mutex: BeginClose() cannot slip in between the check above
        // and the queueing.
        Queue(call);
        done_.wait(lock, [&] { return call->state == Call::Ran || call->state == Call::Released; });
        const bool ran = call->state == Call::Ran;
        // Moved, not copied: the error must end its life on this thread, whose last use
        // of it the window's thread cannot see. A posted call's error comes first.
        std::exception_ptr error =
            postedError_ ? std::exchange(postedError_, nullptr) : std::move(call->error);
        lock.unlock();
        if (error) std::rethrow_exception(error);
        return ran;
    }

    // Window's thread, woken: runs the queued calls in order, a bounded burst of them;
    // with calls left the window wakes itself, so the event loop gets its turn (timers,
    // input, painting) before the next burst.
    void Drain() {
        uint64_t wakes = 0;
        while (::read(wakeFd_, &wakes, sizeof wakes) < 0 && errno == EINTR) {
        }
        QElapsedTimer burst;
        burst.start();
        for (int ran = 0; ran < kBurstCalls && burst.elapsed() < kBurstMs; ++ran)
            if (!RunOldest()) return;
        std::lock_guard lock(mutex_);
        if (!closing_ && !queue_.empty()) Wake();
    }

    // Window's thread: runs the oldest call; false when there was none.
    bool RunOldest() {
        std::shared_ptr<Call> call;
        LinkWindow* w = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (closing_ || queue_.empty()) return false;
            call = queue_.front();
            queue_.pop_front();
            call->state = Call::Running;
            w = window_;
        }
        std::exception_ptr error;
        try {
            (*call->fn)(*w);
        } catch (...) {
            // Handed back to the link, which ends on an error outside its commands.
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            // Nobody waits for a posted call: its error goes to the link's next call.
            if (call->posted && error && !postedError_)
                postedError_ = std::move(error);
            else
                call->error = std::move(error);
            call->state = Call::Ran;
        }
        done_.notify_all();
        return true;
    }

    // Window's thread.
    void BeginClose() {
        {
            std::lock_guard lock(mutex_);
            if (closing_) return;
            closing_ = true;
            window_ = nullptr;
            receiver_ = nullptr;
            for (const auto& call : queue_)
                call->state = Call::Released;
            queue_.clear();
        }
        done_.notify_all();
    }

    bool Closing() const {
        std::lock_guard lock(mutex_);
        return closing_;
    }

private:
    struct Call;
    // Under mutex_: the window is woken once when the queue turns non-empty.
    void Queue(std::shared_ptr<Call> call) {
        const bool wasEmpty = queue_.empty();
        queue_.push_back(std::move(call));
        if (wasEmpty) Wake();
    }
    void Wake() {
        const uint64_t one = 1;
        while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    struct Call {
        enum State { Queued, Running, Ran, Released };
        const WindowCall* fn = nullptr; // the caller waits, so its function outlives the call
        WindowCall owned;               // a posted call's own function; fn points at it
        bool posted = false;
        State state = Queued;
        std::exception_ptr error;
    };

    mutable std::mutex mutex_;
    std::condition_variable done_;
    LinkWindow* window_;
    QtLinkHost* receiver_;
    bool closing_ = false;
    std::deque<std::shared_ptr<Call>> queue_;
    std::exception_ptr postedError_;
    const int wakeFd_; // an eventfd: written by whoever queues, read by the window's thread
};

QtLinkHost::QtLinkHost(LinkWindow& window, QObject* parent)
    : QObject(parent), channel_(std::make_shared<Channel>(window, this)),
      wake_(new QSocketNotifier(channel_->WakeFd(), QSocketNotifier::Read, this)) {
    connect(wake_, &QSocketNotifier::activated, this, &QtLinkHost::drainCalls);
}

QtLinkHost::~QtLinkHost() {
    channel_->BeginClose();
}

std::shared_ptr<LinkHost> QtLinkHost::Host() const {
    return channel_;
}

void QtLinkHost::BeginClose() {
    wake_->setEnabled(false);
    channel_->BeginClose();
}

bool QtLinkHost::Closing() const {
    return channel_->Closing();
}

void QtLinkHost::drainCalls() {
    // A call may free this host (the window closes): the channel stays until the burst ends.
    const std::shared_ptr<Channel> channel = channel_;
    channel->Drain();
}

// ---------------------------------------------------------------------------
// HeadlessLinkHost

HeadlessLinkHost::HeadlessLinkHost(LinkWindow& window) : window_(window) {}

bool HeadlessLinkHost::RunOnWindow(const WindowCall& fn) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        fn(window_);
        ++calls_;
    }
    changed_.notify_all();
    return true;
}

void HeadlessLinkHost::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool HeadlessLinkHost::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

int HeadlessLinkHost::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void HeadlessLinkHost::Inspect(const WindowCall& fn) {
    std::lock_guard lock(mutex_);
    fn(window_);
}

bool HeadlessLinkHost::WaitUntil(const std::function<bool(LinkWindow&)>& pred, int timeoutMs) {
    // Short slices: the condition may also turn on something that is not a call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(mutex_);
    while (!pred(window_)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace quenda
