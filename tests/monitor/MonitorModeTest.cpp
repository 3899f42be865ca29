#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/LogNameRegistry.h"
#include "monitor/MonitorModeSelector.h"

namespace {

// The selector is process-wide and changes at most once, so each case parses
// in a child process (a death test) and reports the mode as its exit code.
void parseAndExit(const std::vector<std::vector<std::string>>& calls) {
    for (const auto& args : calls) {
        std::vector<const char*> argv{"pyxviewer"};
        for (const auto& a : args) {
            argv.push_back(a.c_str());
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
        EXPECT_EXIT(parseAndExit(c.calls), ::testing::ExitedWithCode(10 + c.mode), "") << c.name;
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

// The registry is process-wide too: the names are drawn in a child process,
// so that they start from the first index however often and in whatever
// order the cases run.
void drawNamesAndExit() {
    auto& registry = vlo::LogNameRegistry::object();
    const std::vector<std::string> names = {
        registry.uniqueName("unitA"), registry.uniqueName("unitA"), registry.uniqueName("unitB"),
        registry.uniqueName("unitA"), registry.uniqueName("mConnection")};
    const std::vector<std::string> expected = {"unitA_0.log", "unitA_1.log", "unitB_0.log",
                                               "unitA_2.log", "mConnection_0.log"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != expected[i]) {
            std::fprintf(stderr, "name %zu: %s, expected %s\n", i, names[i].c_str(),
                         expected[i].c_str());
            std::exit(1);
        }
    }
    std::exit(0);
}

TEST(LogNameRegistry, CountsPerBaseName) {
    EXPECT_EXIT(drawNamesAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
