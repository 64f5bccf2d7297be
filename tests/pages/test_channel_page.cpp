/*
 * Drives the two channel pages of a shown main window with real mouse, key and wheel input. It
 * checks that each slider, percent edit and pair of on/off buttons stays in step with
 * Info.Channel, and that requests such as rqSetChannels and rqSetConfig are raised only by user
 * actions. A device reply is imitated by writing into state() and calling RecordStored, after
 * connectInMode has set the mode and page and cleared all requests. Colour names travel from
 * Config.ColorName to the name lists, the schedule grid headers, the visualize list and the edits'
 * background colours.
 */
#include "app/application.h"
#include "common/page_test_util.h"
#include "lang/texts.h"
#include "pages/channel_names.h"
#include "pages/channel_page.h"
#include "pages/entry_check.h"
#include "values/number_text.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QWheelEvent>

using namespace quenda;
using namespace quenda::testing;

namespace {
// Channels 0 to 5 belong to the Channels page and 6 to 11 to ChannelsGL. qobject_cast gives
// nullptr for a page that is not a ChannelPage, and the callers use the result unchecked.
ChannelPage* pageOf(TfrmQuenda& w, int channel) {
    return qobject_cast<ChannelPage*>(w.page(channel < 6 ? PageId::Channels : PageId::ChannelsGL));
}
// The page is asked with the channel's own number, not an index within the page; trb(w, 9), for
// example, asks the GL page for its trb(9).
QSlider* trb(TfrmQuenda& w, int n) {
    return pageOf(w, n)->trb(n);
}
QLineEdit* edt(TfrmQuenda& w, int n) {
    return pageOf(w, n)->edt(n);
}
QAction* action(TfrmQuenda& w, const char* name) {
    return w.findChild<QAction*>(QString::fromLatin1(name));
}
// Counts one kind of event on the given widgets.
struct EventCounter : QObject {
    EventCounter(QEvent::Type type, std::initializer_list<QWidget*> widgets) : type_(type) {
        for (QWidget* w : widgets)
            w->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        count += e->type() == type_;
        return false;
    }
    int count = 0;

private:
    QEvent::Type type_;
};
} // namespace

class TestChannelPage : public QObject {
    Q_OBJECT
private slots:
    // Fixes the locale before each test, so that expected percent texts such as "53.13" keep one
    // fixed decimal format.
    void init() { setDesktopLocaleName(QStringLiteral("C")); }

    void rowsAndControlsByName() {
        auto w = makeShownWindow();
        for (int n = 0; n < 12; ++n) {
            const QString s = QString::number(n);
            const char* page = n < 6 ? "tsChannels" : "tsChannelsGL";
            for (const char* prefix : {"lblName", "cmbName", "trb", "edt", "btnOff", "btnOn"}) {
                QWidget* c = w->findChild<QWidget*>(QString::fromLatin1(prefix) + s);
                QVERIFY2(c, prefix);
                QVERIFY2(w->findChild<QWidget*>(QString::fromLatin1(page))->isAncestorOf(c), prefix);
            }
            QCOMPARE(w->findChild<QLabel*>("lblName" + s)->text(), "Label for channel " + ChannelLetter(n));
            // Each list holds 16 colour names; index 1 is PureWhite, and index 0 is Unnamed
            // according to colorTable.
            QCOMPARE(w->findChild<QComboBox*>("cmbName" + s)->count(), 16);
            QCOMPARE(w->findChild<QComboBox*>("cmbName" + s)->itemText(1), QStringLiteral("PureWhite"));
        }
        QSlider* s = trb(*w, 7);
        // The full scale is 4096, with a page step of 128 and a tick every 512, which makes eight
        // tick intervals.
        QCOMPARE(s->maximum(), 4096);
        QCOMPARE(s->pageStep(), 128);
        QCOMPARE(s->tickInterval(), 512);
    }

    // The slider is dragged with the mouse; its value, the percent edit and the record agree.
    void dragTrackBar() {
        auto w = makeShownWindow();
        connectInMode(*w, 0, PageId::Channels);
        QSlider* s = trb(*w, 0);
        // dragToExactly is needed because a few hundred pixels cover 4096 values. 2048 of 4096 is
        // exactly 50%, which the edit then shows as "50".
        QVERIFY(dragToExactly(w.get(), s, 2048));
        QVERIFY(s->hasFocus());
        QCOMPARE(edt(*w, 0)->text(), QStringLiteral("50"));
        QCOMPARE(int(w->state().Info.Channel[0]), 2048);
        QVERIFY(w->state().isRaised(rqSetChannels));
        // Releasing where it is raises nothing more.
        w->state().assignRequests(0);
        release(s);
        QVERIFY(!s->isSliderDown());
        QCOMPARE(w->state().requests(), 0u);
        // Keys on the focused slider count as the user's too.
        QTest::keyClick(s, Qt::Key_PageUp);
        // PageUp adds one page step: 2048 + 128 = 2176, and 2176 / 4096 = 53.125%, shown as
        // "53.13".
        QCOMPARE(int(w->state().Info.Channel[0]), 2048 + 128);
        QCOMPARE(edt(*w, 0)->text(), QStringLiteral("53.13"));
        QVERIFY(w->state().isRaised(rqSetChannels));
    }

    // Text that does not parse is marked while typed and, on leaving, replaced by the
    // value before the edit, which goes out again; the channel colour comes back with it.
    void unparsedPercentMarkedAndReplaced() {
        auto w = makeShownWindow();
        connectInMode(*w, 0, PageId::Channels);
        QLineEdit* e = edt(*w, 2);
        const QColor channelColour = e->palette().color(QPalette::Base);
        typeInto(e, QStringLiteral("5x"));
        // While "5x" is typed, the "5" alone parses: 5% of 4096 is 204.8, which is stored as 205.
        // Then the "x" makes the text unparsed.
        QCOMPARE(int(w->state().Info.Channel[2]), 205); // "5" was stored
        QVERIFY(isMarkedUnparsed(e));
        QVERIFY(e->palette().color(QPalette::Base) != channelColour);
        edt(*w, 3)->setFocus(Qt::TabFocusReason);
        // On leaving, the text goes back to "0", the level before the typing began. That level is
        // written again and rqSetChannels is raised.
        QCOMPARE(e->text(), QStringLiteral("0"));
        QCOMPARE(int(w->state().Info.Channel[2]), 0);
        QVERIFY(w->state().isRaised(rqSetChannels));
        QVERIFY(!isMarkedUnparsed(e));
        QCOMPARE(e->palette().color(QPalette::Base), channelColour);
        typeInto(e, QStringLiteral("33.333"));
        QVERIFY(!isMarkedUnparsed(e));
        edt(*w, 3)->setFocus(Qt::TabFocusReason);
        // 33.333% of 4096 is about 1365.3, which is held as 1365. On leaving, the edit shows the
        // text for the stored level, not the typed digits.
        QCOMPARE(e->text(), levelPercentText(1365)); // what the level holds
    }

    // The wheel changes only a control that has the focus; then it is the user's change.
    void wheelNeedsFocus() {
        auto w = makeShownWindow();
        connectInMode(*w, 0, PageId::Channels);
        QComboBox* c = pageOf(*w, 1)->cmbName(1);
        QSlider* s = trb(*w, 1);
        // The focus is moved to an unrelated edit first, so neither the list nor the slider owns
        // it when the wheel events arrive.
        edt(*w, 4)->setFocus();
        auto wheel = [](QWidget* target, int delta) {
            const QPoint at = target->rect().center();
            QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &e);
        };
        // A delta of 120 is one wheel notch; its sign chooses the direction.
        wheel(c, -120); // down the list
        wheel(s, 120);  // up the scale
        QCOMPARE(c->currentIndex(), 0);
        QCOMPARE(s->value(), 0);
        // The wheel must not even take the focus, or a second notch would count as the user's
        // change.
        QVERIFY(!c->hasFocus() && !s->hasFocus());
        QCOMPARE(w->state().requests(), 0u);
        s->setFocus();
        wheel(s, 120);
        QVERIFY(s->value() > 0);
        QCOMPARE(int(w->state().Info.Channel[1]), s->value());
        QVERIFY(w->state().isRaised(rqSetChannels));
    }

    void onOffButtons() {
        auto w = makeShownWindow();
        connectInMode(*w, 0, PageId::ChannelsGL);
        auto* page = pageOf(*w, 9);
        QTest::mouseClick(page->btnOn(9), Qt::LeftButton);
        QCOMPARE(int(w->state().Info.Channel[9]), 4096);
        QCOMPARE(trb(*w, 9)->value(), 4096);
        QCOMPARE(edt(*w, 9)->text(), QStringLiteral("100"));
        QVERIFY(w->state().isRaised(rqSetChannels));
        w->state().assignRequests(0);
        QTest::mouseClick(page->btnOff(9), Qt::LeftButton);
        QCOMPARE(int(w->state().Info.Channel[9]), 0);
        QCOMPARE(edt(*w, 9)->text(), QStringLiteral("0"));
        QVERIFY(w->state().isRaised(rqSetChannels));
        // Every click acts, also on a value already there.
        w->state().assignRequests(0);
        QTest::mouseClick(page->btnOff(9), Qt::LeftButton);
        QVERIFY(w->state().isRaised(rqSetChannels));
        QCOMPARE(int(w->state().Info.Channel[8]), 0); // neighbours untouched
    }

    void allChannels_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("startPage");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("endPage");
        // Columns give the action, the starting page, the expected level and text, and the page
        // shown afterwards. Starting from a page that is not a channel page leads to tsChannels,
        // while a start on the GL page stays there.
        QTest::newRow("0% from the schedule") << "mnuAllOff"
                                              << "tsSchedule" << 0 << "0"
                                              << "tsChannels";
        QTest::newRow("20%") << "mnuAll20"
                             << "tsMessages" << 819 << "20"
                             << "tsChannels";
        QTest::newRow("100% stays on G-L") << "mnuAllOn"
                                           << "tsChannelsGL" << 4096 << "100"
                                           << "tsChannelsGL";
    }
    void allChannels() {
        QFETCH(QString, item);
        QFETCH(QString, startPage);
        QFETCH(int, level);
        QFETCH(QString, text);
        QFETCH(QString, endPage);
        auto w = makeShownWindow();
        // Mode 1 is not Manual, yet the all-channel actions must still work.
        connectInMode(*w, 1, pageNamed(startPage)); // works in every mode
        for (int n = 0; n < 12; ++n)
            w->state().Info.Channel[n] = int16_t(100 + n);
        // The other levels 100 + n are shown first, so a control the action failed to update would
        // still display a value that differs from the expected one.
        w->RecordStored(RecordKind::Info);
        QAction* a = w->findChild<QAction*>(item);
        QVERIFY(a && a->isEnabled());
        a->trigger();
        for (int n = 0; n < 12; ++n) {
            QCOMPARE(int(w->state().Info.Channel[n]), level);
            QCOMPARE(trb(*w, n)->value(), level);
            QCOMPARE(edt(*w, n)->text(), text);
        }
        // Exactly rqSetChannels, and no other request, is raised.
        QCOMPARE(w->state().requests(), uint32_t(rqSetChannels));
        QCOMPARE(w->pages()->currentWidget()->objectName(), endPage);
    }

    void allChannelsByShortcut() {
        auto w = makeShownWindow();
        connectInMode(*w, 0, PageId::Channels);
        // Ctrl+2 reaches the 20% action through its shortcut, which gives the same 819 level.
        QTest::keyClick(w.get(), Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(int(w->state().Info.Channel[11]), 819);
        QCOMPARE(edt(*w, 11)->text(), QStringLiteral("20"));
        // Disconnected, the items are off.
        w->EnableControls(false);
        QVERIFY(!action(*w, "mnuAllOn")->isEnabled());
    }

    // A value arriving from the device never moves what the user holds.
    void arrivingValuesSpareTouchedControls() {
        auto w = makeShownWindow();
        connectInMode(*w, 0, PageId::Channels);
        // The button stays down after dragToExactly, so this slider counts as held until release.
        QSlider* held = trb(*w, 1);
        QVERIFY(dragToExactly(w.get(), held, 1024));
        QCOMPARE(int(w->state().Info.Channel[1]), 1024);
        // The device still reports older values.
        w->state().Info.Channel[1] = 3000;
        w->state().Info.Channel[2] = 1000;
        w->state().Info.Channel[7] = 4096;
        w->RecordStored(RecordKind::Info);
        // The held slider keeps 1024 although the record now says 3000.
        QCOMPARE(held->value(), 1024);
        // 3000 / 4096 = 73.24%; the edit of the held channel still follows the record.
        QCOMPARE(edt(*w, 1)->text(), QStringLiteral("73.24")); // the edit is not held
        QCOMPARE(trb(*w, 2)->value(), 1000);
        // 1000 / 4096 = 24.41%.
        QCOMPARE(edt(*w, 2)->text(), QStringLiteral("24.41"));
        QCOMPARE(trb(*w, 7)->value(), 4096); // the other page too
        release(held);

        // An edit being typed in keeps its text.
        typeInto(edt(*w, 4), QStringLiteral("33"));
        w->state().Info.Channel[4] = 0;
        w->RecordStored(RecordKind::Info);
        QCOMPARE(edt(*w, 4)->text(), QStringLiteral("33"));
        // Only the edit is spared; the slider of the same channel takes the arriving 0.
        QCOMPARE(trb(*w, 4)->value(), 0);
        // The refresh itself raises nothing.
        w->state().assignRequests(0);
        w->state().Info.Channel[5] = 77;
        w->RecordStored(RecordKind::Info);
        QCOMPARE(w->state().requests(), 0u);
    }

    // Level controls are for Manual mode only; names are usable whenever connected.
    void enabling_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("levels");
        QTest::addColumn<bool>("names");
        QTest::newRow("manual") << true << 0 << true << true;
        QTest::newRow("auto") << true << 1 << false << true;
        QTest::newRow("flash") << true << 4 << false << true;
        QTest::newRow("disconnected") << false << 0 << false << false;
    }
    void enabling() {
        QFETCH(bool, connected);
        QFETCH(int, mode);
        QFETCH(bool, levels);
        QFETCH(bool, names);
        auto w = makeShownWindow();
        // From the opposite state, so that both routines must change something.
        w->state().Config.Mode = mode == 0 ? 1 : 0;
        w->EnableControls(!connected);
        w->RecordStored(RecordKind::Config);
        w->state().Config.Mode = uint8_t(mode);
        w->EnableControls(connected);
        // Pass 0 checks the state right after EnableControls; pass 1 checks it again after
        // RecordStored(Config), so that both routines agree.
        for (int pass = 0; pass < 2; ++pass) {
            for (int n : {0, 5, 6, 11}) {
                auto* p = pageOf(*w, n);
                QCOMPARE(p->trb(n)->isEnabled(), levels);
                QCOMPARE(p->edt(n)->isEnabled(), levels);
                QCOMPARE(p->btnOn(n)->isEnabled(), levels);
                QCOMPARE(p->btnOff(n)->isEnabled(), levels);
                // Disabled by the mode only: they say why, and how to get them back.
                const bool why = connected && !levels;
                for (QWidget* c :
                     std::initializer_list<QWidget*>{p->trb(n), p->edt(n), p->btnOn(n), p->btnOff(n)})
                    QCOMPARE(c->toolTip().contains(QStringLiteral("Ctrl+F1")), why);
                QCOMPARE(p->cmbName(n)->isEnabled(), names);
                QCOMPARE(w->findChild<QLabel*>("lblName" + QString::number(n))->isEnabled(), names);
            }
            // The configuration display afterwards keeps the same picture.
            w->RecordStored(RecordKind::Config);
        }
    }

    void colorNameChosen() {
        auto w = makeShownWindow();
        connectInMode(*w, 0, PageId::Channels);
        QComboBox* c = pageOf(*w, 2)->cmbName(2);
        c->setFocus();
        // Index 0 is Unnamed, so two Down presses reach index 2, Red.
        QTest::keyClick(c, Qt::Key_Down); // Unnamed -> PureWhite
        QTest::keyClick(c, Qt::Key_Down); // -> Red
        QCOMPARE(int(w->state().Config.ColorName[2]), 2);
        QVERIFY(w->state().isRaised(rqSetConfig));
        QCOMPARE(ColorName(w->state().Config.ColorName[2]), QStringLiteral("Red"));
        auto* grid = w->findChild<QTableWidget*>(QStringLiteral("sgSchedule"));
        // Grid columns start at 2 for channel A, so column 4 is channel C (index 2).
        QCOMPARE(grid->horizontalHeaderItem(4)->text(), QStringLiteral("C: Red"));
        QCOMPARE(edt(*w, 2)->palette().color(QPalette::Base), QColor(0xFF, 0x80, 0x80));
        QCOMPARE(grid->horizontalHeaderItem(2)->text(), QStringLiteral("A: Unnamed"));
    }

    // A configuration arriving moves the lists, the headers and the colours, and lets a
    // list the user holds open alone.
    void configurationSpreadsNames() {
        auto w = makeShownWindow();
        connectInMode(*w, 0, PageId::ChannelsGL);
        w->state().Config.ColorName[6] = 12;
        // An index beyond the 16 names is shown as index 0 with a white background, and nothing is
        // written back.
        w->state().Config.ColorName[11] = 200; // unknown: shown as index 0
        w->state().assignRequests(0);
        w->RecordStored(RecordKind::Config);
        QCOMPARE(pageOf(*w, 6)->cmbName(6)->currentIndex(), 12);
        QCOMPARE(pageOf(*w, 11)->cmbName(11)->currentIndex(), 0);
        auto* grid = w->findChild<QTableWidget*>(QStringLiteral("sgSchedule"));
        QCOMPARE(grid->horizontalHeaderItem(8)->text(), QStringLiteral("G: Cyan"));
        QCOMPARE(grid->horizontalHeaderItem(13)->text(), QStringLiteral("L: Unnamed"));
        QCOMPARE(edt(*w, 6)->palette().color(QPalette::Base), QColor(0x80, 0xFF, 0xFF));
        QCOMPARE(edt(*w, 11)->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(w->state().requests(), 0u); // showing never raises

        // The same configuration at the next poll: nothing is set again, so nothing is
        // relaid or repainted, and the visualization keeps the channel the user chose.
        auto* visualize = w->findChild<QComboBox*>(QStringLiteral("cmbVisualize"));
        visualize->setCurrentIndex(6);
        QWidget* coloured[] = {edt(*w, 6), edt(*w, 7)};
        // Counts palette changes on edits 6 and 7, so a repaint caused by a configuration that did
        // not change would show up.
        EventCounter palettes(QEvent::PaletteChange, {coloured[0], coloured[1]});
        int refills = 0;
        // Counts rows inserted into the visualize list, so a refill at an unchanged poll would be
        // detected.
        connect(visualize->model(), &QAbstractItemModel::rowsInserted, this, [&] { ++refills; });
        w->RecordStored(RecordKind::Config);
        w->RecordStored(RecordKind::Config);
        QCOMPARE(palettes.count, 0);
        QCOMPARE(refills, 0);
        QCOMPARE(visualize->currentIndex(), 6);
        // One name changes: it reaches every place, the choice stays.
        w->state().Config.ColorName[6] = 2;
        w->RecordStored(RecordKind::Config);
        QCOMPARE(grid->horizontalHeaderItem(8)->text(), QStringLiteral("G: Red"));
        QCOMPARE(visualize->itemText(6), QStringLiteral("G: Red"));
        QCOMPARE(visualize->currentIndex(), 6);
        QCOMPARE(coloured[0]->palette().color(QPalette::Base), QColor(0xFF, 0x80, 0x80));
        QCOMPARE(coloured[1]->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(palettes.count, 1);
        // A list held open keeps its choice; the first poll after it closed sets it,
        // though the configuration is the same as at the poll before.
        QComboBox* held = pageOf(*w, 6)->cmbName(6);
        // With the popup open, the list counts as held; a new name still reaches the grid header
        // but not this list.
        held->showPopup();
        QVERIFY(held->view()->isVisible());
        w->state().Config.ColorName[6] = 5;
        w->RecordStored(RecordKind::Config);
        QCOMPARE(held->currentIndex(), 2);
        QCOMPARE(grid->horizontalHeaderItem(8)->text(), QStringLiteral("G: UV"));
        held->hidePopup();
        // The configuration equals the one at the previous poll, yet this poll must set the list,
        // because the open popup blocked that earlier update.
        w->RecordStored(RecordKind::Config);
        QCOMPARE(held->currentIndex(), 5);
    }

    void colorTable_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("color");
        // Colours are compared as ARGB values. Indexes outside 0 to 15, such as 16 and -1, fall
        // back to Unnamed on white.
        QTest::newRow("0") << 0 << "Unnamed" << 0xFFFFFFFFu;
        QTest::newRow("5 UV") << 5 << "UV" << 0xFFC080FFu;
        QTest::newRow("8 warm") << 8 << "WarmWhite" << 0xFFFFFFE0u;
        QTest::newRow("11 royal") << 11 << "RoyalBlue" << 0xFFA080FFu;
        QTest::newRow("15 deep red") << 15 << "Deep red" << 0xFFC08080u;
        QTest::newRow("16") << 16 << "Unnamed" << 0xFFFFFFFFu;
        QTest::newRow("-1") << -1 << "Unnamed" << 0xFFFFFFFFu;
    }
    void colorTable() {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(uint, color);
        // Names depend on the loaded language, so English is loaded first; a German run earlier
        // could otherwise leave German names in place.
        LoadLanguage(LanguageChoice::English);
        QCOMPARE(ColorName(index), name);
        QCOMPARE(uint(ChannelPalette(index)), color);
    }

    void germanNames() {
        // The "-german" argument starts the window in German, so the names come from the German
        // table.
        auto w = makeShownWindow({QStringLiteral("-german")});
        QComboBox* c = pageOf(*w, 0)->cmbName(0);
        QCOMPARE(c->itemText(2), QStringLiteral("Rot"));
        QCOMPARE(c->currentText(), QStringLiteral("Unbenannt"));
        QCOMPARE(w->findChild<QTableWidget*>(QStringLiteral("sgSchedule"))->horizontalHeaderItem(3)->text(),
                 QStringLiteral("B: Unbenannt"));
        // English is loaded again afterwards, so the following tests do not see German names.
        LoadLanguage(LanguageChoice::English);
    }
};

// A QuendaApplication is built instead of using QTEST_MAIN, so the tests run inside the program's
// own application object; qExec still gets argc and argv, which lets a single test be selected.
int main(int argc, char** argv) {
    QuendaApplication app(argc, argv);
    TestChannelPage t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_channel_page.moc"
