#pragma once
// The QFont of a canvas's font properties, made again only when one of them has changed: text
// is drawn and measured far more often than the font is set.

#include <QFont>
#include <QString>

class CanvasFont {
public:
    const QFont &get(const QString &name, double size, bool bold, bool italic) const
    {
        if (name != m_name || size != m_size || bold != m_bold || italic != m_italic) {
            m_font = QFont(name);
            m_font.setPointSizeF(size > 0 ? size : 1);
            m_font.setBold(bold);
            m_font.setItalic(italic);
            m_name = name;
            m_size = size;
            m_bold = bold;
            m_italic = italic;
        }
        return m_font;
    }

private:
    mutable QFont m_font;
    mutable QString m_name;
    mutable double m_size = -1;
    mutable bool m_bold = false, m_italic = false;
};
