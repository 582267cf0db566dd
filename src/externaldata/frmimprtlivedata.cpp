/*
 * Lets the user set up the live import in widgets first and writes to the shared settings only on
 * OK. Form_Load must run before the buttons are used, because it creates the table reader and
 * fills the widgets from the settings. Picking a file or table refills the available columns
 * through that reader, and the arrow buttons and double clicks then move column names between the
 * lists and the date and time labels. cmdOK1_Click checks the choice, stores and reloads it, and
 * uses the WindowLink callbacks to open, rebuild or unload the graph window.
 */
#include "frmimprtlivedata.h"

#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/help.h"
#include "platform/twips.h"
#include "settings/formtranslation.h"
#include "settings/formwidgets.h"
#include "settings/mainwindowlink.h"
#include "settings/translation.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

namespace {

constexpr int kImportLiveDataHelpContext = 1450;

// Converts twips to whole pixels, rounding to the nearest: a quotient of 8.5 gives 9 and 8.4 gives
// 8.
int px(double twips) { return int(std::floor(twips / Twips::kPerPixel + 0.5)); }

// Names a widget and sets its geometry, given in twips relative to its parent. Returning the same
// pointer with its own type lets creation, placing and assignment share one statement.
template <class W>
W *placed(W *w, const char *name, double left, double top, double width, double height)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(px(left), px(top), px(width), px(height));
    return w;
}

// Removes only the first item whose text matches exactly; a second item with that text stays, and
// an absent text changes nothing.
void removeFirst(QListWidget *list, const QString &text)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text) {
            // takeItem hands ownership to the caller, so the item must be deleted here. The loop
            // ends at once because the row numbers have shifted.
            delete list->takeItem(i);
            return;
        }
}

// Keeps the order of the fields, which cmdOK1_Click relies on to notice a mere reordering.
QStringList names(const FieldList &fields)
{
    QStringList out;
    for (const auto &f : fields)
        out << f->Name;
    return out;
}

} // namespace

// Only builds and wires the widgets; Form_Load fills them. The settings are held by reference and
// must outlive the dialog.
frmImprtLiveData::frmImprtLiveData(clsImprtLiveData &settings, WindowLink link, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_link(std::move(link))
{
    setObjectName(QStringLiteral("frmImprtLiveData"));
    setWindowTitle(QStringLiteral("Import External Live Data"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(px(6360), px(4980));

    Frame3 = placed(new QGroupBox(QStringLiteral("Import Live Data"), this), "Frame3", 120, 0, 6135, 615);
    optOn = placed(new QRadioButton(QStringLiteral("&On"), Frame3), "optOn", 240, 240, 1455, 255);
    optOff = placed(new QRadioButton(QStringLiteral("O&ff"), Frame3), "optOff", 2760, 240, 1455, 255);
    optOn->setChecked(true);
    Frame1 = placed(new QGroupBox(QStringLiteral("Database Name"), this), "Frame1", 0, 600, 6255, 615);
    txtDatabaseName = placed(new QLineEdit(Frame1), "txtDatabaseName", 120, 240, 4815, 285);
    // A copy of the palette in which only the Base role changes, so the text box and both lists
    // get the button colour as background.
    QPalette grey = txtDatabaseName->palette();
    grey.setColor(QPalette::Base, palette().color(QPalette::Button));
    txtDatabaseName->setPalette(grey);
    cmdGetFileName = placed(new QPushButton(QStringLiteral("..."), Frame1), "cmdGetFileName", 5280, 240, 735, 255);
    Label1 = placed(new QLabel(QStringLiteral("Tables Name"), this), "Label1", 120, 1350, 1905, 255);
    cmbAvilableTables = placed(new QComboBox(this), "cmbAvilableTables", 2040, 1320, 3255, 315);
    // setEditText works only on an editable combo box, and Form_Load needs it to show a stored
    // table name that may not be among the items.
    cmbAvilableTables->setEditable(true);
    Frame2_0 = placed(new QGroupBox(QStringLiteral("Available Fields"), this), "Frame2_0", 0, 1800, 2295, 2655);
    lstAvailableFields = placed(new QListWidget(Frame2_0), "lstAvailableFields", 120, 360, 2055, 2205);
    lstAvailableFields->setPalette(grey);
    cmdDate = placed(new QPushButton(QStringLiteral(">"), this), "cmdDate", 2400, 1800, 855, 315);
    Label2 = placed(new QLabel(QStringLiteral("Date"), this), "Label2", 3480, 1800, 1065, 255);
    lblDate = placed(new QLabel(this), "lblDate", 4680, 1800, 1455, 255);
    cmdTime = placed(new QPushButton(QStringLiteral(">"), this), "cmdTime", 2400, 2160, 855, 315);
    Label3 = placed(new QLabel(QStringLiteral("Time"), this), "Label3", 3480, 2160, 1065, 255);
    lblTime = placed(new QLabel(this), "lblTime", 4680, 2160, 1455, 255);
    cmdSelect = placed(new QPushButton(QStringLiteral(">"), this), "cmdSelect", 2400, 3000, 855, 375);
    cmdRemove = placed(new QPushButton(QStringLiteral("<"), this), "cmdRemove", 2400, 3600, 855, 375);
    Frame2_1 = placed(new QGroupBox(QStringLiteral("Selected Fields"), this), "Frame2_1", 3360, 2520, 2895, 1935);
    lstSelected = placed(new QListWidget(Frame2_1), "lstSelected", 120, 360, 2655, 1425);
    lstSelected->setPalette(grey);
    cmdOK1 = placed(new QPushButton(QStringLiteral("&OK"), this), "cmdOK1", 120, 4560, 1575, 375);
    cmdExit = placed(new QPushButton(QStringLiteral("&Cancel"), this), "cmdExit", 4560, 4560, 1695, 375);

    // The search goes through all levels of children, so it also reaches the button inside Frame1.
    // It has to follow the creation of the buttons.
    for (QPushButton *b : findChildren<QPushButton *>())
        FormLayout::FitCaptionHeight(b);

    connect(cmdGetFileName, &QPushButton::clicked, this, [this] { cmdGetFileName_Click(); });
    // activated is sent for a user's choice, not for setCurrentIndex, which is why
    // cmdGetFileName_Click calls the handler itself.
    connect(cmbAvilableTables, &QComboBox::activated, this, [this] { cmbAvilableTables_Click(); });
    connect(cmdDate, &QPushButton::clicked, this, [this] { cmdDate_Click(); });
    connect(cmdTime, &QPushButton::clicked, this, [this] { cmdTime_Click(); });
    connect(cmdSelect, &QPushButton::clicked, this, [this] { cmdSelect_Click(); });
    connect(cmdRemove, &QPushButton::clicked, this, [this] { cmdRemove_Click(); });
    connect(lstAvailableFields, &QListWidget::itemDoubleClicked, this, [this] { run(QStringLiteral("lstAvailableFields_DblClick"), {[&] { cmdSelect_Click(); }}); });
    connect(lstSelected, &QListWidget::itemDoubleClicked, this, [this] { run(QStringLiteral("lstSelected_DblClick"), {[&] { cmdRemove_Click(); }}); });
    connect(cmdOK1, &QPushButton::clicked, this, [this] { cmdOK1_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    // A QLabel has no double-click signal, so the event filter supplies one. Mouse events of a
    // list arrive at its viewport, hence the filter sits there and not on lstSelected.
    for (QWidget *w : {static_cast<QWidget *>(lblDate), static_cast<QWidget *>(lblTime), lstSelected->viewport()})
        w->installEventFilter(this);
}

frmImprtLiveData::~frmImprtLiveData() { mTableReader.reset(); }

// Hands the steps to ErrorTrap under the window title and the given procedure name. Each step is a
// lambda of its own, so a return inside it ends that step alone; a later step that depends on the
// same condition has to test it again.
bool frmImprtLiveData::run(const QString &procedure, std::initializer_list<std::function<void()>> steps)
{
    return ErrorTrap::Run(windowTitle(), procedure, std::vector<std::function<void()>>(steps));
}

// Lists every field of the table last read, including names already used as date, time or selected
// columns, so callers must clear those places or take the names out again. With no field list the
// widget is left empty.
void frmImprtLiveData::fillAvailable()
{
    lstAvailableFields->clear();
    if (mTableReader->m_TableFields)
        for (const auto &f : *mTableReader->m_TableFields)
            lstAvailableFields->addItem(f->Name);
}

// Fills the dialog from the settings. The order matters: the reader must exist before tables and
// fields are fetched, and the available list must be full before the assigned names are taken out
// of it.
void frmImprtLiveData::Form_Load()
{
    run(QStringLiteral("Form_Load"), {
        [&] {
            lblTime->clear();
            lblDate->clear();
            cmbAvilableTables->setEditText(QString());
        },
        [&] {
            (m_settings.Import() ? optOn : optOff)->setChecked(true);
            // Nothing records that the section exists, so the dialog opens with the import on.
            if (!m_settings.ExistinRegistry())
                optOn->setChecked(true);
        },
        [&] { mTableReader = std::make_unique<clsReadImportData>(); },
        [&] {
            // With no database stored there is nothing to look up. The steps below repeat this
            // test, as the return leaves only this one.
            if (m_settings.DBaseName().isEmpty())
                return;
            txtDatabaseName->setText(m_settings.DBaseName());
            mTableReader->GetTablesName(m_settings.DBaseName());
            cmbAvilableTables->clear();
            cmbAvilableTables->addItems(*mTableReader->objTables);
        },
        [&] {
            if (m_settings.DBaseName().isEmpty())
                return;
            // Comes after addItems, because the first item added to an empty combo box becomes
            // current and would otherwise remain as the shown text.
            cmbAvilableTables->setEditText(m_settings.TableName());
            if (!m_settings.TableName().isEmpty())
                mTableReader->GetFieldsName(m_settings.DBaseName(), m_settings.TableName());
        },
        [&] {
            if (!m_settings.DBaseName().isEmpty())
                fillAvailable();
        },
        [&] {
            if (m_settings.DBaseName().isEmpty())
                return;
            // A column in use is taken out of the available list, so that it can't be picked a
            // second time.
            if (!m_settings.DateField().isEmpty()) {
                lblDate->setText(m_settings.DateField());
                removeFirst(lstAvailableFields, m_settings.DateField());
            }
            if (!m_settings.TimeField().isEmpty()) {
                lblTime->setText(m_settings.TimeField());
                removeFirst(lstAvailableFields, m_settings.TimeField());
            }
        },
        [&] {
            if (m_settings.DBaseName().isEmpty())
                return;
            // The stored order becomes the row order. A stored field that the table no longer has
            // is still shown here, but cmdOK1_Click drops it when it looks up the names.
            for (const auto &f : m_settings.m_Fields) {
                lstSelected->addItem(f->Name);
                removeFirst(lstAvailableFields, f->Name);
            }
        },
        [&] { TranslateForm(this); },
    });
}

void frmImprtLiveData::cmdGetFileName_Click()
{
    Dialogs::FileRequest req;
    req.filter = getmsg(QStringLiteral("Data files (*.mdb)|*.mdb"), 453);
    // From here on a failing step is passed over silently.
    const auto quietly = [](const std::function<void()> &f) {
        // Swallowing every exception lets the following steps run even when this one fails.
        try {
            f();
        } catch (...) {
        }
    };
    QString file;
    quietly([&] { file = Dialogs::GetOpenFileName(req); });
    // Empty after a cancelled or failed dialog; nothing has been changed by then.
    if (file.isEmpty())
        return;
    // Must come before the table handler is called below, since that handler reads the path from
    // this box.
    quietly([&] { txtDatabaseName->setText(file); });
    quietly([&] { mTableReader->GetTablesName(file); });
    quietly([&] {
        cmbAvilableTables->clear();
        cmbAvilableTables->addItems(*mTableReader->objTables);
    });
    quietly([&] {
        if (cmbAvilableTables->count() > 0) {
            cmbAvilableTables->setCurrentIndex(0);
            cmbAvilableTables_Click();
        }
    });
    quietly([&] { mTableReader->GetFieldsName(file, cmbAvilableTables->currentText()); });
    // fillAvailable clears the list first, so running it again after the table handler doesn't
    // double the names.
    quietly([&] { fillAvailable(); });
    quietly([&] {
        lblDate->clear();
        lblTime->clear();
    });
}

// Starts over for the chosen table: the selected, date and time columns belong to the previous one
// and are cleared. activated is also sent when the same table is picked again, so that too resets
// the choice.
void frmImprtLiveData::cmbAvilableTables_Click()
{
    run(QStringLiteral("cmbAvilableTables_Click"), {
        [&] {
            lstSelected->clear();
            lblDate->clear();
            lblTime->clear();
        },
        [&] {
            if (!cmbAvilableTables->currentText().isEmpty())
                mTableReader->GetFieldsName(txtDatabaseName->text(), cmbAvilableTables->currentText());
        },
        [&] { fillAvailable(); },
    });
}

// Moves the picked column into the label and returns the label's former column to the end of the
// list. With "Day" in the label and "Stamp" picked, "Stamp" leaves the list, "Day" is appended and
// the label shows "Stamp".
void frmImprtLiveData::takeColumn(QLabel *label)
{
    QListWidgetItem *item = lstAvailableFields->currentItem();
    // An item can be current without being selected, so both are tested before anything moves.
    if (!item || !item->isSelected()) {
        Dialogs::Beep();
        return;
    }
    // The text is copied first because the next statement deletes the item.
    const QString name = item->text();
    delete lstAvailableFields->takeItem(lstAvailableFields->row(item));
    if (!label->text().isEmpty())
        lstAvailableFields->addItem(label->text());
    label->setText(name);
}

// The reverse of takeColumn: the name goes to the end of the available list, not back to its
// former row. An empty label only beeps.
void frmImprtLiveData::giveBack(QLabel *label)
{
    if (label->text().isEmpty()) {
        Dialogs::Beep();
        return;
    }
    lstAvailableFields->addItem(label->text());
    label->clear();
}

void frmImprtLiveData::cmdDate_Click() { run(QStringLiteral("cmdDate_Click"), {[&] { takeColumn(lblDate); }}); }
void frmImprtLiveData::cmdTime_Click() { run(QStringLiteral("cmdTime_Click"), {[&] { takeColumn(lblTime); }}); }
void frmImprtLiveData::lblDate_DblClick() { run(QStringLiteral("lblDate_DblClick"), {[&] { giveBack(lblDate); }}); }
void frmImprtLiveData::lblTime_DblClick() { run(QStringLiteral("lblTime_DblClick"), {[&] { giveBack(lblTime); }}); }

void frmImprtLiveData::cmdSelect_Click()
{
    run(QStringLiteral("cmdSelect_Click"), {[&] {
            QListWidgetItem *item = lstAvailableFields->currentItem();
            if (!item || !item->isSelected()) {
                Dialogs::Beep();
                return;
            }
            // takeItem releases the item and addItem takes ownership, so the same object moves
            // across and nothing is deleted. It lands at the end, which makes the order of picking
            // the order of the fields.
            lstSelected->addItem(lstAvailableFields->takeItem(lstAvailableFields->row(item)));
        }});
}

void frmImprtLiveData::cmdRemove_Click()
{
    run(QStringLiteral("cmdRemove_Click"), {[&] {
            QListWidgetItem *item = lstSelected->currentItem();
            if (!item || !item->isSelected()) {
                Dialogs::Beep();
                return;
            }
            // Same transfer of ownership in the other direction. The remaining rows keep their
            // relative order.
            lstAvailableFields->addItem(lstSelected->takeItem(lstSelected->row(item)));
        }});
}

// Shows the text of the current row, or an empty message when there is none.
void frmImprtLiveData::lstSelected_MouseUp()
{
    run(QStringLiteral("lstSelected_MouseUp"), {[&] {
            QListWidgetItem *item = lstSelected->currentItem();
            Dialogs::MsgBox(item ? item->text() : QString());
        }});
}

// With Off chosen, it unloads the window, turns the import off and closes without checking the
// columns. With On, the date and time columns must pass first; each refusal returns before any
// setting is written, leaving the dialog open.
void frmImprtLiveData::cmdOK1_Click()
{
    if (optOff->isChecked()) {
        run(QStringLiteral("cmdOK1_Click"), {
            [&] {
                // Import() is read before the next step sets it to false. held is tested before it
                // is called because calling an empty std::function throws; unload is not tested,
                // so a link that supplies held must supply unload as well.
                if (m_settings.Import() && m_link.held && m_link.held())
                    m_link.unload();
            },
            [&] { m_settings.setImport(false); },
            [&] { accept(); },
        });
        return;
    }
    const auto refuse = [](const QString &text) { Dialogs::MsgBox(text); };
    if (lblTime->text().isEmpty() || lblDate->text().isEmpty()) {
        refuse(getmsg(QStringLiteral("Please select Time and Date data field?"), 247));
        return;
    }
    // Accepts a name only if the table last read has a field of exactly that name with a date or
    // time type. Without a reader or a field list, every name fails.
    const auto valid = [&](const QString &name) {
        if (!mTableReader || !mTableReader->m_TableFields)
            return false;
        for (const auto &f : *mTableReader->m_TableFields)
            if (f->Name == name && ExternalData::IsDateTimeType(f->eType))
                return true;
        return false;
    };
    if (!valid(lblDate->text())) {
        refuse(getmsg(QStringLiteral("The field ["), 248) + lblDate->text() + getmsg(QStringLiteral("] is not VALID date type"), 249));
        return;
    }
    if (!valid(lblTime->text())) {
        refuse(getmsg(QStringLiteral("The field ["), 248) + lblTime->text() + getmsg(QStringLiteral("] is not VALID time type"), 250));
        return;
    }
    // What the window held now was built from; a change rebuilds it.
    const QStringList before{m_settings.DBaseName(), m_settings.TableName(), m_settings.DateField(), m_settings.TimeField(),
                             names(m_settings.m_Fields).join(QLatin1Char('\n'))};
    run(QStringLiteral("cmdOK1_Click"), {
        [&] {
            // Only a notice: the steps below still store the settings with an empty field list.
            if (lstSelected->count() == 0)
                Dialogs::MsgBox(getmsg(QStringLiteral("No fields are selected"), 251));
        },
        [&] { m_settings.setDBaseName(txtDatabaseName->text()); },
        [&] {
            m_settings.setTableName(cmbAvilableTables->currentText());
            m_settings.setDateField(lblDate->text());
            m_settings.setTimeField(lblTime->text());
        },
        [&] {
            // Turns the selected names back into field objects in row order. Names unknown to the
            // table are skipped, and the inner break takes one field for each row even if names
            // repeat.
            FieldList fields;
            for (int i = 0; i < lstSelected->count(); ++i) {
                const QString name = lstSelected->item(i)->text();
                if (!mTableReader->m_TableFields)
                    break;
                for (const auto &f : *mTableReader->m_TableFields)
                    if (f->Name == name) {
                        fields.append(f);
                        break;
                    }
            }
            // Assigned only when the new list is finished, so an exception while building it
            // leaves the old one in place.
            m_settings.m_Fields = fields;
        },
        [&] { m_settings.setImport(true); },
        [&] {
            // Saving must come first, or the reload would bring back the old values. The
            // comparison below thus sees the settings as they were read back.
            m_settings.SaveToRegistory();
            m_settings.LoadFromRegistry();
        },
        [&] {
            // The status is compared as translated text, so it matches only if the main window
            // shows the same wording for these messages.
            const QString status = MainWindowLink::CurrentStatus();
            const bool acquiring = status == getmsg(QStringLiteral("Acquiring Data"), 252);
            const bool paused = status == getmsg(QStringLiteral("Acquiring Paused"), 253);
            if (!m_link.held)
                return;
            if (!m_link.held()) {
                // Without a window, one is opened only during a running or paused acquisition. The
                // argument starts it when acquiring and leaves it idle when paused.
                if (acquiring || paused)
                    m_link.open(acquiring);
                return;
            }
            const QStringList after{m_settings.DBaseName(), m_settings.TableName(), m_settings.DateField(),
                                    m_settings.TimeField(), names(m_settings.m_Fields).join(QLatin1Char('\n'))};
            // The field names are joined in order, so selecting A, B instead of B, A already
            // counts as a change. If nothing differs, the window stays as it is.
            if (after == before)
                return;
            // Has to be read before unload, after which there is no held window to ask. The new
            // window then polls only if the old one did; a missing callback counts as not polling.
            const bool wasReading = m_link.reading && m_link.reading();
            m_link.unload();
            m_link.open(wasReading);
        },
        [&] { accept(); },
    });
}

void frmImprtLiveData::cmdExit_Click() { reject(); }

// Only observes: each event still goes to the base class, whose result is returned.
bool frmImprtLiveData::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == lblDate)
            lblDate_DblClick();
        else if (watched == lblTime)
            lblTime_DblClick();
    } else if (event->type() == QEvent::MouseButtonRelease && watched == lstSelected->viewport() &&
               static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        // Queued because the filter runs before the list has handled the release; the message box
        // then opens after that event is finished.
        QMetaObject::invokeMethod(this, [this] { lstSelected_MouseUp(); }, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void frmImprtLiveData::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1)
        run(QStringLiteral("Form_KeyUp"), {[&] { Help::ShowContext(gHelpFile, kImportLiveDataHelpContext); }});
    QDialog::keyReleaseEvent(event);
}
