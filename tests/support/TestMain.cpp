// The main function of every test program: tests run headless (SDL's dummy video and audio
// drivers, so no display or sound card is needed) and find the shared test data beside the
// repository, unless the environment already says otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("GRUMBLEFERN_SHARED", GRUMBLEFERN_SHARED_DIR, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
