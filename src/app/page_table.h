// The window's pages in tab order: id, object name, English caption, how the page is
// made and when its tab shows. Adding a page means an id, a row here and the page's own files.
#pragma once

#include "pages/page.h"
#include "pages/page_id.h"

#include <QList>
#include <QString>
#include <span>

class QPlainTextEdit;
class QWidget;

namespace quenda {

class WindowServices;

// The page "Messages": the message log, which the window writes.
class MessagesPage : public Page {
public:
    MessagesPage(const QString& name, const QString& caption, WindowServices& win, QWidget* parent);
    QPlainTextEdit* log() const { return log_; }

private:
    QPlainTextEdit* log_;
};

enum class PageGroup {
    Always,
    Expert, // shown with "Show Expert options" or the expert switch
    RC433,  // shown with "433 MHz" or its switch
};

struct PageEntry {
    PageId id;
    const char* name;
    const char* caption;
    PageGroup group;
    Page* (*create)(const QString& name, const QString& caption, WindowServices& win, QWidget* parent);
};

std::span<const PageEntry> pageTable();

// A group's pages, in tab order.
QList<PageId> pagesOf(PageGroup group);

} // namespace quenda
