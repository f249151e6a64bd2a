// Starts one of our window programs as a user would from a terminal, for the tests of
// what each answers before and after it needs a display.
#pragma once

#include "TestSupport.h"

#include <QProcess>
#include <QStringList>

namespace wavpeek::test {

struct TProgramRun {
    bool StayedUp = false;  // still running after a few seconds, then stopped
    int ExitCode = -1;      // -2 when it did not end normally
    QProcess::ExitStatus Status = QProcess::NormalExit;
    QString Out, Err;
};

// Runs Program with Args in an environment of its own: PATH and a runtime folder, plus
// Env ("NAME=value"). A program that stays up is stopped, once it has said something on
// standard error when SaysSomething (a slow machine may take a while to get there).
inline TProgramRun RunProgram(const QString& Program, const QStringList& Args, const QStringList& Env,
                              bool SaysSomething = false)
{
    static TTempDir Runtime;
    QProcessEnvironment Environment;
    Environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    Environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(Runtime.Path()));
    for (const QString& Pair : Env)
        Environment.insert(Pair.section(QLatin1Char('='), 0, 0), Pair.section(QLatin1Char('='), 1));
    QProcess Process;
    Process.setProcessEnvironment(Environment);
    Process.start(Program, Args);
    TProgramRun Run;
    if (!Process.waitForStarted())
        return Run;
    // A window never ends by itself; three seconds up means it came up.
    if (!Process.waitForFinished(3000)) {
        Run.StayedUp = true;
        Process.setReadChannel(QProcess::StandardError);
        if (SaysSomething && Process.bytesAvailable() == 0)
            Process.waitForReadyRead(20000);
        Process.kill();
        Process.waitForFinished();
    } else {
        Run.Status = Process.exitStatus();
        Run.ExitCode = Run.Status == QProcess::NormalExit ? Process.exitCode() : -2;
    }
    Run.Out = QString::fromLocal8Bit(Process.readAllStandardOutput());
    Run.Err = QString::fromLocal8Bit(Process.readAllStandardError());
    return Run;
}

}  // namespace wavpeek::test
