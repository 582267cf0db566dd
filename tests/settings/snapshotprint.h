/*
 * Turns a SettingsSnapshot into readable text for GoogleTest, which calls a function named PrintTo
 * when it reports a value in a failed assertion. The key entries come first, then the three
 * parameter tables, the smoothing values and the formulas. Two local lambdas do the formatting,
 * one for a variant value and one for a whole table, so the tables share one row layout and two
 * printed snapshots can be compared line by line.
 */
#pragma once
// Prints a settings snapshot one setting a line, so a failed comparison shows what differs.

#include "platform/vb.h"
#include "settings/general.h"

#include <ostream>

namespace General {

inline void PrintTo(const SettingsSnapshot &s, std::ostream *os)
{
    // std::visit needs one return type for all alternatives, hence the explicit QString. The
    // constexpr branches keep the string concatenation from being compiled for numbers. Strings
    // get quotes, so an empty or blank one still shows.
    const auto text = [](const SettingValue &v) {
        return std::visit(
            [](const auto &x) -> QString {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, QString>)
                    return QLatin1Char('"') + x + QLatin1Char('"');
                else if constexpr (std::is_same_v<T, float>)
                    return vb::CStrSng(x);
                else
                    return vb::CStr(x);
            },
            v);
    };
    for (const SettingsSnapshot::Entry &e : s.keys)
        *os << "\n  " << e.key.toStdString() << " = " << text(e.value).toStdString();
    const auto table = [&](const char *name, const vb::VbArray<ParameterDefinition> &t) {
        // The loop takes its limits from the array, so the printed index is the one the code uses.
        for (int i = t.LBound(); i <= t.UBound(); ++i) {
            const ParameterDefinition &p = t[i];
            *os << "\n  " << name << '[' << i << "] " << QStringList{p.name, p.units, vb::CStr(p.min), vb::CStr(p.max),
                                                              vb::CStr(p.color), p.format, vb::CStr(p.FormIndex),
                                                              vb::CStr(p.GraphVisible), p.CommandString, p.loweralarm,
                                                              p.upperalarm, p.ResetCommand, vb::CStr(p.Gain), vb::CStr(p.Offset),
                                                              vb::CStr(p.Wrapping), vb::CStr(p.StatCount),
                                                              vb::CStr(p.StatSum), vb::CStr(p.StatMin), vb::CStr(p.StatMax),
                                                              vb::CStr(p.InSummary)}
                                                       .join(QLatin1Char('|'))
                                                       .toStdString();
        }
    };
    table("parameters", s.parameters);
    table("playbackParameters", s.playbackParameters);
    table("formulaParameters", s.formulaParameters);
    for (int i = s.smoothValue.LBound(); i <= s.smoothValue.UBound(); ++i)
        *os << "\n  smoothValue[" << i << "] " << s.smoothValue[i];
    for (int i = s.formulae.LBound(); i <= s.formulae.UBound(); ++i)
        *os << "\n  formulae[" << i << "] \"" << s.formulae[i].toStdString() << '"';
}

} // namespace General
