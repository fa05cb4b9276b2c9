// The unit tests' main: every test starts from the game's state at the program's start
// (resetGameState), so tests pass alone, together and in any order.
#include <gtest/gtest.h>

#include "flow/reset.h"

namespace {

class FreshGameState : public ::testing::EmptyTestEventListener {
    // Called before the test's fixture is made, so a fixture's SetUp builds on the fresh state.
    void OnTestStart(const ::testing::TestInfo&) override { resetGameState(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshGameState);
    return RUN_ALL_TESTS();
}
