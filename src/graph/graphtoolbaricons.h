#pragma once
// The graph toolbar's pictures, drawn by the program: one per button key.

#include <QIcon>
#include <QString>

QIcon GraphToolbarIcon(const QString &key);
