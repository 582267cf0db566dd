#pragma once
// Looks at a shown window the way a user reads it: every visible text, whether it is whole in
// its control, and whether it is still English where Russian was asked for.

#include <QString>
#include <QStringList>

class QWidget;

namespace windowwalk {

// Texts cut off by their control or by the window, controls cut off by their parent, and a
// window larger than its screen's free area. Each entry names the control and the text.
QStringList Clipped(QWidget *window);

// Every text a user can see or point at (captions, tool tips, list entries, menu entries,
// headers), each as "control: text".
QStringList VisibleTexts(QWidget *window);

// The entries of VisibleTexts that still have an English word, leaving out the words in `kept`
// (names and terms that stay as they are in every language).
QStringList English(const QStringList &texts, QStringList kept);

// Saves a picture of the window.
void Grab(QWidget *window, const QString &file);

// Saves the window as <build>/windows/<language>/<name>.png and expects what a reader needs of
// it: nothing cut off, and in Russian no English word left but those in `kept`.
void ExpectReadable(QWidget *window, const QString &language, const QString &name, QStringList kept);

} // namespace windowwalk
