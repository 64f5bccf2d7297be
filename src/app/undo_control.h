// Edit > Undo / Redo over the actions that overwrite the device (Load reef defaults,
// Set all channels, the imports) and the user's edits: the dated backup and the
// confirmation before a wholesale overwrite (Set all changes only the levels its step
// holds: no backup), and a stack whose steps send the previous values back, each only
// where the device still holds what the step left. Window's thread only.
#pragma once

#include "device/record_table.h"
#include "files/settings_snapshot.h"
#include "pages/user_edit.h"

#include <QObject>
#include <QString>
#include <QUndoCommand>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QUndoStack;

namespace quenda {

class TfrmQuenda;

// One step: `redo` is not run as the step is pushed (the action has been done already).
// `refusal`, when given, says why the step cannot be taken back (or `again`) just now, as
// the status bar says it.
struct UndoStep {
    // Names the action, as the menu item shows it after "Undo", in the language shown.
    std::function<QString()> text{};
    std::function<void()> undo{};
    std::function<void()> redo{};
    std::function<QString(bool again)> refusal{};
};

// An action that overwrote `part` of the settings wholesale (an import, Load reef
// defaults): undo sends `before` back, redo `after` (or runs `redo`). Without `after` (the
// device makes it, as Load reef's preset does) it is what the device holds once `pending`
// has gone out and the settings have been read again, in the same connection.
struct OverwriteStep {
    std::function<QString()> text{};
    SettingsPart part = SettingsPart::All;
    SettingsSnapshot before{};
    std::optional<SettingsSnapshot> after{};
    uint32_t pending = 0;
    std::function<void()> redo{};
};

class UndoControl : public QObject {
    Q_OBJECT
public:
    explicit UndoControl(TfrmQuenda& window);

    QUndoStack& stack() const { return *stack_; }
    void push(UndoStep step);
    void push(OverwriteStep step);
    // A user's edit on a page; none when it changed a value not read from the device.
    void pushEdit(UserEdit edit);

    // Whether to go on with an action that overwrites the device: asks, unless the user
    // chose "Don't ask again" for `key` earlier (kept in QSettings).
    bool confirm(const QString& key, const QString& caption, const QString& text);
    // The dated backup of what has been read, into the port's backup history, before
    // `action` overwrites it; a log line says what was written or why nothing was.
    void backupBefore(const QString& action);

    // The settings held now; the configuration counts as read while connected and no
    // read of it is pending.
    SettingsSnapshot snapshot();
    // A snapshot's `part` sent back and shown; a refusal is logged.
    void restore(const SettingsSnapshot& s, SettingsPart part);
    // Why a step that sends schedule lines must wait (a download would overwrite them);
    // empty when it need not.
    QString scheduleBusy();

    // What the state holds came from another device: nothing on the stack applies to it.
    void otherDevice();

    // The link's reports of the writes an undo or redo raised: its result is shown once
    // every one of them is confirmed ("Undone: ..."), or as failed when one was not (the
    // step goes back to the side it was taken from). A connection that ends confirms
    // nothing.
    void recordWritten(uint32_t request, bool acknowledged);
    void lineWritten(int line, bool acknowledged);
    void connectionEnded();

public slots:
    void undo();
    void redo();
    // The items name the step they take back or again, in the language shown.
    void showItems();

private:
    // Overwrite steps waiting for the device's settings after them take them once read.
    void takeAfters();
    // Takes the step below the stack's index back, or the one at it `again`, unless it refuses.
    void take(bool again);
    // Reports the undos and redos whose writes all ended.
    void settle();
    // Writes the link reports as acknowledged or given up (RecordWritten).
    static constexpr uint32_t kConfirmedWrites = rqUserWrites & ~(rqSetSchedule | rqSaveEEPROM);
    struct Awaited {
        bool again;
        int at; // the step's place on the stack
        QString name;
        uint32_t bits;
        std::vector<int> lines;
        bool failed;
    };
    std::vector<Awaited> awaited_;
    bool awaiting_ = false; // an overwrite step may still wait for its "after"
    TfrmQuenda& w_;
    QUndoStack* stack_;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
};

} // namespace quenda
