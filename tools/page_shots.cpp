// Saves pictures of the channel and schedule pages filled with sample values, for a
// look at colours, alignment and headers on a real display:
//   page_shots <folder> [-german] [-expert] [-demo] [-plan] [tsPage ...]
// With -demo the window connects to the built-in demo device and the pictures wait
// for its first full read; page names choose other pages than the default three. The
// light preview is taken with its weather band, the marker at 15:00, channel E hidden and
// K in front; -plan adds the acclimation plan of the White balance page (50 -> 100 % in
// 30 days) as plan.png.
#include "app/application.h"
#include "app/main_window.h"
#include "app/page_table.h"
#include "pages/acclimation_dialog.h"
#include "pages/channel_rows_page.h"
#include "pages/page.h"
#include "schedule/preview_page.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QSpinBox>

#include <QDir>
#include <QTabWidget>
#include <QTimer>
#include <cstring>

using namespace quenda;

int main(int argc, char** argv) {
    QuendaApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The window makes the program folder the current one; keep the folder as given.
    const QString folder = QDir(args.value(0, QStringLiteral("."))).absolutePath();
    QDir().mkpath(folder);

    QStringList pages, switches;
    for (const QString& a : args.mid(1))
        (a.startsWith(QLatin1String("ts")) ? pages : switches) << a;
    if (pages.isEmpty()) pages = QStringList{"tsChannels", "tsChannelsGL", "tsSchedule"};
    const bool demo = switches.contains(QStringLiteral("-demo"));
    const bool withPlan = switches.removeAll(QStringLiteral("-plan")) > 0;

    WindowOptions o;
    o.args = switches;
    o.useTaskbar = false;
    o.watchSystem = false;
    if (!demo) o.startLink = [](const QString&, bool) {};
    TfrmQuenda w(std::move(o));
    DeviceState& st = w.state();
    const uint8_t names[12] = {1, 7, 8, 4, 11, 5, 2, 3, 14, 9, 12, 15};
    for (int n = 0; n < 12; ++n) {
        st.Config.ColorName[n] = names[n];
        st.Info.Channel[n] = int16_t(n * 372);
    }
    st.Config.Mode = 0;
    st.resizeSchedule(12);
    for (int n = 0; n < 12; ++n) {
        TScheduleRow r{};
        r.Hour = int8_t(6 + n);
        r.Minute = int8_t((n * 15) % 60);
        r.Alt = int16_t(n * 800);
        for (int ch = 0; ch < 12; ++ch)
            r.Color16[ch] = int16_t((n * 300 + ch * 97) % 4097);
        r.Switch = uint8_t((n % 2 ? 0x20 : 0) | (n % 3 ? 0x40 : 0) | (n % 4 == 0 ? 0x80 : 0));
        r.Timer = int16_t(n);
        TransferBuffer b; // as a download stores it
        b.Payload[0] = uint8_t(n);
        std::memcpy(b.Payload + 1, &r, sizeof r);
        st.storeScheduleRow(b);
    }
    st.Info.CurrentRow = 3;
    w.show();
    if (!demo) {
        w.EnableControls(true);
        w.RecordStored(RecordKind::Config);
        w.RecordStored(RecordKind::Info);
        w.RecordStored(RecordKind::ScheduleRow);
    }

    int failures = 0;
    int waited = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const bool ready = !demo || (w.isConnected() && st.readsStored(rqOnConnect & ~rqPoll));
        if (!ready && ++waited < 100) return;
        timer.stop();
        if (!ready) ++failures;
        for (const QString& name : pages) {
            const auto rows = pageTable();
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&](const PageEntry& e) { return name == QLatin1String(e.name); });
            if (row == rows.end()) {
                ++failures;
                continue;
            }
            w.ShowPage(row->id);
            QCoreApplication::processEvents();
            if (auto* preview = qobject_cast<PreviewPage*>(w.page(row->id))) {
                preview->weatherChoice()->setCurrentIndex(1);
                QElapsedTimer t;
                t.start();
                while (!preview->bandShown() && t.elapsed() < 60000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                PreviewSurface* img = preview->surface();
                emit img->clicked(QPointF(PreviewMinuteX(15 * 60, img->width()), img->height() / 2.0));
                // The legend at work: channel E hidden (to the front, then off), K in front.
                for (const int channel : {4, 4, 10})
                    preview->legend()->click(channel);
                QCoreApplication::processEvents();
            }
            if (!w.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")))) ++failures;
        }
        if (withPlan) {
            auto* balance = qobject_cast<BalancePage*>(w.page(PageId::Balance));
            AcclimationDialog* plan = balance->btnPlanAcclimationClick();
            plan->fromBox()->setValue(50);
            plan->toBox()->setValue(100);
            plan->daysBox()->setValue(30);
            plan->resize(plan->sizeHint().expandedTo(QSize(520, 420)));
            QCoreApplication::processEvents();
            if (!plan->grab().save(QDir(folder).filePath(QStringLiteral("plan.png")))) ++failures;
            plan->close();
        }
        app.quit();
    });
    timer.start(300);
    app.exec();
    return failures;
}
