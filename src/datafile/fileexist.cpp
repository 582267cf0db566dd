/*
 * Builds the dialog that asks whether recording goes to a new numbered file or is appended to the
 * chosen one, and leaves the answer in gFileExistChoice. The constructor lays out the controls and
 * ends with Form_Load, which fills the lower labels from the two file globals, so these must be
 * set before the dialog is constructed. fitTexts then widens and heightens the window around those
 * texts. A button press stores its index and accepts the dialog.
 */
#include "fileexist.h"
#include "settings/formtranslation.h"

#include "twips.h"
#include "platform/windowplace.h"

#include "platform/errortrap.h"
#include "platform/help.h"
#include "settings/translation.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

QString gNumberedRecordFile;
QString gChosenRecordFile;
std::int16_t gFileExistChoice = 0;

namespace dbase {

frmFileExist::frmFileExist(bool appendEnabled, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFileExist"));
    // Fixed border, no close box: the dialog ends by one of its buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Pre-Existing File !!"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    font.setBold(true);
    setFont(font);
    // Positions here are left, top, width and height in twips. The size is fixed at the design
    // size for now; fitTexts fixes it anew once the texts are known.
    twips::place(this, {0, 0, 7890, 3495});
    setFixedSize(size());

    Label1 = new QLabel(QStringLiteral("The file name selected already exists. "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    twips::place(Label1, {1320, 0, 5415, 360});
    Label4 = new QLabel(QStringLiteral("What would you like to do?"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setAlignment(Qt::AlignCenter);
    twips::place(Label4, {2010, 360, 3795, 360});

    const QString captions[2] = {QStringLiteral("&Create New File"), QStringLiteral("&Append to Existing File")};
    // Each button has its label below it. The lower label ends at 3120 + 375 = 3495, the height of
    // the form, so it can grow only if the window does; the upper one ends at 2175, just above the
    // second button at 2280.
    const int buttonTops[2] = {960, 2280};
    const int labelTops[2] = {1800, 3120};
    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(captions[i], this);
        Command1[i]->setObjectName(QStringLiteral("Command1"));
        Command1[i]->setProperty("index", i);
        // Keeps QDialog from making either button its default, so Enter alone does not choose
        // between the files.
        Command1[i]->setAutoDefault(false);
        twips::place(Command1[i], {2880, buttonTops[i], 2295, 855});
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
        Label2[i] = new QLabel(this);
        Label2[i]->setObjectName(QStringLiteral("Label2"));
        Label2[i]->setProperty("index", i);
        Label2[i]->setFrameShape(QFrame::Box);
        twips::place(Label2[i], {0, labelTops[i], 7815, 375});
    }
    // Only the button depends on this; the label under it is shown either way, as it may carry the
    // reason for the refusal.
    Command1[1]->setEnabled(appendEnabled);
    Help::InstallF1(this, 1410);
    // Comes last because it writes to the labels and measures them.
    Form_Load();
}

QString frmFileExist::NotCompatibleText(const QString &fileName)
{
    // The file name goes between two separately translated pieces, inside the square brackets.
    return getmsg(QStringLiteral("The file ["), 456) + fileName +
           getmsg(QStringLiteral("] is not compatible with current kora data"), 457);
}

void frmFileExist::Form_Load()
{
    TranslateForm(this);
    // The order matters: fitTexts measures the texts that the steps before it have set.
    ErrorTrap::Run(windowTitle(), QStringLiteral("Form_Load"),
                   {[this] { WindowPlace::CentreOnScreen(this); },
                    [this] { Label2[0]->setText(gNumberedRecordFile); },
                    [this] {
                        Label2[1]->setText(gChosenRecordFile);
                        Label2[1]->setToolTip(gChosenRecordFile);
                    },
                    [this] { fitTexts(); }});
}

void frmFileExist::fitTexts()
{
    // A long line (a file that cannot be appended to, and why: the process and the user that
    // record it) is shown whole: the window widens to it, up to its screen's free width, and
    // what is still longer wraps onto more lines below.
    int need = 0;
    for (QLabel *l : Label2)
        need = std::max(need, l->fontMetrics().horizontalAdvance(l->text()) + 8);
    const int design = width();
    const QScreen *screen = this->screen();
    const int most = screen ? screen->availableGeometry().width() - 24 : need;
    // Not narrower than the design and not wider than the screen allows. With a label of 520, a
    // need of 700 and a limit of 1000 it becomes 700, so grow is 180 and the centred controls move
    // right by 90. A need of 1500 stops at 1000, and the lower text wraps.
    const int labelWidth = std::max(Label2[0]->width(), std::min(need, most));
    const int grow = labelWidth - Label2[0]->width();
    int height = this->height();
    if (grow > 0) {
        for (QWidget *w : std::initializer_list<QWidget *>{Label1, Label4, Command1[0], Command1[1]})
            w->move(w->x() + grow / 2, w->y());
        Label2[0]->resize(labelWidth, Label2[0]->height());
    }
    // The numbered file's line lies between the buttons: it keeps one line, cut in the middle.
    Label2[0]->setText(Label2[0]->fontMetrics().elidedText(gNumberedRecordFile, Qt::ElideMiddle, labelWidth - 8));
    Label2[0]->setToolTip(gNumberedRecordFile);
    Label2[1]->setWordWrap(true);
    // The wrapped height depends on the width, so it is asked for only after labelWidth is
    // settled.
    const int lines = Label2[1]->heightForWidth(labelWidth);
    Label2[1]->resize(labelWidth, std::max(Label2[1]->height(), lines + 4));
    height = std::max(height, Label2[1]->geometry().bottom() + 1);
    // Replaces the fixed size set in the constructor, and the window is centred again because its
    // size may have changed.
    setFixedSize(design + std::max(0, grow), height);
    WindowPlace::CentreOnScreen(this);
}

void frmFileExist::Command1_Click(int index)
{
    // The choice is stored before accept ends the dialog, so a caller that waited for it finds the
    // new value.
    ErrorTrap::Run(windowTitle(), QStringLiteral("Command1_Click"),
                   {[index] { gFileExistChoice = std::int16_t(index); }, [this] { accept(); }});
}

} // namespace dbase
