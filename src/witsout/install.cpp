#include "install.h"

#include "witsoutlink.h"
#include "witsoutsettings.h"

#include "acquisition/readingoutlets.h"
#include "mainwindow/mainform.h"
#include "mainwindow/statuspanels.h"
#include "platform/dialogs.h"
#include "settings/translation.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace WitsOut {

namespace {

void showLinkStatus(QLabel *label, const Link &link) { ShowStatus(label, link.status()); }

// Opens the link as set; what cannot be opened is said once, and the rest runs.
void applyLink(Link &link, QLabel *label, bool sayProblems)
{
    const QString problems = link.apply();
    showLinkStatus(label, link);
    if (!problems.isEmpty() && sayProblems)
        Dialogs::MsgBox(problems, Dialogs::vbExclamation, getmsg(QStringLiteral("WITS Level 0 out"), 26106));
    else if (!problems.isEmpty())
        label->setText(label->text() + QStringLiteral(" — ") + problems);
}

} // namespace

void ShowStatus(QLabel *label, const Status &status)
{
    const QString text = status.shown();
    label->setText(text);
    StatusPanels::setDetail(label, status.whole());
    label->setToolTip(text.isEmpty() ? QString() : status.counts());
    label->setVisible(!text.isEmpty());
}

Link &Install(MainForm &form)
{
    auto *link = new Link(&form);
    auto *label = new QLabel(&form);
    label->setObjectName(QStringLiteral("lblWitsOut"));
    label->setVisible(false);
    form.statusBar()->addPermanentWidget(label);

    ReadingOutlets::Hooks hooks;
    hooks.witsOut = [link](double readingTime) { link->publish(readingTime); };
    ReadingOutlets::Install(std::move(hooks));
    QObject::connect(link, &QObject::destroyed, [] { ReadingOutlets::Clear(&ReadingOutlets::Hooks::witsOut); });

    // The counts are shown once a second, not at every reading.
    auto *refresh = new QTimer(label);
    QObject::connect(refresh, &QTimer::timeout, label, [label, link] { showLinkStatus(label, *link); });
    refresh->start(1000);

    form.setCommand(QStringLiteral("mnuEditWitsOut"), [&form, link, label] {
        WitsOutSettings dialog(link, &form);
        dialog.Form_Load();
        // O.K. with nothing changed keeps the clients; the link starts again only for a setting
        // that needs it, or to try again what could not be opened.
        if (Dialogs::ShowModal(dialog) == QDialog::Accepted && (link->settingsChanged() || !link->running()))
            applyLink(*link, label, true);
    });
    // A template or the store read again leaves the link running as it is unless its own
    // settings changed: a template, which holds none of them, never makes it drop its clients.
    QObject::connect(&form, &MainForm::settingsReread, link, [link, label] {
        if (link->settingsChanged())
            applyLink(*link, label, true);
    });
    // The settings are read when the window loads, after this.
    QTimer::singleShot(0, link, [link, label] { applyLink(*link, label, false); });
    return *link;
}

} // namespace WitsOut
