/*
 * Confirms that the shared sample folder resolves to an existing path.
 */
#include "testing/FenwixTest.h"

TEST(Build, SharedSamplesAreFoundWhenPresent)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/README.md");
    EXPECT_TRUE(fenwix_test::pathExists(fenwix_test::sharedPath("fbx-samples")));
}
