// The signals that stop a program, taken as the program wants them. The handler only
// records the signal and writes a byte into a socket pair; the event loop reads it and
// emits `arrived`, so the orderly stop runs outside the handler. A program without an
// event loop at that point polls received() or hands stopFlag() to its own loop.
// One instance at a time; the previous handlers come back with its end.
#pragma once

#include <QObject>
#include <atomic>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace quenda {

class StopSignals : public QObject {
    Q_OBJECT
public:
    // What a second signal of the set does while the first is being served.
    enum class Second {
        Caught, // told again
        Ends,   // the system's default: the program ends at once
    };

    explicit StopSignals(std::initializer_list<int> numbers, Second second = Second::Caught,
                         QObject* parent = nullptr);
    ~StopSignals() override; // restores the previous handlers

    // False where the pipe could not be set up (the handlers still record).
    bool active() const { return notifier_ != nullptr; }
    // The last signal received while one lived, 0 for none.
    static int received();
    // Set by any of them, for a loop that takes a stop flag.
    static const std::atomic<bool>& stopFlag();

signals:
    void arrived(int signalNumber);

private:
    void readPipe();
    std::vector<int> numbers_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quenda
