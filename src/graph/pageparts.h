#pragma once
// Small checks and conversions the page's source files share.

#include "datafile/dbase.h"
#include "platform/canvas.h"
#include "platform/vb.h"

#include <cmath>

namespace Graph {

// A picture the page has not been given fails as a missing object, under the step's trap.
inline Canvas &required(Canvas *c)
{
    if (!c)
        vb::Raise(vb::ErrObjectNotSet);
    return *c;
}

// The open data file that stored rows and comments are read from; none open fails as a missing object.
inline db::Connection &mainConnection()
{
    const auto &con = dbase::State().m_MainCon;
    if (!con || !con->isOpen())
        vb::Raise(vb::ErrObjectNotSet);
    return *con;
}

// The whole image of `from` onto `to` in one copy, both in pixels for it.
inline void CopyWholePicture(Canvas &from, Canvas &to)
{
    from.SetScaleMode(Canvas::Scale::Pixels);
    to.SetScaleMode(Canvas::Scale::Pixels);
    to.BlockCopy(0, 0, vb::CLng(from.ScaleWidth()), vb::CLng(from.ScaleHeight()), from, 0, 0);
    from.SetScaleMode(Canvas::Scale::Twips);
    to.SetScaleMode(Canvas::Scale::Twips);
}

// Rows are compared by their whole second, so that a time's rounding in days does not matter.
inline long long secondsOf(double days) { return std::llround(days * 86400.0); }

} // namespace Graph
