/*
 * Builds the window's pages from one constexpr table whose rows hold an id, object name, English
 * caption, group and a plain function pointer that constructs the page. Small template factories
 * give page constructors of different shapes that one signature, and two named factories add parts
 * after construction. A compile-time check makes row i carry PageId i and the row count equal
 * kPageCount, so finding a page by its id's position stays valid. pageTable hands out the whole
 * table, and pagesOf filters it by group in table order.
 */
#include "app/page_table.h"

#include "pages/channel_page.h"
#include "pages/channel_rows_page.h"
#include "pages/config_page.h"
#include "pages/expert_page.h"
#include "pages/geo_page.h"
#include "pages/jmp_page.h"
#include "pages/page.h"
#include "pages/weather_page.h"
#include "schedule/chart_page.h"
#include "schedule/preview_page.h"
#include "schedule/schedule_page.h"
#include "schedule/visualize_page.h"
#include "status/status_display.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QVBoxLayout>

namespace quenda {

namespace {
// The first channel is a template argument so that each instance is a captureless function fitting
// the table's pointer type: channels<0> starts the page at channel 0, channels<6> at channel 6.
template <int FirstChannel>
Page* channels(const QString& name, const QString& caption, WindowServices& win, QWidget* parent) {
    return new ChannelPage(name, caption, FirstChannel, win, parent);
}

// A page class built as Page is: object name, caption, window, parent.
template <class P>
Page* make(const QString& name, const QString& caption, WindowServices& win, QWidget* parent) {
    return new P(name, caption, win, parent);
}

// A page of twelve channel rows.
template <const ChannelRowsLayout& Rows>
Page* channelRows(const QString& name, const QString& caption, WindowServices& win, QWidget* parent) {
    // The layout is bound by reference as a template argument, so there is one function per layout
    // object, again matching the table's pointer type.
    return new ChannelRowsPage(Rows, name, caption, win, parent);
}

// The ratio lines of the status display sit in the page's cloud and thunderstorm groups.
Page* weather(const QString& name, const QString& caption, WindowServices& win, QWidget* parent) {
    auto* page = new WeatherPage(name, caption, win, parent);
    const WeatherRatiosBox box;
    page->placeRatioLabels(box.cloud(), box.storm());
    return page;
}

// The settings with the board status line and health picture below them.
Page* configuration(const QString& name, const QString& caption, WindowServices& win, QWidget* parent) {
    auto* page = new ConfigPage(name, caption, win, parent);
    page->addStatusBox(new BoardStatusBox(page));
    return page;
}

using G = PageGroup;
using P = PageId;
constexpr PageEntry kPages[] = {
    {P::Channels, "tsChannels", "Channels A-F", G::Always, channels<0>},
    {P::ChannelsGL, "tsChannelsGL", "Channels G-L", G::Always, channels<6>},
    {P::Schedule, "tsSchedule", "Schedule", G::Always, make<SchedulePage>},
    {P::Visualize, "tsVisualize", "Visualization", G::Always, make<VisualizePage>},
    {P::Preview, "tsPreview", "Light preview", G::Always, make<PreviewPage>},
    {P::Geo, "tsGeo", "Geo", G::Always, make<GeoPage>},
    {P::Config, "tsConfig", "Configuration", G::Always, configuration},
    {P::Chart, "tsTemp", "Chart", G::Always, make<ChartPage>},
    {P::Weather, "tsWeather", "Weather", G::Always, weather},
    {P::WeatherDelay, "tsWeatherDelay", "Delays", G::Always, channelRows<kWeatherDelayRows>},
    {P::Moon, "tsMoon", "Moon", G::Always, channelRows<kMoonRows>},
    {P::Expert, "tsExpert", "Expert options", G::Expert, make<ExpertPage>},
    {P::Balance, "tsBalance", "White balance", G::Expert, make<BalancePage>},
    {P::Jmp, "tsJMP", "JMP pin", G::Expert, make<JmpPage>},
    {P::Rc433, "tsRC433", "433 MHz", G::RC433, make<Rc433Page>},
    {P::Messages, "tsMessages", "Messages", G::Always, make<MessagesPage>},
};

// Row i is the page of id i: the window finds a page by its id's position.
constexpr bool rowsInIdOrder() {
    // Fails at the first row whose id differs from its index, and afterwards on a table that is
    // shorter or longer than kPageCount.
    for (std::size_t i = 0; i < std::size(kPages); ++i)
        if (kPages[i].id != PageId(i)) return false;
    return std::size(kPages) == kPageCount;
}
static_assert(rowsInIdOrder(), "one row per PageId, in the order of the ids");
} // namespace

MessagesPage::MessagesPage(const QString& name, const QString& caption, WindowServices& win, QWidget* parent)
    : Page(name, caption, win, parent), log_(new QPlainTextEdit(this)) {
    auto* l = new QVBoxLayout(this);
    log_->setObjectName(QStringLiteral("mem"));
    // Read-only and unwrapped, with both scroll bars always on: long lines scroll sideways instead
    // of wrapping.
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    l->addWidget(log_);
}

std::span<const PageEntry> pageTable() {
    return kPages;
}

QList<PageId> pagesOf(PageGroup group) {
    QList<PageId> out;
    // Example: PageGroup::Expert yields Expert, Balance and Jmp; a group with no rows yields an
    // empty list.
    for (const auto& p : kPages)
        if (p.group == group) out << p.id;
    return out;
}

} // namespace quenda
