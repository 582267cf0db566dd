#include "colourscheme.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVariantMap>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace ColourScheme {

namespace {

bool gDark = false;
// The application's palette before the first scheme was applied: the desktop's light one.
std::optional<QPalette> gDesktop;

// Where a control keeps the colours given to it with SetColour.
constexpr char kGiven[] = "koraSchemeColours";

// What a colour is moved to: past kLeast by a margin, so that the smooth edges of thin letters
// still reach it.
constexpr double kAim = kLeast * 1.3;

double linear(int v)
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[std::size_t(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table[std::size_t(std::clamp(v, 0, 255))];
}

double levelOf(double l)
{
    l = std::clamp(l, 0.0, 1.0);
    return 255 * (l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055);
}

double luminance(QRgb c) { return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c)); }

double ratio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// `c` made lighter (up) or darker in linear light until its luminance is `target`, keeping its
// hue: darker by scaling it down; lighter by scaling it up as far as its strongest part allows,
// then by mixing it with white. Rounded so that it does not fall short.
QRgb towardsLuminance(QRgb c, bool up, double target)
{
    const double y = luminance(c);
    std::array<double, 3> l{linear(qRed(c)), linear(qGreen(c)), linear(qBlue(c))};
    if (!up) {
        const double s = y > 0 ? std::clamp(target / y, 0.0, 1.0) : 1.0;
        for (double &v : l)
            v *= s;
    } else {
        const double strongest = std::max({l[0], l[1], l[2]});
        const double s = y > 0 && strongest > 0 ? std::min(target / y, 1 / strongest) : 1.0;
        if (s > 1)
            for (double &v : l)
                v *= s;
        const double scaled = y * std::max(s, 1.0);
        const double t = scaled < target && scaled < 1 ? std::clamp((target - scaled) / (1 - scaled), 0.0, 1.0) : 0.0;
        for (double &v : l)
            v += t * (1 - v);
    }
    const auto level = [up](double v) {
        const double moved = levelOf(v);
        return std::clamp(int(up ? std::ceil(moved - 1e-9) : std::floor(moved + 1e-9)), 0, 255);
    };
    return qRgba(level(l[0]), level(l[1]), level(l[2]), qAlpha(c));
}

// `ink` moved, keeping its hue, to stand `least` from a background of luminance `yb`; nullopt
// where it cannot in that direction.
std::optional<QRgb> movedFrom(QRgb ink, double yb, bool up, double least)
{
    const double target = up ? least * (yb + 0.05) - 0.05 : (yb + 0.05) / least - 0.05;
    if (target > 1 || target < 0)
        return std::nullopt;
    return towardsLuminance(ink, up, target);
}

// A colour that is partly transparent (a picture's smoothed edge), as it shows on `back`.
QRgb over(QRgb ink, QRgb back)
{
    const int a = qAlpha(ink);
    if (a == 255)
        return ink;
    const auto mix = [a](int i, int b) { return (i * a + b * (255 - a) + 127) / 255; };
    return qRgb(mix(qRed(ink), qRed(back)), mix(qGreen(ink), qGreen(back)), mix(qBlue(ink), qBlue(back)));
}

QRgb readable(QRgb ink, QRgb back)
{
    ink = over(ink, back);
    const double yi = luminance(ink), yb = luminance(back);
    if (ratio(yi, yb) >= kLeast)
        return ink;
    const bool up = yi > yb || (yi == yb && yb < 0.18);
    for (bool way : {up, !up})
        if (const auto moved = movedFrom(ink, yb, way, kAim))
            return *moved;
    // Neither way reaches: the one of white and black that stands out more.
    return ratio(1, yb) >= ratio(0, yb) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
}

bool grey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); }

// A grey of 0..255 turned over into the dark scheme's range, so white paper meets the window's
// dark and black ink stays readable on it.
QRgb turned(QRgb c)
{
    const int v = qRed(c);
    const int t = 30 + (255 - v) * 190 / 255;
    return qRgba(t, t, t, qAlpha(c));
}

// A colour as the scheme shows it, before it is made readable on what is behind it.
QRgb shown(QRgb c) { return gDark && grey(c) ? turned(c) : c; }

// A text colour and its background, both given: the text moves unless it is white or black
// already, or cannot reach; then the background moves away from it.
void readablePair(QRgb &text, QRgb &back, double least = kLeast)
{
    text = over(text, back);
    if (ratio(luminance(text), luminance(back)) >= least)
        return;
    const double yt = luminance(text), yb = luminance(back);
    const bool up = yt > yb;
    const double aim = least * kAim / kLeast;
    if (const auto moved = movedFrom(text, yb, up, aim)) {
        text = *moved;
        return;
    }
    text = up ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    const double yn = luminance(text);
    back = movedFrom(back, yn, !up, aim).value_or(back);
}

struct Pair {
    QPalette::ColorRole text, back;
};
// Each text of a palette with what it is drawn on.
constexpr Pair kPairs[] = {
    {QPalette::WindowText, QPalette::Window},       {QPalette::Text, QPalette::Base},
    {QPalette::ButtonText, QPalette::Button},       {QPalette::ToolTipText, QPalette::ToolTipBase},
    {QPalette::HighlightedText, QPalette::Highlight}, {QPalette::PlaceholderText, QPalette::Base},
    {QPalette::Link, QPalette::Base},
};
constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

// A button's text readable on its face too, which the style draws lighter (a default or a
// pressed button's, most) and darker than the button's colour.
QRgb onButtonFace(QRgb text, QRgb button, QPalette::ColorGroup group)
{
    const QColor b = QColor::fromRgba(button);
    for (const QColor &face : {b.lighter(group == QPalette::Disabled ? 150 : 180), b.darker(110)})
        if ((luminance(text) > luminance(button)) == (luminance(face.rgba()) > luminance(button)))
            text = readable(text, face.rgba());
    return text;
}

// The texts of a palette made readable on their backgrounds; a selection's background moves
// rather than its white text.
QPalette readablePalette(QPalette p)
{
    for (QPalette::ColorGroup g : kGroups) {
        for (const Pair &pair : kPairs) {
            QRgb text = p.color(g, pair.text).rgba(), back = p.color(g, pair.back).rgba();
            // A selection's text is often small: a wider margin.
            if (pair.text == QPalette::HighlightedText)
                readablePair(text, back, kLeast * 1.2);
            else
                text = readable(text, back);
            p.setColor(g, pair.text, QColor::fromRgba(text));
            p.setColor(g, pair.back, QColor::fromRgba(back));
        }
        // A list's every other row, and a button's face.
        p.setColor(g, QPalette::Text, QColor::fromRgba(readable(p.color(g, QPalette::Text).rgba(), p.color(g, QPalette::AlternateBase).rgba())));
        p.setColor(g, QPalette::ButtonText, QColor::fromRgba(onButtonFace(p.color(g, QPalette::ButtonText).rgba(), p.color(g, QPalette::Button).rgba(), g)));
    }
    return p;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(220, 220, 220), disabled(120, 120, 120);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    // Whiter than other texts: a button's face is lighter than the window.
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    p.setColor(QPalette::Midlight, QColor(64, 64, 68));
    p.setColor(QPalette::Mid, QColor(38, 38, 40));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(42, 100, 160));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(110, 170, 240));
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, disabled);
    return p;
}

bool isText(QPalette::ColorRole role)
{
    return std::any_of(std::begin(kPairs), std::end(kPairs), [role](const Pair &p) { return p.text == role; });
}

// A control's given colours shown in the current scheme.
void showGiven(QWidget *w)
{
    const QVariantMap given = w->property(kGiven).toMap();
    if (given.isEmpty())
        return;
    const auto givenColour = [&](QPalette::ColorRole role) -> std::optional<QRgb> {
        const auto it = given.constFind(QString::number(int(role)));
        if (it == given.constEnd())
            return std::nullopt;
        return it->value<QColor>().rgba();
    };
    QPalette pal = w->palette();
    // What the control would show without colours of its own.
    const QPalette inherited = w->parentWidget() && !w->isWindow() ? w->parentWidget()->palette() : QApplication::palette(w);
    for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
        const auto role = QPalette::ColorRole(it.key().toInt());
        if (!isText(role))
            pal.setColor(role, QColor::fromRgba(shown(it.value().value<QColor>().rgba())));
    }
    for (const Pair &pair : kPairs) {
        const std::optional<QRgb> text = givenColour(pair.text), back = givenColour(pair.back);
        if (!text && !back)
            continue;
        // A grey text is turned with its background: black on given white, or on the window's
        // own colour, turns light; white on a given red stays white.
        const bool turnText = !back || grey(*back);
        for (QPalette::ColorGroup g : kGroups) {
            QRgb t = text ? (turnText ? shown(*text) : *text) : inherited.color(g, pair.text).rgba();
            // The background as shown so far: a given one may have moved for an earlier text.
            QRgb b = pal.color(g, pair.back).rgba();
            if (text && back)
                readablePair(t, b);
            else
                t = readable(t, b);
            if (pair.text == QPalette::ButtonText)
                t = onButtonFace(t, b, g);
            if (back)
                pal.setColor(g, pair.back, QColor::fromRgba(b));
            if (text || pal.isBrushSet(g, pair.text) || t != inherited.color(g, pair.text).rgba())
                pal.setColor(g, pair.text, QColor::fromRgba(t));
        }
    }
    w->setPalette(pal);
}

// A picture drawn on white paper as the screen shows it: under the dark scheme its greys turned
// over; a coloured pixel taken as an ink with the paper's white showing through it (its lowest
// level), the ink made lighter or darker, keeping its hue, where it would not stand out on the
// paper as shown, and that paper showing through it as the white did, so coloured letters keep
// their smooth edges. One answer per colour.
class ShownPicture {
public:
    explicit ShownPicture(bool dark) : m_dark(dark), m_paper(dark ? turned(qRgb(255, 255, 255)) : qRgb(255, 255, 255)), m_paperLuminance(luminance(m_paper)) {}
    QRgb operator()(QRgb c)
    {
        if (grey(c))
            return m_dark ? turned(c) : c;
        const QRgb opaque = c | 0xFF000000u;
        auto it = m_done.constFind(opaque);
        if (it == m_done.constEnd())
            it = m_done.insert(opaque, onPaper(opaque));
        return (*it & 0x00FFFFFFu) | (c & 0xFF000000u);
    }

private:
    QRgb onPaper(QRgb c) const
    {
        const int white = std::min({qRed(c), qGreen(c), qBlue(c)});
        const double cover = 1 - white / 255.0;
        const auto inkOf = [&](int v) { return int(std::lround((v - white) / cover)); };
        QRgb ink = qRgb(inkOf(qRed(c)), inkOf(qGreen(c)), inkOf(qBlue(c)));
        if (ratio(luminance(ink), m_paperLuminance) < kLeast)
            ink = readable(ink, m_paper);
        const auto mix = [&](int i, int p) { return std::clamp(int(std::lround(cover * i + (1 - cover) * p)), 0, 255); };
        return qRgb(mix(qRed(ink), qRed(m_paper)), mix(qGreen(ink), qGreen(m_paper)), mix(qBlue(ink), qBlue(m_paper)));
    }

    bool m_dark;
    QRgb m_paper;
    double m_paperLuminance;
    QHash<QRgb, QRgb> m_done;
};

// A picture of the program's own under the dark scheme: its greys turned over (black lines
// light, white sheets dark), wider than a picture box's so that thin lines stay crisp on the
// window; its colours, fills more than ink, kept.
void turnIcon(QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (const QRgb c = line[x]; grey(c)) {
                const int t = 30 + (255 - qRed(c)) * 205 / 255;
                line[x] = qRgba(t, t, t, qAlpha(c));
            }
    }
}

// The side of the window a picture's lines lie on: dark lines on a light window, light on a dark.
bool linesDarker(double yb) { return ratio(0, yb) >= ratio(1, yb); }

// What a picture's lines reach on the window: the contrast that a twentieth of its pixels on the
// lines' side of the window reach or pass, as they show on it (their cores, not their smoothed
// edges).
double linesContrast(const QImage &image, QRgb background)
{
    const double yb = luminance(background);
    const bool darker = linesDarker(yb);
    std::vector<double> drawn;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double yc = luminance(over(line[x], background));
            if ((yc < yb) == darker && ratio(yc, yb) > 1.2)
                drawn.push_back(ratio(yc, yb));
        }
    }
    if (drawn.empty())
        return 1;
    const auto cores = drawn.begin() + std::ptrdiff_t(drawn.size() / 20);
    std::nth_element(drawn.begin(), cores, drawn.end(), std::greater<>());
    return *cores;
}

// The picture with the contrast of each pixel on the lines' side of the window raised to `power`,
// the pixel keeping its hue (or turned grey).
QImage withLinesPower(const QImage &image, QRgb background, double power, bool toGrey)
{
    const double yb = luminance(background);
    const bool darker = linesDarker(yb);
    QImage out = image;
    QHash<QRgb, QRgb> done;
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x] | 0xFF000000u;
            auto it = done.constFind(c);
            if (it == done.constEnd()) {
                const double yc = luminance(c);
                double yn = yc;
                if ((yc < yb) == darker) {
                    const double r = std::pow(ratio(yc, yb), power);
                    yn = std::clamp(darker ? (yb + 0.05) / r - 0.05 : r * (yb + 0.05) - 0.05, 0.0, 1.0);
                }
                QRgb shownColour = c;
                if (toGrey) {
                    const int v = std::clamp(int(std::lround(levelOf(yn))), 0, 255);
                    shownColour = qRgb(v, v, v);
                } else if (yn != yc) {
                    shownColour = towardsLuminance(c, yn > yc, yn);
                }
                it = done.insert(c, shownColour);
            }
            line[x] = (*it & 0x00FFFFFFu) | (line[x] & 0xFF000000u);
        }
    }
    return out;
}

// The picture whose lines reach `target` on the window: the least power that makes them do so,
// or, with `exactly`, the power that brings them down to it too.
void linesTo(QImage &image, QRgb background, double target, bool toGrey, bool exactly)
{
    const double now = linesContrast(image, background);
    if (now <= 1.2 || (!exactly && now >= target)) {
        if (toGrey)
            image = withLinesPower(image, background, 1, true);
        return;
    }
    double low = 0.02, high = 8;
    for (int i = 0; i < 24; ++i) {
        const double mid = (low + high) / 2;
        (linesContrast(withLinesPower(image, background, mid, toGrey), background) >= target ? high : low) = mid;
    }
    image = withLinesPower(image, background, high, toGrey);
}

// An enabled control's picture has lines that stand well out, so that its disabled look can be
// fainter and still readable.
constexpr double kIconLines = kAim * 1.5;

// A picture whose lines are faint on the window (a light grey drawing on a light window) made
// stronger, each pixel keeping its hue.
void strengthen(QImage &image, QRgb background) { linesTo(image, background, kIconLines, false, false); }

// A disabled control's picture: grey, its lines fainter than an enabled one's but still readable.
void disabledLook(QImage &image, QRgb background) { linesTo(image, background, kAim, true, true); }

// A picture for a control: the program's own pictures are drawn for the light scheme and turned
// under the dark one; any picture's faint lines made stronger; a disabled control's grey.
class SchemeIcon : public QIconEngine {
public:
    SchemeIcon(const QPixmap &picture, bool own) : m_picture(picture), m_own(own) {}

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const QSize own = m_picture.size();
        return own.width() <= size.width() && own.height() <= size.height() ? own : own.scaled(size, Qt::KeepAspectRatio);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize want = actualSize(size, mode, state);
        const QRgb window = QApplication::palette().color(QPalette::Window).rgba();
        const bool disabled = mode == QIcon::Disabled;
        const QString key = QStringLiteral("%1x%2 %3 %4 %5").arg(want.width()).arg(want.height()).arg(gDark).arg(disabled).arg(window);
        if (const auto it = m_shown.constFind(key); it != m_shown.constEnd())
            return *it;
        QImage image = (want == m_picture.size() ? m_picture : m_picture.scaled(want, Qt::KeepAspectRatio, Qt::SmoothTransformation))
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32);
        if (gDark && m_own)
            turnIcon(image);
        strengthen(image, window);
        if (disabled)
            disabledLook(image, window);
        if (m_shown.size() > 8)
            m_shown.clear();
        return *m_shown.insert(key, QPixmap::fromImage(image));
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPixmap pm = pixmap(rect.size(), mode, state);
        painter->drawPixmap(QRect(QPoint(), pm.size()).translated(rect.center() - QRect(QPoint(), pm.size()).center()), pm);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {m_picture.size()}; }
    QIconEngine *clone() const override { return new SchemeIcon(m_picture, m_own); }
    QString key() const override { return QStringLiteral("KoraSchemeIcon"); }

private:
    QPixmap m_picture;
    bool m_own;
    // The pictures shown, by their size, scheme, mode and window colour.
    QHash<QString, QPixmap> m_shown;
};

// The style's own pictures (a file dialog's arrows, a toolbar's) readable in either scheme, and
// every disabled picture drawn grey and fainter, yet readable.
class SchemeStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        const QIcon base = QProxyStyle::standardIcon(which, option, widget);
        if (base.isNull())
            return base;
        return QIcon(new SchemeIcon(base.pixmap(base.actualSize(QSize(32, 32))), false));
    }
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap &pixmap, const QStyleOption *option) const override
    {
        if (mode != QIcon::Disabled)
            return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        disabledLook(image, (option ? option->palette : QApplication::palette()).color(QPalette::Window).rgba());
        return QPixmap::fromImage(image);
    }
};

} // namespace

bool Dark() { return gDark; }

void Apply(bool dark)
{
    // Without windows (a run that only exports) there is nothing to show.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        gDark = dark;
        return;
    }
    if (!gDesktop) {
        gDesktop = QApplication::palette();
        QApplication::setStyle(new SchemeStyle(QStyleFactory::create(QApplication::style()->name())));
    }
    gDark = dark;
    QApplication::setPalette(readablePalette(dark ? darkPalette() : *gDesktop));
    // The windows take the new palette now, so that the colours given to controls are made
    // readable on their new backgrounds.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    // Parents before their children, which take their backgrounds from them.
    QList<QWidget *> coloured;
    for (QWidget *w : QApplication::allWidgets())
        if (w->property(kGiven).isValid())
            coloured << w;
    const auto depth = [](const QWidget *w) {
        int d = 0;
        for (; w; w = w->parentWidget())
            ++d;
        return d;
    };
    std::stable_sort(coloured.begin(), coloured.end(), [&](QWidget *a, QWidget *b) { return depth(a) < depth(b); });
    for (QWidget *w : coloured)
        showGiven(w);
    for (QWidget *w : QApplication::allWidgets())
        w->update();
}

QColor Readable(const QColor &ink, const QColor &back) { return QColor::fromRgba(readable(ink.rgba(), back.rgba())); }

void SetColour(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    QVariantMap given = w->property(kGiven).toMap();
    given.insert(QString::number(int(role)), c);
    w->setProperty(kGiven, given);
    showGiven(w);
}

void CopyColours(const QWidget *from, QWidget *to)
{
    to->setProperty(kGiven, from->property(kGiven));
    showGiven(to);
}

QImage ForScreen(const QImage &image, const QRect &r, bool paper)
{
    QImage part = image.copy(r);
    if (part.format() != QImage::Format_RGB32 && part.format() != QImage::Format_ARGB32)
        part = part.convertToFormat(QImage::Format_ARGB32);
    ShownPicture shown(gDark && !paper);
    // Runs of one colour (paper, a line) are looked up once.
    QRgb last = 0, lastShown = shown(0);
    for (int y = 0; y < part.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            if (line[x] != last) {
                last = line[x];
                lastShown = shown(last);
            }
            line[x] = lastShown;
        }
    }
    return part;
}

QIcon Icon(const QPixmap &picture) { return QIcon(new SchemeIcon(picture, true)); }

} // namespace ColourScheme
