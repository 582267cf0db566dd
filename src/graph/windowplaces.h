#pragma once
// Where the user left each graph window: kept as one settings text, "slot:x,y,w,h,state" entries
// separated by ";", in pixels of the main window's work area. State is n (normal), x (maximised)
// or i (minimised).

#include <QRect>
#include <QString>
#include <map>

namespace Graph {

struct WindowPlace {
    QRect rect;
    char state = 'n';
    bool operator==(const WindowPlace &) const = default;
};

using WindowPlaces = std::map<int, WindowPlace>;

// Entries that are not whole, out of range or empty are left out.
WindowPlaces ParseWindowPlaces(const QString &text);
QString FormatWindowPlaces(const WindowPlaces &places);

// The rectangle moved and, when larger, shrunk so that all of it lies in the area.
QRect FitIntoArea(QRect r, const QRect &area);

} // namespace Graph
