/*
 * Pairs each number sample with its pattern in one table, so that a position in the sample list
 * also finds the pattern. Moving a row changes what its position means.
 */
#include "numberformats.h"

#include "platform/vb.h"

namespace Graph {

namespace {
struct Choice {
    const char *sample;
    const char *pattern;
};
constexpr Choice kChoices[] = {
    {"12345678", "#0"},         {"123456.1", "#0.0"},         {"12345.12", "#0.00"},         {"1234.123", "#0.000"},
    {"123.1234", "#0.0000"},    {"12.12345", "#0.00000"},     {"1.23456E+01", "0.00e+00"},
};
} // namespace

// The list is built on the first call and then kept, so the reference stays valid.
const QStringList &NumberFormatSamples()
{
    static const QStringList samples = [] {
        QStringList l;
        for (const Choice &c : kChoices)
            l << QString::fromLatin1(c.sample);
        return l;
    }();
    return samples;
}

QString NumberFormatPattern(int position)
{
    if (position < 0 || position >= int(std::size(kChoices)))
        vb::Raise(vb::ErrSubscript);
    return QString::fromLatin1(kChoices[position].pattern);
}

} // namespace Graph
