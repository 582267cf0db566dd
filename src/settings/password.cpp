/*
 * Asks for the access word and checks it against the stored setting. AskAccessWord runs the
 * dialog, whose buttons leave their outcome in TypedWord and Confirmed, and passes a confirmed
 * word to IsAccessWord. SetAccessWord writes the salted digest that IsAccessWord later recomputes
 * from the typed word, so both must keep using the same digest function, byte order and text
 * format.
 */
#include "password.h"

#include "formsupport.h"
#include "general.h"
#include "platform/colourscheme.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/settingsstore.h"

#include <QCryptographicHash>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>

namespace {

const QString kSection = QStringLiteral("Service");
const QString kKey = QStringLiteral("AccessWord");

QByteArray digest(const QByteArray &salt, const QString &word)
{
    // The salt goes before the UTF-8 bytes of the word; changing either the order or the encoding
    // would make stored words stop matching.
    return QCryptographicHash::hash(salt + word.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

Password::Password(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Password"));
    setWindowTitle(QStringLiteral("Password"));
    ColourScheme::SetColour(this, QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setAutoFillBackground(true);
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    f.setBold(true);
    setFont(f);

    Label1 = new QLabel(QStringLiteral("Please enter the access word"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    ColourScheme::SetColour(Label1, QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setEchoMode(QLineEdit::Password);
    // 42 is the character code of the asterisk, shown for each typed character.
    Text1->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    Command1 = FormSupport::DefaultButton(this, QStringLiteral("Command1"), QStringLiteral("O.K."));
    Command2 = FormSupport::CancelButton(this, QStringLiteral("Command2"), QStringLiteral("Cancel"));

    auto *layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0, 1, 2);
    layout->addWidget(Text1, 1, 0, 1, 2);
    layout->addWidget(Command1, 2, 0);
    layout->addWidget(Command2, 2, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Command1, &QPushButton::clicked, this,
            [this] { ErrorTrap::Run(windowTitle(), QStringLiteral("Command1_Click"), [this] { Command1_Click(); }); });
    connect(Command2, &QPushButton::clicked, this,
            [this] { ErrorTrap::Run(windowTitle(), QStringLiteral("Command2_Click"), [this] { Command2_Click(); }); });
    FormSupport::FormLoad(this, 0);
}

void Password::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Text1->setFocus();
}

void Password::Command1_Click()
{
    TypedWord = Text1->text();
    Confirmed = true;
    accept();
}

void Password::Command2_Click()
{
    // This text is only a marker; Confirmed is what tells a cancel from a typed word.
    TypedWord = QStringLiteral("Cancel");
    Confirmed = false;
    // Named with its class because a plain reject() would come back here through the override and
    // never end.
    QDialog::reject();
}

// Esc reaches a dialog as reject(), so it leaves the same result as the Cancel button.
void Password::reject() { Command2_Click(); }

QString Password::DefaultAccessWord() { return QStringLiteral("Mupe"); }

bool Password::IsAccessWord(const QString &word)
{
    const QString stored = SettingsStore::GetSetting(kSettingsApp, kSection, kKey);
    if (stored.isEmpty())
        return word == DefaultAccessWord();
    // "<salt>$<digest>", both in hex.
    const QStringList parts = stored.split(QLatin1Char('$'));
    // A value that is not two parts refuses every word; it does not fall back to the default,
    // which holds only while the setting is empty.
    if (parts.size() != 2)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[0].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[1].toLatin1());
    const QByteArray actual = digest(salt, word);
    // The loop below indexes expected by the length of actual, so the lengths must agree first.
    if (expected.size() != actual.size())
        return false;
    unsigned char diff = 0;
    // Differing bits are gathered over all bytes without an early exit, so the time taken does not
    // depend on where the first difference lies.
    for (qsizetype i = 0; i < actual.size(); ++i)
        diff |= static_cast<unsigned char>(actual[i] ^ expected[i]);
    return diff == 0;
}

void Password::SetAccessWord(const QString &word)
{
    QByteArray salt(16, Qt::Uninitialized);
    // Fills the uninitialized 16 bytes as 16 / 4 = 4 whole numbers; a length that is not a
    // multiple of 4 would leave the last bytes unset.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / int(sizeof(quint32)));
    // 16 salt bytes give 32 hex digits and the 32-byte digest gives 64, so the value is 97
    // characters with the separator. Hex never contains a '$', which keeps the split in
    // IsAccessWord unambiguous.
    const QString value = QString::fromLatin1(salt.toHex()) + QLatin1Char('$') + QString::fromLatin1(digest(salt, word).toHex());
    SettingsStore::SaveSetting(kSettingsApp, kSection, kKey, value);
    SettingsStore::Flush();
}

bool Password::AskAccessWord(QWidget *parent)
{
    Password dialog(parent);
    dialog.TypedWord.clear();
    Dialogs::ShowModal(dialog);
    // Confirmed is tested first, so the marker text left by Cancel is never checked as a word.
    return dialog.Confirmed && IsAccessWord(dialog.TypedWord);
}
