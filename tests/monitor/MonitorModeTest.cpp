#include <gtest/gtest.h>

#include <unistd.h>

#include <QProcess>
#include <string>
#include <vector>

#include "monitor/LogNameRegistry.h"
#include "monitor/MonitorModeSelector.h"

namespace {

// The selector is process-wide and changes at most once, so each case runs
// in a child process: the test binary re-runs itself with a filter that
// reaches ParseInChild, which parses the arguments given in the environment.
vlo::MonitorMode parseInChild(const std::vector<std::vector<std::string>>& calls) {
    QString spec;
    for (const auto& args : calls) {
        QStringList parts;
        for (const auto& a : args) {
            parts << QString::fromStdString(a);
        }
        spec += parts.join(QChar(0x1f)) + QChar(0x1e);
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYX_MODE_CALLS", spec);
    child.setProcessEnvironment(env);
    child.start(QString::fromLocal8Bit(program_invocation_name),
                {"--gtest_filter=MonitorModeChild.ParseInChild"});
    EXPECT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    return static_cast<vlo::MonitorMode>(child.exitCode() - 10);
}

TEST(MonitorModeChild, ParseInChild) {
    const QByteArray spec = qgetenv("PYX_MODE_CALLS");
    if (spec.isNull()) {
        GTEST_SKIP() << "runs only as the child of the selector tests";
    }
    for (const QString& call : QString::fromUtf8(spec).split(QChar(0x1e), Qt::SkipEmptyParts)) {
        std::vector<std::string> texts{"pyxviewer"};
        for (const QString& a : call.split(QChar(0x1f))) {
            texts.push_back(a.toStdString());
        }
        std::vector<const char*> argv;
        for (const auto& t : texts) {
            argv.push_back(t.c_str());
        }
        vlo::MonitorModeSelector::object().parseArguments(static_cast<int>(argv.size()),
                                                          argv.data());
    }
    std::exit(10 + vlo::MonitorModeSelector::object().mode());
}

TEST(MonitorModeSelector, FirstWholeOptionWins) {
    using Calls = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        Calls calls;
        vlo::MonitorMode mode;
    };
    const Case cases[] = {
        {"NoOption", {{"-i"}}, vlo::NormalMode},
        {"Record", {{"-r"}}, vlo::RecordMode},
        {"RecordLong", {{"--record"}}, vlo::RecordMode},
        {"Play", {{"-x", "-p"}}, vlo::PlayMode},
        {"PlayLong", {{"--play"}}, vlo::PlayMode},
        {"Simulation", {{"-s"}}, vlo::SimulationMode},
        {"SimulationLong", {{"--simulation"}}, vlo::SimulationMode},
        {"PlayBeforeRecord", {{"-p", "-r"}}, vlo::PlayMode},
        {"RecordBeforePlay", {{"-r", "-p"}}, vlo::RecordMode},
        {"LookAlikesSelectNothing",
         {{"-rp", "--record=1", "-R", "record", "--PLAY", "-s "}},
         vlo::NormalMode},
        {"ASecondCallKeepsTheFirstMode", {{"-p"}, {"-r"}}, vlo::PlayMode},
        {"AfterACallThatChoseNothingALaterOneCan", {{"-x"}, {"-s"}}, vlo::SimulationMode},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseInChild(c.calls), c.mode) << c.name;
    }
}

TEST(MonitorModeSelector, ProgramNameIsNeverExamined) {
    // argv[0] equal to an option must not select a mode; this process
    // stays in NormalMode for the other tests.
    const char* argv[] = {"-r", nullptr};
    vlo::MonitorModeSelector::object().parseArguments(1, argv);
    EXPECT_EQ(vlo::MonitorModeSelector::object().mode(), vlo::NormalMode);
    vlo::MonitorModeSelector::object().parseArguments(0, nullptr);
    EXPECT_EQ(vlo::MonitorModeSelector::object().mode(), vlo::NormalMode);
}

TEST(LogNameRegistry, CountsPerBaseName) {
    auto& registry = vlo::LogNameRegistry::object();
    EXPECT_EQ(registry.uniqueName("unitA"), "unitA_0.log");
    EXPECT_EQ(registry.uniqueName("unitA"), "unitA_1.log");
    EXPECT_EQ(registry.uniqueName("unitB"), "unitB_0.log");
    EXPECT_EQ(registry.uniqueName("unitA"), "unitA_2.log");
    EXPECT_EQ(registry.uniqueName("mConnection"), "mConnection_0.log");
}

}  // namespace
