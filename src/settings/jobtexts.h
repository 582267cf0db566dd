#pragma once
// The job's texts as the user last typed them into the print header in this run (they are not
// saved); the exports write them into the files that name the well.

#include <QString>

struct JobTexts {
    QString client, field, well, job;
};

inline JobTexts gJobTexts;
