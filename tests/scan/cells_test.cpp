// The connection-speed figure made from a round-trip time.
#include <gtest/gtest.h>

#include "scan/cells.h"

namespace {

// Divides the milliseconds by 100 and cuts the text without rounding: 1239 is 12.39 and gives
// "12.3", while 99999 keeps a bare point in "999.". Negative times give "No".
TEST(SpeedText, IsTheRoundTripInHundredsOfMillisecondsCutToFourBytes) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {-1, "No"},     {0, "0"},       {1, "0.01"},   {7, "0.07"},     {10, "0.1"},  {15, "0.15"},
        {99, "0.99"},   {100, "1"},     {123, "1.23"}, {150, "1.5"},    {1000, "10"}, {1005, "10.0"},
        {1234, "12.3"}, {1239, "12.3"}, {3000, "30"},  {99999, "999."}, {-5, "No"}};
    for (const auto& [milliseconds, expected] : cases) {
        EXPECT_EQ(速度文本(milliseconds), expected) << milliseconds;
        EXPECT_LE(速度文本(milliseconds).size(), 4u);
    }
}

}  // namespace
