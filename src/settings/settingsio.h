#pragma once
// Reading and writing one parameter section, shared by the main settings and the templates.

#include "general.h"

namespace General::detail {

enum class SectionKind { Device, Playback, Formula };

struct ReadRules {
    bool mainLoad = true; // the main load turns a device Gain or SmoothValue of 0 into 1
};

// Reads the keys of one parameter section into p (persistent fields only). For a device section
// smooth receives "SmoothValue"; for a formula section formula receives "Formula".
void ReadParameterSection(const SettingsReader &r, const QString &section, SectionKind kind, int index,
                          const ReadRules &rules, ParameterDefinition &p, std::int16_t *smooth, QString *formula);
void WriteParameterSection(const SettingsWriter &w, const QString &section, SectionKind kind,
                           const ParameterDefinition &p, std::int16_t smooth, const QString &formula);

} // namespace General::detail
