// The round trips of the export and import on a file of 100,000 generated cards with accents in
// every field. Only the plain build runs it; the sanitizer build runs the same round trip on fewer
// cards in exchange_commands_test.
#include "exchange_fixture.h"

namespace {

using exchange_testing::ExchangeTest;

TEST_F(ExchangeTest, RoundTripsOf100000CardsWithAccentsAreByteIdentical) { expect_round_trips(100000); }

}  // namespace
