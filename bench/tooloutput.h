#pragma once
// The standard output of a command-line tool that a benchmark reads its files back with
// (pdftotext, pdftoppm): empty when the tool fails or is missing.

#include <QProcess>
#include <QString>
#include <QStringList>

inline QString ToolOutput(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}
