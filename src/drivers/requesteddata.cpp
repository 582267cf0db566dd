/*
 * Lets the user edit two text commands per device parameter, together with the CR and LF that end
 * each one. Form_Load adds the rows the constructor has not made, splits the stored strings into
 * text and ticks, translates the texts and then lays out the columns. O.K. joins text and ticks
 * again and writes them to gParameters and gDisplayParameters; Cancel leaves both as they were.
 * The row vectors run in step: index r in each of them belongs to parameter r + 1.
 */
#include "requesteddata.h"

#include "platform/twips.h"
#include "platform/windowplace.h"
#include "settings/formtranslation.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "settings/general.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

const QString kRequestedDataCaption = QStringLiteral("Requested Data Commands and Protocol");

// A stored string into its text and its line ends: CR, LF or CR LF at the end. An empty string
// was never set up; its boxes open ticked, since an instrument answers only a request with a line end.
void splitLineEnds(const QString &stored, QString &text, bool &cr, bool &lf)
{
    text = stored;
    if (stored.isEmpty()) {
        cr = lf = true;
        return;
    }
    // LF is looked for first because it is the last character of a CR LF pair: "M\r\n" loses its
    // LF, then its CR, and leaves "M". At most one of each is taken off.
    lf = text.endsWith(u'\n');
    if (lf)
        text.chop(1);
    cr = text.endsWith(u'\r');
    if (cr)
        text.chop(1);
}

// Joins what splitLineEnds took apart. CR has to go before LF, since splitLineEnds strips LF
// first: "M" with both ticked gives "M\r\n".
QString withLineEnds(const QString &text, bool cr, bool lf)
{
    return text + (cr ? QStringLiteral("\r") : QString()) + (lf ? QStringLiteral("\n") : QString());
}

} // namespace

int RequestedData::topTwips(const QWidget *w) { return Twips::FromPx(w->y()); }

RequestedData::RequestedData(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RequestedData"));
    setWindowTitle(kRequestedDataCaption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    const struct {
        const char *name, *text;
        int left;
    } headers[] = {{"Label1", "Parameter", 120},          {"Label3", "Data Command String", 2760},
                   {"Label4", "Followed by", 4440},        {"Label5", "Resetting Command String", 6000},
                   {"Label6", "Followed by", 7560}};
    for (const auto &h : headers) {
        auto *l = new QLabel(QString::fromLatin1(h.text), this);
        l->setObjectName(QString::fromLatin1(h.name));
        l->setGeometry(Twips::ToPx(h.left), Twips::ToPx(120), Twips::ToPx(1500), Twips::ToPx(255));
        // fitColumns finds the headers by position, so m_headers must keep the order of the table
        // above.
        m_headers.push_back(l);
    }
    Command1 = new QPushButton(QStringLiteral("O.K."), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Twips::ToPx(9120), 0, Twips::ToPx(1935), Twips::ToPx(495));
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(Twips::ToPx(9120), Twips::ToPx(600), Twips::ToPx(1935), Twips::ToPx(495));
    connect(Command1, &QPushButton::clicked, this, &RequestedData::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &RequestedData::Command2_Click);
    addRow(0);
    Help::InstallF1(this, 1440);
    setFixedSize(Twips::ToPx(m_widthTwips), Twips::ToPx(m_heightTwips));
    fitColumns();
}

// The columns keep their designed places and widths unless a header or a box needs more room
// (longer texts in another language); then they move right and the window grows wider.
void RequestedData::fitColumns()
{
    constexpr int gap = 105; // twips between designed columns
    const auto need = [](QWidget *w) { return w->sizeHint().width(); };
    // Designed columns: left edge and width in twips, the header over it (none for the second
    // of a pair of check boxes) and the row controls in it.
    struct Column {
        int width;
        QLabel *header;
        std::vector<QWidget *> cells;
    };
    const auto cells = [](const auto &list) { return std::vector<QWidget *>(list.begin(), list.end()); };
    // A null header marks the second column of a CR/LF pair; the loops below rely on that, and on
    // the columns standing here from left to right.
    std::vector<Column> columns = {
        {2535, m_headers[0], cells(Label2)}, {1575, m_headers[1], cells(Text1)}, {615, m_headers[2], cells(Check1)},
        {615, nullptr, cells(Check2)},       {1455, m_headers[3], cells(Text2)}, {615, m_headers[4], cells(Check3)},
        {615, nullptr, cells(Check4)},
    };
    std::vector<int> widths;
    for (const Column &col : columns) {
        int width = Twips::ToPx(col.width);
        // Among the row controls, check boxes alone widen their column; a long parameter name or
        // command leaves its column as designed.
        for (QWidget *w : col.cells)
            if (qobject_cast<QCheckBox *>(w))
                width = std::max(width, need(w));
        widths.push_back(width);
    }
    // A header spans its column, or both columns of a pair of check boxes; a longer header
    // widens the (last) column under it.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (!columns[c].header)
            continue;
        const bool pair = c + 1 < columns.size() && !columns[c + 1].header;
        const std::size_t last = pair ? c + 1 : c;
        // For a pair the gap between the columns counts too: 615 + 105 + 615 = 1335 twips. A
        // header needing 1500 makes the second check box column 165 wider, and one that fits adds
        // 0.
        const int spanned = pair ? widths[c] + Twips::ToPx(gap) + widths[c + 1] : widths[c];
        widths[last] += std::max(0, need(columns[c].header) - spanned);
    }
    int x = Twips::ToPx(120);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        Column &col = columns[c];
        if (col.header) {
            const bool pair = c + 1 < columns.size() && !columns[c + 1].header;
            col.header->setGeometry(x, Twips::ToPx(120), pair ? widths[c] + Twips::ToPx(gap) + widths[c + 1] : widths[c], Twips::ToPx(255));
        }
        for (QWidget *w : col.cells)
            w->setGeometry(x, w->y(), widths[c], w->height());
        x += widths[c] + Twips::ToPx(gap);
    }
    // With nothing widened x ends at 8880 twips, and 8880 + 120 is below 9120, so the buttons keep
    // their place. The window then needs 9120 + 1935 + 120 = 11175 twips, which is m_widthTwips.
    const int buttonsLeft = std::max(Twips::ToPx(9120), x + Twips::ToPx(120));
    const int buttonWidth = std::max({Twips::ToPx(1935), need(Command1), need(Command2)});
    Command1->setGeometry(buttonsLeft, Command1->y(), buttonWidth, Command1->height());
    Command2->setGeometry(buttonsLeft, Command2->y(), buttonWidth, Command2->height());
    const int width = std::max(Twips::ToPx(m_widthTwips), buttonsLeft + buttonWidth + Twips::ToPx(120));
    setFixedSize(width, Twips::ToPx(m_heightTwips));
}

// Makes the controls of row i and appends them to the row vectors. Rows must be added in order,
// each index once, because i sets the names and the position on the form while the place in the
// vectors comes from push_back.
void RequestedData::addRow(int i)
{
    const auto name = [i](const char *n) { return QStringLiteral("%1_%2").arg(QString::fromLatin1(n)).arg(i); };
    const int top = Twips::ToPx(480 + 315 * i);
    auto *label = new QLabel(this);
    label->setObjectName(name("Label2"));
    label->setFrameShape(QFrame::Box);
    label->setGeometry(Twips::ToPx(120), top, Twips::ToPx(2535), Twips::ToPx(315));
    auto *t1 = new QLineEdit(this);
    t1->setObjectName(name("Text1"));
    t1->setGeometry(Twips::ToPx(2760), top, Twips::ToPx(1575), Twips::ToPx(315));
    auto *t2 = new QLineEdit(this);
    t2->setObjectName(name("Text2"));
    t2->setGeometry(Twips::ToPx(6000), top, Twips::ToPx(1455), Twips::ToPx(285));
    const auto check = [&](const char *n, int left) {
        // The sixth character of the name picks the text: Check1 and Check3 are CR, Check2 and
        // Check4 are LF.
        auto *c = new QCheckBox(n[5] == '1' || n[5] == '3' ? QStringLiteral("CR") : QStringLiteral("LF"), this);
        c->setObjectName(name(n));
        c->setGeometry(Twips::ToPx(left), top, Twips::ToPx(615), Twips::ToPx(255));
        c->setChecked(true); // as designed
        return c;
    };
    Label2.push_back(label);
    Text1.push_back(t1);
    Check1.push_back(check("Check1", 4440));
    Check2.push_back(check("Check2", 5160));
    Text2.push_back(t2);
    Check3.push_back(check("Check3", 7560));
    Check4.push_back(check("Check4", 8280));
    for (QWidget *w : std::initializer_list<QWidget *>{label, t1, t2, Check1.back(), Check2.back(), Check3.back(), Check4.back()})
        w->setVisible(true);
}

// The dialog is destroyed on return, so the edited strings reach the caller through the global
// parameter tables, not through the dialog.
int RequestedData::Show(QWidget *parent)
{
    RequestedData dlg(parent);
    dlg.Form_Load();
    return Dialogs::ShowModal(dlg);
}

// To be called once per dialog: each call appends rows 1 to n - 1, and the filling below relies on
// row i - 1 belonging to parameter i.
void RequestedData::Form_Load()
{
    ErrorTrap::Run(kRequestedDataCaption, QStringLiteral("Form_Load"), [this] {
        const int n = gNumberOfParameters;
        WindowPlace::CentreOnScreen(this);
        for (int i = 1; i <= n - 1; ++i)
            addRow(i);
        if (n >= 1) {
            // The last row's top plus its own 315 and 615 below it: with 8 parameters 2685 + 315 +
            // 615 = 3615 twips, apart from pixel rounding.
            m_heightTwips = topTwips(Label2.back()) + 315 + 615;
            setFixedSize(Twips::ToPx(m_widthTwips), Twips::ToPx(m_heightTwips));
        }
        for (int i = 1; i <= n; ++i) {
            const ParameterDefinition &p = gParameters[i];
            Label2[i - 1]->setText(p.name);
            QString text;
            bool cr = false, lf = false;
            splitLineEnds(p.CommandString, text, cr, lf);
            Text1[i - 1]->setText(text);
            Check1[i - 1]->setChecked(cr);
            Check2[i - 1]->setChecked(lf);
            splitLineEnds(p.ResetCommand, text, cr, lf);
            Text2[i - 1]->setText(text);
            Check3[i - 1]->setChecked(cr);
            Check4[i - 1]->setChecked(lf);
        }
        // Translation has to come before fitColumns, which measures the texts as they will be
        // shown.
        TranslateForm(this);
        fitColumns();
    });
}

// Expects gNumberOfParameters to be what it was in Form_Load, since it indexes the row vectors
// with it. Both tables get the same strings, so the display copy does not keep the old commands.
void RequestedData::Command1_Click()
{
    ErrorTrap::Run(kRequestedDataCaption, QStringLiteral("Command1_Click"), [this] {
        for (int i = 1; i <= gNumberOfParameters; ++i) {
            const int r = i - 1;
            gParameters[i].CommandString = withLineEnds(Text1[r]->text(), Check1[r]->isChecked(), Check2[r]->isChecked());
            gParameters[i].ResetCommand = withLineEnds(Text2[r]->text(), Check3[r]->isChecked(), Check4[r]->isChecked());
            gDisplayParameters[i].CommandString = gParameters[i].CommandString;
            gDisplayParameters[i].ResetCommand = gParameters[i].ResetCommand;
        }
        accept();
    });
}

void RequestedData::Command2_Click()
{
    ErrorTrap::Run(kRequestedDataCaption, QStringLiteral("Command2_Click"), [this] { reject(); });
}

