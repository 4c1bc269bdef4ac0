// At the end of the tests, the C client's threads are stopped and what they held
// is freed, so that the leak checker sees only leaks of the tests' own making.
#include <gtest/gtest.h>
#include <nats/nats.h>

namespace {

class NatsLibrary : public ::testing::Environment {
public:
    void TearDown() override { nats_CloseAndWait(10000); }
};

[[maybe_unused]] const ::testing::Environment* const kNatsLibrary =
    ::testing::AddGlobalTestEnvironment(new NatsLibrary);

}  // namespace
