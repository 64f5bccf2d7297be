/*
 * Each page connects to the window's record-change signal when it is built, so its recordChanged
 * override hears every change.
 */
#include "pages/page.h"

#include "pages/window_services.h"

namespace quenda {

Page::Page(const QString& objectName, const QString& caption, WindowServices& win, QWidget* parent)
    : QWidget(parent), win_(win), caption_(caption) {
    setObjectName(objectName);
    connect(&win_.changes(), &RecordChanges::recordChanged, this, &Page::recordChanged);
}

} // namespace quenda
