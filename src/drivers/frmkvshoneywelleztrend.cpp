/*
 * Edits gDaqAddress and gDaqPage through two text boxes. Form_Load copies the globals into the
 * boxes and only Command1_Click copies them back. Two static helpers, which need no dialog, strip
 * separators from the start of a text; SkipHtmlSeparators asks StartsWithHtmlSeparator whether
 * another pass is needed.
 */
#include "frmkvshoneywelleztrend.h"
#include "platform/help.h"
#include "platform/windowplace.h"

#include "dialogsupport.h"

#include "settings/formtranslation.h"
#include "settings/general.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

frmKVSHoneywellEZtrend::frmKVSHoneywellEZtrend(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKVSHoneywellEZtrend"));
    Help::InstallF1(this, 1440);
    setWindowTitle(QStringLiteral("Ethernet Configuration"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *form = new QFormLayout;
    // Form_Load and Command1_Click take index 0 as the address and 1 as the page, so the labels
    // must keep this order.
    const char *labels[2] = {"IP Address:", "HTML:"};
    for (int i = 0; i < 2; ++i) {
        Text1[i] = new QLineEdit(this);
        Text1[i]->setObjectName(QStringLiteral("Text1"));
        Text1[i]->setProperty("index", i);
        Text1[i]->setMinimumWidth(220);
        auto *label = new QLabel(QLatin1String(labels[i]), this);
        label->setObjectName(QStringLiteral("Label1"));
        label->setProperty("index", i);
        form->addRow(label, Text1[i]);
    }
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    // Neither a default nor a cancel button: Enter in a box does not close the window.
    Command1->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addLayout(buttons);
    lay->setSizeConstraint(QLayout::SetFixedSize);

    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    Form_Load();
}

void frmKVSHoneywellEZtrend::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    WindowPlace::CentreOnScreen(this);
}

void frmKVSHoneywellEZtrend::Form_Load()
{
    Text1[0]->setText(gDaqAddress);
    Text1[1]->setText(gDaqPage);
    TranslateForm(this);
}

void frmKVSHoneywellEZtrend::Command1_Click()
{
    gDaqAddress = Text1[0]->text();
    gDaqPage = Text1[1]->text();
    accept();
}

bool frmKVSHoneywellEZtrend::StartsWithHtmlSeparator(const QString &text)
{
    // front() must not be called on an empty string.
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == u'\r' || c == u'\n' || c == u' ' || c == u':' || c == u';';
}

QString frmKVSHoneywellEZtrend::SkipHtmlSeparators(QString &text)
{
    static const QString nbsp = QStringLiteral("&nbsp");
    // Each pass removes at least one character, so the loop ends, at the latest with an empty
    // text. The entity is matched without its semicolon, which the next pass takes as a separator:
    // ": &nbsp;5.2" becomes " &nbsp;5.2", then ";5.2", then "5.2".
    while (StartsWithHtmlSeparator(text) || text.startsWith(nbsp)) {
        for (const QChar c : {u'\r', u'\n', u' ', u':', u';'})
            if (text.startsWith(c))
                text.remove(0, 1);
        if (text.startsWith(nbsp))
            text.remove(0, nbsp.size());
    }
    return text;
}
