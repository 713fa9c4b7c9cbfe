/*
 * Gathers test cases during static initialization, then runs them in turn from main and reports
 * each as passed or failed. Failed checks go into a list shared by the whole program, which the
 * run loop empties before a case and reads after it. Nothing locks this state, so checks belong on
 * the thread that runs the cases.
 */
#include "testing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace wintest {

namespace {

struct Case {
    const char *name;
    CaseFunction function;
};

std::vector<Case> &cases()
{
    // Built on first use, since Register objects in other source files may be constructed before
    // this file's globals.
    static std::vector<Case> all;
    return all;
}

std::string gRow;
std::vector<std::string> gFailures;

void report(const std::string &line)
{
    std::cout << line << std::endl;
    if (const char *log = std::getenv("MIROVA_TEST_LOG")) {
        // Reopened in append mode for each line, so earlier results survive a later crash.
        std::ofstream out(log, std::ios::app | std::ios::binary);
        out << line << "\n";
    }
}

}  // namespace

Register::Register(const char *name, CaseFunction function)
{
    cases().push_back({name, function});
}

// Keeps the enclosing label so that a nested row can put it back when it ends.
Row::Row(std::string label) : previous_(gRow)
{
    gRow = std::move(label);
}

Row::~Row()
{
    gRow = previous_;
}

void fail(const std::string &what, const char *file, int line)
{
    std::string where = std::string(file);
    const auto slash = where.find_last_of("/\\");
    if (slash != std::string::npos)
        where.erase(0, slash + 1);
    gFailures.push_back(where + ":" + std::to_string(line) + ": "
                        + (gRow.empty() ? "" : "[" + gRow + "] ") + what);
}

bool currentCaseFailed()
{
    return !gFailures.empty();
}

int runAll()
{
    int failed = 0;
    for (const Case &testCase : cases()) {
        gFailures.clear();
        gRow.clear();
        testCase.function();
        if (gFailures.empty()) {
            report(std::string("PASS ") + testCase.name);
            continue;
        }
        ++failed;
        std::string line = std::string("FAIL ") + testCase.name + ":";
        for (const std::string &failure : gFailures)
            line += "\n    " + failure;
        report(line);
    }
    return failed;
}

}  // namespace wintest
