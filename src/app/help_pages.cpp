#include "app/help_pages.h"

#include "lang/texts.h"
#include "pages/window_services.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

namespace quenda {

HelpPages::HelpPages(WindowServices& window) : QObject(window.mainWidget()), w_(window) {
    for (const char* item : {"mnuHardware", "mnuSoftware", "mnuFAQ"})
        if (auto* a = w_.mainWidget()->findChild<QAction*>(QString::fromLatin1(item)))
            connect(a, &QAction::triggered, this, &HelpPages::mnuHelpPageClick);
}

QString HelpPages::helpPage(const QString& item) const {
    const auto* lang = w_.mainWidget()->findChild<QComboBox*>(QStringLiteral("cmbLanguage"));
    const bool german = lang ? lang->currentIndex() == 1 : ActiveLanguage() == 1;
    QString name = item == QLatin1String("mnuHardware")   ? QStringLiteral("hardware")
                   : item == QLatin1String("mnuSoftware") ? QStringLiteral("software")
                                                          : QStringLiteral("faq");
    name += german ? QStringLiteral("-de.html") : QStringLiteral("-en.html");
    // Beside the program in a build, under share/ when installed; a source checkout keeps
    // them in resources/help.
    for (const QString& dir :
         {QCoreApplication::applicationDirPath() + QStringLiteral("/help"),
          QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quenda/help"),
          QStringLiteral(QUENDA_SOURCE_DIR "/resources/help")}) {
        const QFileInfo fi(QDir(dir).filePath(name));
        if (fi.exists()) return QUrl::fromLocalFile(fi.absoluteFilePath()).toString();
    }
    return QString();
}

void HelpPages::mnuHelpPageClick() {
    auto* a = qobject_cast<QAction*>(sender());
    if (!a) return;
    const QString url = helpPage(a->objectName());
    if (url.isEmpty()) {
        w_.AddLog(QStringLiteral("Help page not found: ") + a->objectName());
        return;
    }
    if (!QDesktopServices::openUrl(QUrl(url))) w_.AddLog(MsgFmt(QStringLiteral("NoBrowser"), {url}));
}

} // namespace quenda
