// How the link thread reaches the window.
//
// Every hand-over runs a function on the window's thread, in the order the link made
// them. One that only brings something (logs, statuses, progress, the link state, read
// records and lines) is posted (PostToWindow) and the link goes on with the wire. What
// the link sends it takes from DeviceState's copies, never from the window; only the
// firmware file's choice and the final report at shutdown are waited for (RunOnWindow). The window side is
// the narrow LinkWindow interface; the host decides how the call crosses threads: QtLinkHost posts it into
// the window's event loop, HeadlessLinkHost runs it on the caller under a mutex (tests, tools).
//
// Closing: once the window starts to close, its host refuses every further call
// (RunOnWindow returns false without running anything) and releases calls that were
// posted but not yet run. The link takes a refused call as the order to end.
#pragma once

#include "device/device_state.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quenda {

// The window's side of the link: implemented by the main window, called only on the
// window's thread.
class LinkWindow {
public:
    virtual ~LinkWindow() = default;

    // The block the window owns; the link's copy operations run on it.
    virtual DeviceState& State() = 0;
    // A read of the record has reached State() (stored, or dropped for the user's newer
    // edit; for the schedule, the lines of a download): the views of it show it.
    virtual void RecordStored(RecordKind kind) = 0;

    virtual void AddLog(const QString& text) = 0;
    virtual void SetStatus(const QString& text) = 0;
    // The status bar only, no log line: a state that is shown again and again (the
    // wait for a device that went away).
    virtual void ShowStatus(const QString& text) { (void)text; }
    virtual void EnableControls(bool connected) = 0;

    // Firmware transfer support; a window without a taskbar indicator or a firmware
    // dialog keeps these defaults.
    virtual void SetTaskbarProgress(uint64_t done, uint64_t total) {
        (void)done;
        (void)total;
    }
    // One block of a firmware transfer is on its way: `text` names it. By default a
    // log line and the taskbar; a window with a progress display of its own shows it there.
    virtual void ShowTransferProgress(const QString& text, uint64_t done, uint64_t total) {
        SetTaskbarProgress(done, total);
        AddLog(text);
    }
    // The chosen firmware file, empty when the user cancels.
    virtual QString ChooseFirmwareFile() { return {}; }
    // Raises the window (restored when minimised), so that a pairing prompt of the
    // system appears in front of it.
    virtual void BringToFront() {}
    // The firmware transfer has ended: complete when every block was taken and the
    // device was told to restart, else it failed or was cut short.
    virtual void FirmwareTransferEnded(bool complete) { (void)complete; }
    // What answered an identification, when it differs from the answer before: hardware
    // type and firmware version, 255 each for no answer.
    virtual void DeviceIdentified(uint8_t hardwareType, uint8_t version) {
        (void)hardwareType;
        (void)version;
    }
    // A special function (Special::*) went to the device, acknowledged or not.
    virtual void SpecialFunctionSent(uint8_t function, bool acknowledged) {
        (void)function;
        (void)acknowledged;
    }
    // The write of a request bit ended: acknowledged, or refused after its last try.
    virtual void RecordWritten(uint32_t request, bool acknowledged) {
        (void)request;
        (void)acknowledged;
    }
    // Likewise the write of a schedule line.
    virtual void LineWritten(int line, bool acknowledged) {
        (void)line;
        (void)acknowledged;
    }
    // An outcome the user must see (a write the device never acknowledged): by default a
    // log line; a window shows it in its status bar too.
    virtual void ShowResult(const QString& text) { AddLog(text); }
    // The device that was connected stopped answering on this port.
    virtual void ConnectionLost(const QString& port) { (void)port; }
    // Something answered an identification, but not with a reply: `why` says what it
    // sent instead (another device, the wrong line speed, a broken line). `givenUp`:
    // every try of this identification heard the same; else a later try may still get one.
    virtual void RepliesUnusable(const QString& why, bool givenUp) {
        (void)why;
        (void)givenUp;
    }
    // The link is ending, before its last report: the status it set last says why.
    virtual void LinkEnding() {}
};

// A copy that shares no buffer with `text`, for texts that cross between the threads.
QString OwnCopy(const QString& text);

class LinkHost {
public:
    using WindowCall = std::function<void(LinkWindow&)>;

    virtual ~LinkHost() = default;

    // Runs fn on the window's thread and returns once it has run. False: the window
    // is closing or gone, and fn did not run (and never will).
    virtual bool RunOnWindow(const WindowCall& fn) = 0;
    // Like RunOnWindow, but a host with an event loop queues fn and returns at once: the
    // link goes on with the wire while the window shows what it handed over. Queued
    // calls run in order, before any later call. False: refused, as above.
    virtual bool PostToWindow(WindowCall fn) { return RunOnWindow(fn); }

    // ---- Typed hand-overs; each is one call to the window and returns its result.
    // The ones that bring the window something and take nothing back are posted. ----
    bool Log(const QString& text);
    bool Status(const QString& text);
    bool Result(const QString& text);
    bool ShowStatus(const QString& text);
    // Taskbar progress, then the text as a log line.
    bool Progress(const QString& text, uint64_t done, uint64_t total);
    bool ConnectedChanged(bool usable);

    // Transfer buffer into the window's copy (dropped while a write of the record is
    // pending), and the record's views show it.
    bool StoreRecord(RecordKind kind, const TransferBuffer& buffer);
    bool StoreScheduleRow(const TransferBuffer& buffer);
    // A download's lines are all handed over: the schedule's views show them.
    bool ScheduleStored();
    bool ChooseFirmwareFile(QString& file);
};

// The host for a window with a Qt event loop. Lives on the window's thread and is
// owned by the window; links hold Host(), which outlives this object safely.
//
// A call crosses through a queue of the host's own, under its own mutex together with
// the closing flag, so no call can be queued once closing has begun and BeginClose()
// releases every call that was queued but has not run. The link wakes the window once
// when the queue turns non-empty, through an eventfd the window's event loop watches
// (not a posted event: Qt's posted-event list is guarded by a lock the thread sanitizer
// cannot see, so the hand-over would hide from it); a caller that waits does so on a
// condition variable of the host's.
class QtLinkHost : public QObject {
    Q_OBJECT
public:
    // Calls run per wake-up at the most, and the time after which a burst stops early:
    // input and painting run between bursts while a download hands over line by line.
    static constexpr int kBurstCalls = 16;
    static constexpr int kBurstMs = 4;

    explicit QtLinkHost(LinkWindow& window, QObject* parent = nullptr);
    ~QtLinkHost() override; // begins closing

    std::shared_ptr<LinkHost> Host() const;

    // Window's thread: from now on every hand-over is refused, and waiting links are
    // released. Call it before the bounded wait for the link at shutdown, so that
    // the link's last calls do not wait for an event loop that no longer runs.
    void BeginClose();
    bool Closing() const;

private:
    void drainCalls();

    class Channel;
    std::shared_ptr<Channel> channel_;
    QSocketNotifier* wake_ = nullptr;
};

// Runs every hand-over directly on the calling (link) thread while holding a mutex
// that stands in for the window's thread; code that inspects or edits the window's
// side holds the same mutex through Inspect().
class HeadlessLinkHost : public LinkHost {
public:
    explicit HeadlessLinkHost(LinkWindow& window);

    bool RunOnWindow(const WindowCall& fn) override;

    // Refuses every later call, as a closing window does.
    void Close();
    bool Closed() const;
    // Calls that ran so far.
    int Calls() const;

    // Runs fn "on the window's thread".
    void Inspect(const WindowCall& fn);
    // Waits until pred, evaluated on the window's side after every call, holds.
    bool WaitUntil(const std::function<bool(LinkWindow&)>& pred, int timeoutMs);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    LinkWindow& window_;
    bool closed_ = false;
    int calls_ = 0;
};

} // namespace quenda
