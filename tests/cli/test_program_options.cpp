// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

namespace {

struct ProgramRun {
    int status = -1;
    QProcess::ExitStatus exit = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// Runs `program` without any display: a program that made a window would fail here.
ProgramRun runWithoutDisplay(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no X11 or Wayland display and the xcb platform forced, starting a window system fails
    // rather than falling back to another platform.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(20000);
    return {p.exitCode(), p.exitStatus(), p.readAllStandardOutput(), p.readAllStandardError()};
}

struct Program {
    const char* name;
    QString path;
};

std::vector<Program> programs() {
    std::vector<Program> list = {{"ondractl", QStringLiteral(ONDRACTL_PATH)},
                                 {"ondra-sim", QStringLiteral(ONDRA_SIM_PATH)}};
#ifdef ONDRA_PATH
    list.push_back({"ondra", QStringLiteral(ONDRA_PATH)});
#endif
    return list;
}

}  // namespace

// Each program says its version and its usage and ends, before it needs a display.
TEST(ProgramOptions, VersionAndHelpAnswerWithoutADisplay) {
    // The whole output must be a name, one space, two or three dot-separated numbers and one
    // newline; "ondractl 1.2.3\n" matches, while "ondractl v1.2\n" does not.
    const QRegularExpression version(QStringLiteral(R"(^\S+ \d+\.\d+(\.\d+)?\n$)"));
    for (const Program& program : programs()) {
        const ProgramRun v = runWithoutDisplay(program.path, {QStringLiteral("--version")});
        EXPECT_EQ(v.exit, QProcess::NormalExit) << program.name;
        EXPECT_EQ(v.status, 0) << program.name << ": " << v.err.toStdString();
        // The output must begin with the program's own name followed by a space.
        EXPECT_TRUE(v.out.startsWith(QByteArray(program.name) + ' ')) << v.out.toStdString();
        EXPECT_TRUE(version.match(QString::fromUtf8(v.out)).hasMatch()) << v.out.toStdString();

        const ProgramRun h = runWithoutDisplay(program.path, {QStringLiteral("--help")});
        EXPECT_EQ(h.exit, QProcess::NormalExit) << program.name;
        EXPECT_EQ(h.status, 0) << program.name << ": " << h.err.toStdString();
        EXPECT_TRUE(h.out.contains("--version")) << program.name << ": " << h.out.toStdString();
        EXPECT_TRUE(h.out.toLower().contains("usage")) << program.name;
    }
}

// `ondractl help` is `ondractl --help`.
TEST(ProgramOptions, HelpCommandIsHelpOption) {
    const ProgramRun word =
        runWithoutDisplay(QStringLiteral(ONDRACTL_PATH), {QStringLiteral("help")});
    const ProgramRun option =
        runWithoutDisplay(QStringLiteral(ONDRACTL_PATH), {QStringLiteral("--help")});
    EXPECT_EQ(word.status, 0);
    EXPECT_FALSE(word.out.isEmpty());
    // The help word and the help option must print exactly the same bytes.
    EXPECT_EQ(word.out, option.out);
}
