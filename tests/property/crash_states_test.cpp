// Every state a crash could leave on the card during an update, built from what reached
// the driver of a failing card in a recorded run, checked against the promise; and the same
// check on a control that writes each file in place, as "curl -o" does, where it must see
// damage.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/property/crash_states.h"
#include "tests/property/failing_card_fixture.h"

using namespace failing_card_test;

namespace {

property::CrashModel Model(const CardRun& run) {
  property::CrashModel model;
  model.before = kCard;
  model.nodes = run.nodes;
  model.meant = kMeant;
  model.successFrom = run.requests.size() + 1;
  if (run.status == 0) {
    model.successFrom = 0;
    while (model.successFrom < run.requests.size() && run.requests[model.successFrom].at <= run.box) ++model.successFrom;
  }
  return model;
}

std::string Examples(const property::CrashCheck& check) {
  std::string text;
  for (const std::string& example : check.examples) text += example + "\n";
  return text;
}

TEST_F(FailingCardTest, NoCrashStateOfARecordedRunBreaksThePromise) {
  ASSERT_TRUE(server_.ok());
  const CardRun run = Run(Fault{});
  if (!run.mounted) GTEST_SKIP() << "a FUSE card cannot be mounted here: " << run.problem;
  ASSERT_EQ(run.status, 0) << Account(run);
  const property::CrashCheck check = property::CheckCrashStates(run.requests, Model(run));
  EXPECT_EQ(check.broken, 0u) << Examples(check) << Account(run);
  EXPECT_GT(check.states, check.points) << "too few states to mean anything";
  std::printf("crash states: %zu points, %zu states, %zu broken\n", check.points, check.states, check.broken);
}

// The control: each file fetched straight into its place, with no flush, as "curl -o" does.
TEST_F(FailingCardTest, TheCrashCheckSeesTheDamageOfWritingEachFileInPlace) {
  ASSERT_TRUE(server_.ok());
  std::string script = "mkdir -p d new";
  for (const auto& [path, bytes] : kMeant)
    script += " && curl -sSf -o '" + path + "' \"http://$TARVELLO_UPDATE_HOST/upload/TW/" + path + "\"";
  const CardRun run = Run(Fault{}, Program{"/bin/sh", {"-c", script}});
  if (!run.mounted) GTEST_SKIP() << "a FUSE card cannot be mounted here: " << run.problem;
  ASSERT_EQ(run.status, 0) << "needs curl (scripts/setup installs it)\n" << Account(run);
  ASSERT_EQ(property::BrokenPromises(kCard, kMeant, run.after, property::Ended::AtSuccess), std::vector<std::string>{});
  const property::CrashCheck check = property::CheckCrashStates(run.requests, Model(run));
  EXPECT_GT(check.broken, 0u) << "the check sees no damage where a crash does damage\n" << Account(run);
  std::printf("crash states of the control: %zu points, %zu states, %zu broken\n%s", check.points, check.states,
              check.broken, check.examples.empty() ? "" : (check.examples[0] + "\n").c_str());
}

}  // namespace
