// The window's pages, in tab order. The page table holds one row for each, in this
// order, with the page's object name.
#pragma once

#include <cstddef>

namespace quenda {

enum class PageId {
    Channels,   // "Channels A-F"
    ChannelsGL, // "Channels G-L"
    Schedule,
    Visualize,
    Preview,
    Geo,
    Config,
    Chart,
    Weather,
    WeatherDelay,
    Moon,
    Expert,
    Balance,
    Jmp,
    Rc433,
    Messages,
};
inline constexpr std::size_t kPageCount = std::size_t(PageId::Messages) + 1;

} // namespace quenda
