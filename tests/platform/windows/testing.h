#pragma once

// A small test runner for the Windows test programs, which build without Qt. Each program holds
// TEST_CASE functions; a failed CHECK marks its case failed and the case goes on, a failed
// REQUIRE ends the case. Every case prints "PASS <name>" or "FAIL <name>: <what>", and the
// program's exit code is the number of failed cases. With MIROVA_TEST_LOG set, the same lines are
// appended to that file (scripts/test-windows.sh counts them).

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace wintest {

using CaseFunction = void (*)();

struct Register {
    Register(const char *name, CaseFunction function);
};

// Names the table row a case is checking, for the failure messages, while it lives.
class Row {
public:
    explicit Row(std::string label);
    ~Row();

private:
    std::string previous_;
};

void fail(const std::string &what, const char *file, int line);
bool currentCaseFailed();
int runAll();

inline std::string show(const std::string &text) { return "\"" + text + "\""; }
inline std::string show(const char *text) { return show(std::string(text)); }
inline std::string show(bool value) { return value ? "true" : "false"; }
template <typename T>
std::string show(const T &value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}
template <typename T>
std::string show(const std::optional<T> &value)
{
    return value ? show(*value) : "nullopt";
}
template <typename T>
std::string show(const std::vector<T> &values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? ", " : "") + show(values[i]);
    return text + "]";
}

}  // namespace wintest

#define TEST_CASE(name)                                                \
    static void name();                                               \
    static const wintest::Register register_##name(#name, &name);     \
    static void name()

#define CHECK(condition)                                               \
    do {                                                               \
        if (!(condition))                                              \
            wintest::fail(#condition, __FILE__, __LINE__);             \
    } while (0)

#define CHECK_EQ(actual, expected)                                                            \
    do {                                                                                      \
        const auto &actual_ = (actual);                                                       \
        const auto &expected_ = (expected);                                                   \
        if (!(actual_ == expected_))                                                          \
            wintest::fail(std::string(#actual) + " is " + wintest::show(actual_)              \
                              + ", expected " + wintest::show(expected_),                     \
                          __FILE__, __LINE__);                                                \
    } while (0)

#define REQUIRE(condition)                                             \
    do {                                                               \
        if (!(condition)) {                                            \
            wintest::fail(#condition, __FILE__, __LINE__);             \
            return;                                                    \
        }                                                              \
    } while (0)

// The test programs' entry: runs every case.
#define WINTEST_MAIN()     \
    int main()             \
    {                      \
        return wintest::runAll(); \
    }
