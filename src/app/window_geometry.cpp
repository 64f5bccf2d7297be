// The window's size and place on the screen and its status bar's panels, in the
// screen's scale and the language's widest texts.
#include "app/main_window.h"

#include "app/page_menu.h"
#include "app/window_place.h"
#include "status/status_display.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <cmath>

namespace quenda {

namespace {
// Design widths; panel 0 takes what the other two leave (it stretches with the bar).
constexpr int kStatusPanelWidths[3] = {462, 160, 100};

// The screen's pixels per inch over the design's 96.
double screenScale(const QWidget& w) {
    const QScreen* s = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    return s ? s->logicalDotsPerInch() / 96.0 : 1.0;
}

} // namespace

void TfrmQuenda::scaleToScreen() {
    const double scale = screenScale(*this);
    sbPanels_[0]->setMinimumWidth(int(std::lround(kStatusPanelWidths[0] * scale / 2)));
    fitStatusPanels();
    resize(int(std::lround(kClientWidth * scale)), int(std::lround(kClientHeight * scale)) +
                                                       menuBar()->sizeHint().height() +
                                                       statusBar()->sizeHint().height());
}

void TfrmQuenda::fitStatusPanels() {
    const double scale = screenScale(*this);
    // The clock and the mode in full, in the panels' font and the language's texts.
    const QStringList widest[3] = {{}, WidestClockTexts(), WidestModeTexts()};
    for (int i = 1; i < 3; ++i) {
        QLabel* panel = sbPanels_[i];
        const QFontMetrics fm = panel->fontMetrics();
        int width = int(std::lround(kStatusPanelWidths[i] * scale));
        const int frame =
            panel->width() - panel->contentsRect().width() + fm.horizontalAdvance(QLatin1Char(' '));
        for (const QString& text : widest[i])
            width = std::max(width, fm.horizontalAdvance(text) + frame);
        panel->setFixedWidth(width);
        panel->setAlignment(Qt::AlignCenter);
    }
}

void TfrmQuenda::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::FontChange && sbPanels_[1]) fitStatusPanels();
}

void TfrmQuenda::firstPlace() {
    // Wide enough for every tab where the screen allows, and centred on it.
    fitWindowToTabs(*this, *pc_);
    placeFirstTime(*this, size());
}

} // namespace quenda
